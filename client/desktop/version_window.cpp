#include "tobrin/version_window.h"

#include <sys/wait.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "client/desktop/desktop_texts.h"
#include "client/desktop/qt_gbk.h"
#include "tobrin/version_dialog.h"

namespace tevo::client {
namespace {

using desktop::ToQ;
namespace text = desktop::text;

// Reaps the opener once it has ended, without waiting for it; the timer belongs to the
// application, so it outlives the dialog.
void ReapWhenEnded(int pid) {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start(200);
}

QLineEdit* AddReadOnly(QFormLayout* form, const char* label, const std::string& value, const char* name) {
  auto* edit = new QLineEdit(ToQ(value), form->parentWidget());
  edit->setReadOnly(true);
  edit->setObjectName(name);
  form->addRow(ToQ(label), edit);
  return edit;
}

}  // namespace

VersionWindow::VersionWindow(VersionDialog& dialog, QWidget* parent) : QDialog(parent), d_(dialog) {
  setObjectName("versionDialog");
  setWindowTitle(ToQ(text::kVersionTitle));
  auto* layout = new QVBoxLayout(this);

  auto* box = new QGroupBox(ToQ(text::kModuleBox), this);
  auto* form = new QFormLayout(box);
  const VersionDialog::Module& m = d_.module();
  productId = AddReadOnly(form, text::kProductId, m.productId, "productId");
  productName = AddReadOnly(form, text::kProductName, m.productName, "productName");
  mainVersion = AddReadOnly(form, text::kMainVersion, m.mainVersion, "mainVersion");
  patchNo = AddReadOnly(form, text::kPatchNo, m.patchNo, "patchNo");
  state = AddReadOnly(form, text::kVersionState, m.state, "versionState");
  form->setRowVisible(state, false);
  layout->addWidget(box);

  const auto& columns = VersionDialog::Columns();
  list = new QTableWidget(static_cast<int>(d_.rows().size()), VersionDialog::kColumnCount, this);
  list->setObjectName("versionList");
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->setVisible(false);
  int width = 0;
  for (int c = 0; c < VersionDialog::kColumnCount; ++c) {
    list->setHorizontalHeaderItem(c, new QTableWidgetItem(ToQ(columns[static_cast<std::size_t>(c)].title)));
    const int w = columns[static_cast<std::size_t>(c)].width;
    if (w == 0) list->setColumnHidden(c, true);
    else list->setColumnWidth(c, w);
    width += w;
  }
  for (std::size_t r = 0; r < d_.rows().size(); ++r)
    for (int c = 0; c < VersionDialog::kColumnCount; ++c)
      list->setItem(static_cast<int>(r), c, new QTableWidgetItem(ToQ(d_.rows()[r][static_cast<std::size_t>(c)])));
  list->setMinimumWidth(width + list->frameWidth() * 2 + 20);
  layout->addWidget(list, 1);

  auto* buttons = new QHBoxLayout();
  autoResume = new QCheckBox(ToQ(text::kAutoResume), this);
  autoResume->setChecked(d_.AutoResume());
  buttons->addWidget(autoResume);
  buttons->addStretch(1);
  download = new QPushButton(ToQ(text::kDownload), this);
  browse = new QPushButton(ToQ(text::kBrowse), this);
  back = new QPushButton(ToQ(text::kBack), this);
  buttons->addWidget(download);
  buttons->addWidget(browse);
  buttons->addWidget(back);
  layout->addLayout(buttons);

  connect(autoResume, &QCheckBox::toggled, this, [this](bool on) { d_.SetAutoResume(on); });
  connect(download, &QPushButton::clicked, this, [this] { d_.Download(SelectedRow()); });
  connect(browse, &QPushButton::clicked, this, [this] {
    int pid = 0;
    if (d_.Browse(pid) == 1) ReapWhenEnded(pid);
  });
  connect(back, &QPushButton::clicked, this, &QDialog::accept);
  setTabOrder(list, autoResume);
}

VersionWindow::~VersionWindow() = default;

int VersionWindow::SelectedRow() const {
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace tevo::client
