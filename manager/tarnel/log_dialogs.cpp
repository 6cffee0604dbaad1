/*
 * Shows the gateway's transaction log and certificate data, both fetched through the logread
 * functions. TransLogDialog turns its search fields into a TransQuery, fills the list from the
 * result, and on a double click exports the signature of that row. The query's records are not
 * kept, so OpenSignature reads its keys back from the cells of the list. CertDialog reads its data
 * once, in the constructor.
 */
#include "manager/tarnel/log_dialogs.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "manager/logread/cert_check.h"
#include "manager/logread/gate_dir.h"
#include "manager/logread/logread_texts.h"
#include "manager/logread/sig_log.h"
#include "manager/logread/trans_log.h"
#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"

namespace tevo::manager {
namespace lr = logread;
namespace {

// The field each column of the viewer shows (titles in text::kTransLogColumns).
constexpr lr::TransField kLogFields[] = {lr::kMsgType,     lr::kTransId,   lr::kOperatorId, lr::kDateTime,
                                         lr::kServiceDomain, lr::kServiceName, lr::kServiceType, lr::kUserId,
                                         lr::kDataSize,    lr::kSigFlag,   lr::kRetCode,    lr::kNote1,
                                         lr::kClientTransId};
// These are positions in kLogFields: counting from 0, kTransId is 1, kDateTime 3 and kSigFlag 9.
// Moving a field there means changing them and the order of the titles as well.
constexpr int kSigFlagColumn = 9;
constexpr int kTransIdColumn = 1;
constexpr int kDateTimeColumn = 3;

}  // namespace

TransLogDialog::TransLogDialog(const QDate& day, const QTime& end, const std::string& from, const std::string& to,
                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(ToQ(text::kTransLogTitle));
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  auto* search = new QGroupBox(ToQ(text::kSearchBox), this);
  auto* grid = new QGridLayout(search);
  date = new QDateEdit(day, search);
  date->setDisplayFormat("yyyy-MM-dd");
  date->setCalendarPopup(true);
  startTime = new QTimeEdit(QTime(0, 0, 0), search);
  endTime = new QTimeEdit(end, search);
  for (QTimeEdit* t : {startTime, endTime}) t->setDisplayFormat("HH:mm:ss");
  operFrom = new QLineEdit(ToQ(from), search);
  operTo = new QLineEdit(ToQ(to), search);
  for (QLineEdit* e : {operFrom, operTo}) e->setMaxLength(8);
  rows = new QSpinBox(search);
  rows->setRange(0, lr::kMaxViewerRows);
  rows->setValue(100);
  auto* query = new QPushButton(ToQ(text::kQuery), search);
  grid->addWidget(new QLabel(ToQ(text::kTimeFrom), search), 0, 0);
  grid->addWidget(date, 0, 1);
  grid->addWidget(startTime, 0, 2);
  grid->addWidget(new QLabel(ToQ(text::kTo), search), 0, 3);
  grid->addWidget(endTime, 0, 4);
  grid->addWidget(new QLabel(ToQ(text::kOperFrom), search), 1, 0);
  grid->addWidget(operFrom, 1, 1);
  grid->addWidget(new QLabel(ToQ(text::kTo), search), 1, 3);
  grid->addWidget(operTo, 1, 4);
  grid->addWidget(new QLabel(ToQ(text::kRowCount), search), 2, 0);
  grid->addWidget(rows, 2, 1);
  grid->addWidget(query, 2, 4);
  grid->setColumnStretch(5, 1);
  layout->addWidget(search);
  list = new ListPane("transLog", text::kTransLogColumns, this);
  layout->addWidget(list, 1);
  resize(900, 500);
  connect(query, &QPushButton::clicked, this, [this] { Query(); });
  connect(list, &ListPane::rowActivated, this, [this](int row) { OpenSignature(row); });
  // OpenSignature passes this to ExportSignature; a cancelled file dialog makes it return an empty
  // path.
  chooseOutput = [this] {
    return QFileDialog::getSaveFileName(this, ToQ(text::kSigLogTitle)).toStdString();
  };
  // Comes last because Query reads the search fields and fills the list, so they must exist by
  // now; the dialog thus opens with a first result.
  Query();
}

bool TransLogDialog::Query() {
  const std::string day = date->date().toString("yyyyMMdd").toStdString();
  lr::TransQuery q;
  // Both ends take the same day, so a search stays within one date: 08:00:00 to 17:30:00 becomes
  // the day followed by 080000 and by 173000. The fixed width keeps text order equal to time
  // order.
  q.start = day + startTime->time().toString("HHmmss").toStdString();
  q.end = day + endTime->time().toString("HHmmss").toStdString();
  q.operFrom = FieldText(operFrom);
  q.operTo = FieldText(operTo);
  q.maxRows = rows->value();
  const lr::TransQueryResult r = lr::QueryTransLog(lr::GatePathOrDefault(), q);
  // Two errors concern the entered bounds themselves, and with them the old list is kept. After
  // another error the rows that did arrive, perhaps none, replace the list, and the result is
  // still false.
  const bool bounds = r.error == lr::text::kStartAfterEnd || r.error == lr::text::kOperFromAfterTo;
  if (!r.error.empty()) {
    ShowMessage(this, r.error);
    if (bounds) return false;  // the list stays as it was
  }
  Rows shown;
  shown.ok = true;
  for (const lr::TransRecord& rec : r.rows) {
    Row row;
    // Fills the cells in kLogFields order, which is what the column constants count on.
    for (lr::TransField f : kLogFields) row.push_back(rec[f]);
    shown.rows.push_back(std::move(row));
  }
  list->Show(shown);
  return r.error.empty();
}

void TransLogDialog::OpenSignature(int row) {
  // Ignores rows whose flag is not "1"; Cell gives "" for a row that does not exist, so that ends
  // here too.
  if (list->Cell(row, kSigFlagColumn) != "1") return;
  const std::string error = lr::ExportSignature(lr::GatePathOrDefault(), list->Cell(row, kTransIdColumn),
                                                list->Cell(row, kDateTimeColumn), chooseOutput);
  if (!error.empty()) ShowMessage(this, error);
}

// Lays out the empty read-only fields first and then asks for the data, so after a failed read the
// dialog can still open, with blank fields, once its message is closed.
CertDialog::CertDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(ToQ(text::kCertTitle));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  serial = AddField(form, text::kCertSerial, 0);
  version = AddField(form, text::kCertVersion, 0);
  siteCode = AddField(form, text::kCertSite, 0);
  issuer = AddField(form, text::kCertIssuer, 0);
  validFrom = AddField(form, text::kCertFrom, 0);
  validTo = AddField(form, text::kCertTo, 0);
  device = AddField(form, text::kCertDevice, 0);
  remark = AddField(form, text::kCertRemark, 0);
  for (QLineEdit* e : {serial, version, siteCode, issuer, validFrom, validTo, device, remark}) {
    e->setReadOnly(true);
    e->setMinimumWidth(260);
  }
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* quit = AddButton(buttons, text::kQuit, QDialogButtonBox::RejectRole);
  // Makes Enter press this button, which closes the dialog through reject.
  quit->setDefault(true);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  const lr::CertDialogData d = lr::ReadCertDialogData();
  if (!d.error.empty()) {
    // The icon is picked by searching the message text: one that contains "signcert" gets Stop,
    // another gets Warning. Rewording such a message can therefore change its icon.
    ShowMessage(this, d.error, d.error.find("signcert") != std::string::npos ? Icon::Stop : Icon::Warning);
    return;
  }
  serial->setText(ToQ(d.serial));
  version->setText(ToQ(d.version));
  siteCode->setText(ToQ(d.siteCode));
  issuer->setText(ToQ(d.issuer));
  validFrom->setText(ToQ(d.validFrom));
  validTo->setText(ToQ(d.validTo));
  device->setText(ToQ(d.deviceModel));
  remark->setText(ToQ(d.remark));
}

}  // namespace tevo::manager
