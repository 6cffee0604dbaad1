// The client library's desktop host: its status window follows the session's status, a
// confirmed Cancel cancels the wait, and programs without a display keep linking only
// libTobrin.so (no Qt library among its needs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/gbk.h"
#include "tests/support/run_program.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/desktop_host.h"
#include "tobrin/share_class.h"

namespace tevo::client {
namespace {

QString ToQ(const char* gbk) {
  std::u16string u;
  platform::GbkToUtf16(gbk, u);
  return QString::fromStdU16String(u);
}

TEST(DesktopHost, StatusWindowAndCancel) {
  tevo::testing::TempPrefix prefix;
  ShareClass session;
  DesktopSessionHost host;
  session.SetHost(&host);
  host.ShowStatus(session, "正在接收数据...", 1);
  QWidget* status = host.statusWindow();
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->findChild<QLabel*>()->text(), ToQ("正在接收数据..."));
  QPushButton* cancel = status->findChild<QPushButton*>();
  ASSERT_TRUE(cancel->isVisible());

  // Cancel asks first; Yes cancels the session's wait.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
        EXPECT_EQ(box->text(), ToQ(SessionHost::CancelQuestion()));
        box->button(QMessageBox::Yes)->click();
      }
  });
  cancel->click();
  EXPECT_EQ(session.m_bCancel, 1);

  host.ShowStatus(session, "x", 0);
  EXPECT_FALSE(cancel->isVisible());
  host.ShowStatus(session, nullptr, 0);
  EXPECT_FALSE(status->isVisible());
}

TEST(DesktopHost, TransferProgressShowsABarThatEndsWithTheWindow) {
  tevo::testing::TempPrefix prefix;
  ShareClass session;
  DesktopSessionHost host;
  host.ShowProgress(session, "x", 10, 0);  // an unknown total shows nothing
  EXPECT_EQ(host.statusWindow(), nullptr);
  const struct {
    long long done, total;
    int value;
  } steps[] = {{0, 4000, 0}, {1000, 4000, 250}, {4000, 4000, 1000}, {5000, 4000, 1000}};
  for (const auto& st : steps) {
    host.ShowProgress(session, "已经下载1K，共4K(25%):", st.done, st.total);
    ASSERT_NE(host.statusWindow(), nullptr);
    auto* bar = host.statusWindow()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value() * 1000 / bar->maximum(), st.value) << st.done;
    EXPECT_EQ(host.statusWindow()->findChild<QLabel*>()->text(), ToQ("已经下载1K，共4K(25%):"));
    EXPECT_TRUE(host.statusWindow()->findChild<QPushButton*>()->isVisible());
  }
  host.ShowStatus(session, nullptr, 0);
  EXPECT_FALSE(host.statusWindow()->isVisible());
  host.ShowStatus(session, "正在接收数据...", 0);  // a later status has no bar
  EXPECT_FALSE(host.statusWindow()->findChild<QProgressBar*>()->isVisible());
}

TEST(DesktopHost, ProgramsWithoutADisplayLinkNoQt) {
  for (const std::string& file : {std::string(TEVO_LIB_DIR) + "/libTobrin.so", std::string(TEVO_BIN_DIR) + "/tevo-client"}) {
    const auto r = tevo::testing::RunProgram("/usr/bin/readelf", {"-d", file}, "", std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << file << r.err;
    EXPECT_NE(r.out.find("NEEDED"), std::string::npos) << file;
    EXPECT_EQ(r.out.find("Qt6"), std::string::npos) << file;
  }
  const auto r = tevo::testing::RunProgram("/usr/bin/readelf", {"-d", std::string(TEVO_LIB_DIR) + "/libTobrinDesktop.so"},
                                           "", std::chrono::seconds(30));
  EXPECT_NE(r.out.find("libQt6Widgets"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tevo::client
