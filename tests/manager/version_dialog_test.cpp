// The version dialog "更新版本": its rows and module box from a version table of known
// content, the hidden columns, the download of a row's package through a real gateway
// with the install question, the automatic-resume flag, the folder opener started
// directly, the display-less host, and Tarnel's "版本维护" command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/main_frame.h"
#include "platform/gbk.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "tests/client/dbf_test_util.h"
#include "tests/integration/transfer_site.h"
#include "tests/manager/manager_site_files.h"
#include "tests/platform/temp_prefix.h"
#include "tobrin/desktop_host.h"
#include "tobrin/share_class.h"
#include "tobrin/version_dialog.h"
#include "tobrin/version_window.h"

namespace tevo::client {
namespace {

namespace fs = std::filesystem;

// Widget texts are UTF-16 while the expected literals are GBK, so each comparison goes through
// this conversion.
std::string ToGbk(const QString& s) {
  std::string out;
  platform::Utf16ToGbk(s.toStdU16String(), out);
  return out;
}

// One record of the version table, field by field.
struct Rec {
  std::string pdtId, pdtName, newFlag, version, packNo, pkgType, bVersion, bPackNo, updType, pkgFile, beginDate, note;
};

// Brings a value to exactly n bytes: shorter ones are filled with blanks, longer ones cut. "x" in
// the 20-byte name column becomes "x" and 19 blanks.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Builds the table as fixed-width records without separators. The column list and the chain of Pad
// calls must agree in order and width, as a field is found by its position alone. One record is
// 8+20+1+4+2+1+4+2+1+40+8+40 = 131 bytes, so a change to one column has to be made in both places.
void WriteVersionTable(const std::string& home, const std::vector<Rec>& recs) {
  const std::vector<std::tuple<std::string, char, int>> fields = {
      {"PDTID", 'C', 8},   {"PDTNAME", 'C', 20}, {"NEWPDTFLAG", 'C', 1}, {"VERSION", 'C', 4},
      {"PACKNO", 'C', 2},  {"PKGTYPE", 'C', 1},  {"BVERSION", 'C', 4},   {"BPACKNO", 'C', 2},
      {"UPDTYPE", 'C', 1}, {"PKGFILE", 'C', 40}, {"BEGINDATE", 'C', 8},  {"NOTE", 'C', 40}};
  std::vector<std::string> records;
  for (const Rec& r : recs)
    records.push_back(Pad(r.pdtId, 8) + Pad(r.pdtName, 20) + Pad(r.newFlag, 1) + Pad(r.version, 4) + Pad(r.packNo, 2) +
                      Pad(r.pkgType, 1) + Pad(r.bVersion, 4) + Pad(r.bPackNo, 2) + Pad(r.updType, 1) +
                      Pad(r.pkgFile, 40) + Pad(r.beginDate, 8) + Pad(r.note, 40));
  // The home path is in Windows form and has to be mapped to the host's file system first. The
  // folders are created here because a new home need not have them.
  const fs::path table = platform::NativePath(home + "\\Public\\Config\\version.dbf");
  fs::create_directories(table.parent_path());
  tevo::testing::WriteBytes(table, tevo::testing::HandMadeDbf(fields, records, static_cast<std::uint32_t>(records.size())));
}

// Records what the dialog tells and asks; the version dialog itself as the display-less host.
class Recorder : public HeadlessHost {
 public:
  // The reply given to every yes/no question. The default refuses, so a test that gets the install
  // question does not go on to start the package.
  bool answer = false;
  int dialogs = 0;
  // Told and asked texts are kept apart, so a test can demand a message and at the same time the
  // absence of a question.
  std::vector<std::string> messages, questions;
  void MessageBox(ShareClass&, const char* text, const char*) override { messages.emplace_back(text); }
  bool AskYesNo(ShareClass&, const char* text, const char*) override {
    questions.emplace_back(text);
    return answer;
  }
  // Counts the call and then passes it on, so that the display-less behaviour of the base class
  // still takes place.
  void ShowVersionDialog(ShareClass& s, VersionDialog& d) override {
    ++dialogs;
    HeadlessHost::ShowVersionDialog(s, d);
  }
};

// The third row holds codes other than "0" and "1": flag 7, package type 2 and update type 9. Its
// id also repeats the first row's in lower case, with another name, which must not displace "测试程序"
// in the module box.
const std::vector<Rec> kTable = {
    {"TESTPROG", "测试程序", "0", "1.20", "05", "0", "", "", "0", "full.exe", "20260101", "完全安装"},
    {"OTHER001", "其他程序", "1", "2.00", "01", "1", "1.90", "07", "1", "up.exe", "20260202", "note two"},
    {"testprog", "x", "7", "1.30", "00", "2", "", "", "9", "odd.exe", "", ""},
};

class VersionWindowTest : public ::testing::Test {
 protected:
  // The installed version goes into the registry under the product id, so both must name the same
  // product. The window later splits "1.20.03" into main version 1.20 and patch 03.
  void SetUp() override {
    session_.SetHost(&host_);
    session_.m_strProductId = "TESTPROG";
    platform::registry::WriteString("SOFTWARE\\TEVO2000", "TESTPROG", "1.20.03");
    WriteVersionTable(session_.m_strHomePath, kTable);
  }

  // Declared before session_, so it is constructed first and destroyed last. The session thus
  // lives entirely within the prefix.
  tevo::testing::TempPrefix prefix_;
  ShareClass session_;
  Recorder host_;
};

TEST_F(VersionWindowTest, ListsTheTableWithItsTexts) {
  VersionDialog d(session_);
  ASSERT_EQ(d.Load(), 1);
  VersionWindow w(d);
  EXPECT_EQ(ToGbk(w.windowTitle()), "更新版本");
  EXPECT_EQ(ToGbk(w.productId->text()), "TESTPROG");
  EXPECT_EQ(ToGbk(w.productName->text()), "测试程序");
  EXPECT_EQ(ToGbk(w.mainVersion->text()), "1.20");
  EXPECT_EQ(ToGbk(w.patchNo->text()), "03");
  // A child of a window that was not shown is never visible, so without this call the check for
  // the hidden state field would pass for the wrong reason.
  w.show();
  EXPECT_FALSE(w.state->isVisible());  // "版本状态"
  EXPECT_TRUE(w.productId->isVisible());

  const struct {
    const char* title;
    int width;  // 0: hidden
  } columns[] = {{"软件编号", 60}, {"软件名称", 60},     {"新产品标志", 0}, {"主版本号", 60},
                 {"安装类型", 60}, {"补丁序号", 60},     {"基础补丁号", 0}, {"强制升级", 0},
                 {"安装程序名称", 110}, {"启用日期", 0}, {"说明", 190}};
  ASSERT_EQ(w.list->columnCount(), 11);
  for (int c = 0; c < 11; ++c) {
    EXPECT_EQ(ToGbk(w.list->horizontalHeaderItem(c)->text()), columns[c].title) << c;
    EXPECT_EQ(w.list->isColumnHidden(c), columns[c].width == 0) << c;
    if (columns[c].width != 0) {
      EXPECT_EQ(w.list->columnWidth(c), columns[c].width) << c;
    }
  }
  // Code "0" gives the first text of each pair: new product, full package, compulsory upgrade. Any
  // other value in the table gives the second, so 7, 2 and 9 in the last row read like "1". The
  // base version is not listed: OTHER001 shows its base patch "07" but no "1.90".
  const std::vector<std::vector<std::string>> rows = {
      {"TESTPROG", "测试程序", "新产品", "1.20", "完全版", "05", "", "必须升级", "full.exe", "20260101", "完全安装"},
      {"OTHER001", "其他程序", "老产品", "2.00", "升级版", "01", "07", "建议升级", "up.exe", "20260202", "note two"},
      {"testprog", "x", "老产品", "1.30", "升级版", "00", "", "建议升级", "odd.exe", "", ""},
  };
  ASSERT_EQ(w.list->rowCount(), 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 11; ++c) EXPECT_EQ(ToGbk(w.list->item(r, c)->text()), rows[r][c]) << r << "," << c;
  // Whole rows are selected, and the cells cannot be edited.
  w.list->selectRow(1);
  EXPECT_EQ(w.SelectedRow(), 1);
  // One selected row counts 11 indexes, so the hidden columns belong to the selection too.
  EXPECT_EQ(w.list->selectionModel()->selectedIndexes().size(), 11);
  EXPECT_EQ(w.list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(VersionWindowTest, DownloadWithoutASelectedRow) {
  VersionDialog d(session_);
  ASSERT_EQ(d.Load(), 1);
  VersionWindow w(d);
  w.download->click();
  EXPECT_EQ(host_.messages, std::vector<std::string>{"请选中一条记录!"});
  EXPECT_TRUE(host_.questions.empty());
  // The first row must not be taken as a default when nothing is selected.
  EXPECT_FALSE(fs::exists(platform::NativePath(session_.m_strHomePath + "\\Public\\Version\\full.exe")));
}

TEST_F(VersionWindowTest, AutoResumeReadsAndWritesFtpContinue) {
  // Starts at a value that is neither 0 nor 1, so a read that left it alone could not pass as a
  // result.
  std::uint32_t v = 7;
  // The pass without a preset has to come first, while the value is still absent from the
  // registry: the box starts clear and two clicks store 1, then 0. The second pass presets 1, so
  // the box starts ticked and the clicks store 0, then 1.
  for (const bool preset : {false, true}) {
    if (preset) platform::registry::WriteDword("SOFTWARE\\TEVO2000", "FTP_CONTINUE", 1);
    VersionDialog d(session_);
    d.Load();
    VersionWindow w(d);
    EXPECT_EQ(w.autoResume->isChecked(), preset);
    EXPECT_EQ(ToGbk(w.autoResume->text()), "自动断点续传");
    w.autoResume->click();
    ASSERT_EQ(platform::registry::ReadDword("SOFTWARE\\TEVO2000", "FTP_CONTINUE", v), 1);
    EXPECT_EQ(v, preset ? 0u : 1u);
    w.autoResume->click();
    ASSERT_EQ(platform::registry::ReadDword("SOFTWARE\\TEVO2000", "FTP_CONTINUE", v), 1);
    EXPECT_EQ(v, preset ? 1u : 0u);
  }
}

// SetUp has already written the table, so it is removed before the load. A failed load returns 0
// with one message, yet a window can still be built on the dialog and has an empty list.
TEST_F(VersionWindowTest, ATableThatCannotBeOpened) {
  fs::remove(platform::NativePath(session_.m_strHomePath + "\\Public\\Config\\version.dbf"));
  VersionDialog d(session_);
  EXPECT_EQ(d.Load(), 0);
  EXPECT_EQ(host_.messages, std::vector<std::string>{"打开Version.dbf文件出错!"});
  VersionWindow w(d);
  EXPECT_EQ(w.list->rowCount(), 0);
  EXPECT_EQ(ToGbk(w.mainVersion->text()), "1.20");  // the module box still shows the installed version
}

// A stand-in for the desktop's opener on PATH: writes its arguments, one a line.
class Opener {
 public:
  explicit Opener(const fs::path& dir) : dir_(dir), out_(dir / "opened.txt") {
    fs::create_directories(dir);
    // The script prints the number of arguments first, so a path split into pieces shows up as a
    // count above 1. It writes to a ".tmp" file and renames it at the end, because Wait takes the
    // mere existence of the result file as the sign that it is complete.
    std::ofstream(dir / "xdg-open") << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                    << out_.string() << ".tmp' && mv '" << out_.string() << ".tmp' '" << out_.string()
                                    << "'\n";
    // Without the execute permission the script could not be started through PATH.
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    old_ = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
    ::setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
  }
  // PATH belongs to the whole process, so the earlier value is put back for the tests that follow.
  ~Opener() { ::setenv("PATH", old_.c_str(), 1); }
  // The lines written, once the opener has run (empty after 20 seconds without).
  std::vector<std::string> Wait() {
    // Polls every 20 ms through qWait, which keeps Qt's events running meanwhile. The steady clock
    // keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out_) && std::chrono::steady_clock::now() < end) QTest::qWait(20);
    std::ifstream in(out_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  fs::path dir_, out_;
  std::string old_;
};

TEST_F(VersionWindowTest, BrowseStartsTheOpenerOnThePackageFolder) {
  // A home whose path a shell would split or expand.
  session_.m_strHomePath = "C:\\Tevo Home $(touch pwned);x";
  // Must exist before the click, since the opener is looked up through the changed PATH.
  Opener opener(prefix_.path() / "opener-bin");
  VersionDialog d(session_);
  d.Load();
  host_.messages.clear();  // no table under that home
  VersionWindow w(d);
  w.browse->click();
  const std::string folder = platform::NativePathString("C:\\Tevo Home $(touch pwned);x\\public\\version");
  // The count "1" and the unchanged path show that the folder arrived as a single argument, with
  // its blanks, "$(...)" and ";" intact.
  EXPECT_EQ(opener.Wait(), (std::vector<std::string>{"1", folder}));
  // The test itself never creates a folder under this invented home, so its presence shows that
  // browsing makes it.
  EXPECT_TRUE(fs::is_directory(folder));
  // Had a shell expanded the path, "touch pwned" would have left this file in the working
  // directory.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_TRUE(host_.messages.empty());

  // The model hands the opener's process id to its caller, which reaps it.
  int pid = 0;
  ASSERT_EQ(d.Browse(pid), 1);
  int status = -1;
  // The started process is a child of the test, so waitpid both collects it and tells how it
  // ended.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(VersionWindowTest, BrowseWithoutAnOpenerIsTold) {
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  const std::string old = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  // An existing but empty folder as the whole PATH, so that no opener can be found. PATH is
  // restored before the first ASSERT, which would leave the test early.
  const fs::path empty = prefix_.path() / "no-bin";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  VersionDialog d(session_);
  d.Load();
  int pid = 0;
  EXPECT_EQ(d.Browse(pid), 0);
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_EQ(host_.messages.size(), 1u);
  // rfind with position 0 tests only the start of the message; what follows it is left open.
  EXPECT_EQ(host_.messages[0].rfind("无法打开目录", 0), 0u) << host_.messages[0];
}

// The program's log folder's "Tobrin.Log", where the display-less host writes.
std::string HostLog() {
  // The log is looked for beside the running test binary, not in the session's home. If it cannot
  // be opened the result is an empty string, so a first run counts as a log of length 0.
  std::ifstream in(fs::read_symlink("/proc/self/exe").parent_path() / "log" / "Tobrin.Log", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(VersionWindowTest, TheDisplaylessHostLogsTheDialogAndChoosesNothing) {
  // Marks the entries of this run, as the log can hold older ones. With a process id of seven
  // digits the mark has at most 1+7+1+5 = 14 characters and fits the 20-byte name column uncut.
  const std::string mark = "N" + std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr) % 100000);
  WriteVersionTable(session_.m_strHomePath,
                    {{"TESTPROG", mark, "0", "1.20", "05", "0", "", "", "0", "full.exe", "20260101", "完全安装"}});
  session_.SetHost(nullptr);
  session_.m_bShowMsg = 0;  // the library's own display-less host
  // The length before the call is the cut point: only text appended after it is examined, which
  // relies on the log growing at its end.
  const std::size_t before = HostLog().size();
  session_.ShowVerDlg();
  const std::string log = HostLog().substr(before);
  EXPECT_NE(log.find("版本对话框:产品ID号=TESTPROG,产品名称=" + mark + ",主版本号=1.20,补丁号=03"), std::string::npos)
      << log;
  EXPECT_NE(log.find("版本对话框记录1:TESTPROG|" + mark + "|新产品|1.20|完全版|05||必须升级|full.exe|20260101|完全安装"),
            std::string::npos)
      << log;
  // Nothing fetched, no flag touched.
  std::uint32_t v = 0;
  // The result 0 means that the value does not exist, so the dialog has not even stored a default.
  EXPECT_EQ(platform::registry::ReadDword("SOFTWARE\\TEVO2000", "FTP_CONTINUE", v), 0);
  // is_empty throws for a path that does not exist, so this also requires the folder to be there.
  EXPECT_TRUE(fs::is_empty(platform::NativePath(session_.m_strHomePath + "\\Public\\Version")));

  // A host of the program's own gets the loaded dialog.
  session_.SetHost(&host_);
  session_.ShowVerDlg();
  EXPECT_EQ(host_.dialogs, 1);
}

TEST_F(VersionWindowTest, TheDesktopHostShowsDialog5002) {
  DesktopSessionHost desktop;
  session_.SetHost(&desktop);
  // Stays -1 if the timer never finds the window, so a dialog that did not appear differs from one
  // with an empty list.
  int rows = -1;
  QString title;
  // ShowVerDlg does not return while the dialog is open, so the look inside must be queued
  // beforehand and run from the dialog's own event loop. Clicking "返回" there is what lets the call
  // below return.
  QTimer::singleShot(50, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "versionDialog" && top->isVisible()) {
        auto* w = static_cast<VersionWindow*>(top);
        rows = w->list->rowCount();
        title = w->windowTitle();
        w->back->click();
      }
  });
  session_.ShowVerDlg();  // returns once "返回" closed it
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(ToGbk(title), "更新版本");
}

// The command must reach the dialog through the session's host, so the recorder is set before the
// frame is built and its count shows that one trigger opens one dialog.
TEST(TarnelVersionCommand, VersionUpkeepOpensTheDialogThroughTheHost) {
  manager::testing::ManagerFiles files;
  manager::Connection c;
  Recorder host;
  c.session.SetHost(&host);
  manager::MainFrame frame(c);
  frame.UpdateCommands();
  QAction* upkeep = frame.action(manager::kCmdVersion);
  ASSERT_NE(upkeep, nullptr);
  EXPECT_EQ(ToGbk(upkeep->text()), "版本维护");
  EXPECT_TRUE(upkeep->isEnabled());  // also before the login
  upkeep->trigger();
  EXPECT_EQ(host.dialogs, 1);
}

// Downloads of a row's package through the real gateway: the install question only for a
// newer patch of the program's own version, "文件没有下载完!" when it did not arrive.
class VersionDownload : public ::testing::Test {
 protected:
  // One gateway site serves all tests of the suite. They share its home and file area, so each
  // test writes its own version table and removes or replaces what it depends on.
  static void SetUpTestSuite() { site_ = new gateway::testing::TransferSite(false); }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }
  static gateway::testing::TransferSite* site_;
};

gateway::testing::TransferSite* VersionDownload::site_ = nullptr;

TEST_F(VersionDownload, FetchesTheRowsPackageAndAsksToInstallANewerPatch) {
  // The site is built outside any single test, so each test first checks that it came up.
  ASSERT_TRUE(site_->ok()) << site_->error();
  Recorder host;
  host.answer = false;
  auto session = site_->Login(&host);
  ASSERT_NE(session, nullptr);
  platform::registry::WriteString("SOFTWARE\\TEVO2000", "TESTPROG", "1.20.03");
  const std::string package = "#!/bin/sh\nexit 0\n";
  // Puts the package into the "Version" folder of the file area it is fetched from. "missing.sh"
  // is never put there, which makes the last case fail.
  gateway::testing::WriteFileBytes(site_->Common("FTP_A_BULLET") / "Version" / "pkg.sh", package);
  // Against the installed 1.20.03 the question comes when the id matches regardless of case, the
  // main version is not lower and the patch number is higher. So 1.30 with patch 04 asks, while
  // 1.10 with patch 09 does not, although 9 is above 3. The result tells only whether the package
  // arrived: cases without a question still return 1.
  const struct {
    const char* name;
    Rec row;
    int result;
    bool asked;
  } cases[] = {
      {"own product, newer patch", {"testprog", "p", "0", "1.20", "05", "0", "", "", "1", "pkg.sh", "", ""}, 1, true},
      {"higher main version, newer patch", {"TESTPROG", "p", "0", "1.30", "04", "0", "", "", "1", "pkg.sh", "", ""}, 1, true},
      {"other product", {"OTHER001", "p", "0", "1.20", "05", "0", "", "", "1", "pkg.sh", "", ""}, 1, false},
      {"lower main version", {"TESTPROG", "p", "0", "1.10", "09", "0", "", "", "1", "pkg.sh", "", ""}, 1, false},
      {"same patch", {"TESTPROG", "p", "0", "1.20", "03", "0", "", "", "1", "pkg.sh", "", ""}, 1, false},
      {"not on the file area", {"TESTPROG", "p", "0", "1.20", "05", "0", "", "", "1", "missing.sh", "", ""}, 0, false},
  };
  const fs::path local = site_->home() / "Public" / "Version" / "pkg.sh";
  for (const auto& c : cases) {
    // A package left by the previous case would make a failed download look like a success.
    fs::remove(local);
    WriteVersionTable(session->m_strHomePath, {c.row});
    host.messages.clear();
    host.questions.clear();
    VersionDialog d(*session);
    ASSERT_EQ(d.Load(), 1) << c.name;
    VersionWindow w(d);
    w.list->selectRow(0);
    // Called on the dialog instead of through the button, because the click gives no result back.
    EXPECT_EQ(d.Download(w.SelectedRow()), c.result) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(gateway::testing::ReadFileBytes(local), package) << c.name;
    } else {
      // Must stop the test here, since back() on an empty list is undefined.
      ASSERT_FALSE(host.messages.empty()) << c.name;
      // Only the last message is fixed, so others may come before it.
      EXPECT_EQ(host.messages.back(), "文件没有下载完!") << c.name;
    }
    if (c.asked) {
      // The folder is quoted in Windows form from the session's home, not as the host path used
      // for the file checks.
      const std::string question = "安装程序在:" + session->m_strHomePath + "\\public\\version\\pkg.sh中!您想马上升级吗?";
      EXPECT_EQ(host.questions, std::vector<std::string>{question}) << c.name;
    } else {
      EXPECT_TRUE(host.questions.empty()) << c.name;
    }
  }
  // The button does the same for the selected row.
  fs::remove(local);
  // The row of another product, so the click downloads without raising the install question.
  WriteVersionTable(session->m_strHomePath, {cases[2].row});
  VersionDialog d(*session);
  d.Load();
  VersionWindow w(d);
  w.list->selectRow(0);
  w.download->click();
  EXPECT_TRUE(fs::exists(local));
  session->DoLogoff();
}

TEST_F(VersionDownload, TarnelShowsItsVersionAndChecksForAnUpgradeAfterTheLogin) {
  ASSERT_TRUE(site_->ok()) << site_->error();
  Recorder host;
  host.answer = false;  // a recommended upgrade refused: the program goes on
  manager::Connection c;
  c.session.SetHost(&host);
  c.session.m_bShowMsg = 0;
  c.session.m_strProductId = "TESTPROG";
  // Has to be stored before the frame is built, as the title checked right after already carries
  // the version.
  platform::registry::WriteString("SOFTWARE\\TEVO2000", "TESTPROG", "1.20.03");
  manager::MainFrame frame(c);
  EXPECT_EQ(ToGbk(frame.windowTitle()), "TEVO2000-网关管理V1.20.03");

  // Written before the login, since the check runs as part of it. Patch 05 is above the installed
  // 03, and update type "1" makes the upgrade a recommended one that may be refused.
  WriteVersionTable(c.session.m_strHomePath,
                    {{"TESTPROG", "p", "0", "1.20", "05", "0", "", "", "1", "pkg.sh", "", ""}});
  ASSERT_TRUE(c.Login("SITE0001", "PASSWORD", static_cast<int>(site_->site().site().gatePort()))) << c.LastError();
  // Exactly one question is expected, and the login above still succeeds although the host answers
  // no.
  EXPECT_EQ(host.questions, std::vector<std::string>{"程序有新版本，但当前版本还能继续使用，你是否升级?"});
  c.session.DoLogoff();
}

}  // namespace
}  // namespace tevo::client
