/*
 * Shows a group's extended file rights in a list and lets the user add, change or delete one.
 * GroupFileRightsDialog keeps the rights from the last reply in rights_, in the same order as the
 * rows of the lower list, and finds the selected right by its row number. Adding and changing go
 * through FileTypeDialog, which sends the request itself and is accepted only when the gateway
 * agrees; deleting is sent directly. After a success the list is fetched again from the gateway
 * rather than patched locally.
 */
#include "manager/tarnel/file_rights_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTableWidget>
#include <QVBoxLayout>

#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"

namespace tevo::manager {
namespace {

Row RowOf(const FileRight& r) {
  // The cells follow the column order of the table: mailbox, file type, then one cell for each
  // operation. The all-mailboxes mark is shown as a readable text, which FileTypeDialog::Ok turns
  // back into the mark.
  Row row{r.mailBox == kAllMailBoxes ? text::kAllMailBoxesText : r.mailBox, r.fileType};
  for (bool on : r.ops) row.push_back(on ? text::kTick : " ");
  return row;
}

void Centre(ListPane* pane) {
  QTableWidget* t = pane->table();
  // Columns 0 and 1 hold text and keep their alignment; the ticks start at column 2. Items are set
  // anew by Show, so this has to follow each call of it.
  for (int r = 0; r < t->rowCount(); ++r)
    for (int c = 2; c < t->columnCount(); ++c)
      if (QTableWidgetItem* item = t->item(r, c)) item->setTextAlignment(Qt::AlignCenter);
}

}  // namespace

GroupFileRightsDialog::GroupFileRightsDialog(Connection& c, const std::string& group, QWidget* parent)
    : QDialog(parent), c_(c), group_(group) {
  setWindowTitle(ToQ(text::kFileRightsTitle));
  // The callers look at the dialog's result() afterwards, so a replacement must finish the dialog
  // or leave it unaccepted; its own return value is not used.
  runDialog = [](QDialog& d) { d.exec(); };
  auto* layout = new QVBoxLayout(this);
  auto* upper = new QGroupBox(ToQ(text::kSiteMaxRights), this);
  auto* upperLayout = new QVBoxLayout(upper);
  siteMax = new ListPane("siteMax", text::kFileRightColumns, upper);
  upperLayout->addWidget(siteMax);
  layout->addWidget(upper);
  auto* lower = new QGroupBox(ToQ(FillText(text::kGroupOwnedRights, group)), this);
  auto* lowerLayout = new QVBoxLayout(lower);
  owned = new ListPane("owned", text::kFileRightColumns, lower);
  lowerLayout->addWidget(owned);
  layout->addWidget(lower, 1);
  auto* buttons = new QHBoxLayout();
  auto* add = new QPushButton(ToQ(text::kAddButton), this);
  auto* change = new QPushButton(ToQ(text::kChangeButton), this);
  auto* remove = new QPushButton(ToQ(text::kDeleteButton), this);
  auto* quit = new QPushButton(ToQ(text::kQuit), this);
  for (QPushButton* b : {add, change, remove, quit}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { AddRight(); });
  connect(change, &QPushButton::clicked, this, [this] { ChangeRight(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteRight(); });
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
  resize(520, 420);

  Rows top;
  top.ok = true;
  // The upper list is a fixed row with every operation allowed; it is not asked from the gateway.
  top.rows.push_back(RowOf(FileRight{kAllMailBoxes, "*.*", {true, true, true, true}}));
  siteMax->Show(top);
  Centre(siteMax);
  // This must come before a FileTypeDialog is opened, because that dialog fills its mailbox choice
  // from the file written here.
  RebuildMailBoxList(c_.session);
  Refresh();
}

void GroupFileRightsDialog::Refresh() {
  std::string error;
  Rows rows;
  rows.ok = GroupFileRights(c_.session, group_, rights_, error);
  rows.error = error;
  // After a failed request the old rights are dropped, so that a row number cannot pick a right
  // which is no longer shown.
  if (!rows.ok) rights_.clear();
  for (const FileRight& r : rights_) rows.rows.push_back(RowOf(r));
  owned->Show(rows);
  Centre(owned);
}

std::optional<FileRight> GroupFileRightsDialog::SelectedRight() const {
  const int row = owned->HasSelection() ? owned->table()->currentRow() : -1;
  // The row is checked against rights_ as well as the selection, so an empty list or a row beyond
  // the rights gives no right instead of a bad index.
  if (row < 0 || row >= static_cast<int>(rights_.size())) return std::nullopt;
  return rights_[static_cast<std::size_t>(row)];
}

void GroupFileRightsDialog::AddRight() {
  FileTypeDialog dlg(c_, group_, std::nullopt, this);
  runDialog(dlg);
  // A cancelled dialog has sent nothing that was accepted, so the list is fetched again only after
  // acceptance.
  if (dlg.result() == QDialog::Accepted) Refresh();
}

void GroupFileRightsDialog::ChangeRight() {
  const std::optional<FileRight> right = SelectedRight();
  if (!right) {
    ShowMessage(this, text::kSelectToChange);
    return;
  }
  FileTypeDialog dlg(c_, group_, right, this);
  runDialog(dlg);
  if (dlg.result() == QDialog::Accepted) Refresh();
}

void GroupFileRightsDialog::DeleteRight() {
  const std::optional<FileRight> right = SelectedRight();
  if (!right) {
    ShowMessage(this, text::kSelectToDelete);
    return;
  }
  std::string error;
  // The whole record is sent, operations included, exactly as it was last read.
  if (FileRightRequest(c_.session, "11", FileRightRecord(group_, *right), error)) Refresh();
  else ShowMessage(this, error);
}

FileTypeDialog::FileTypeDialog(Connection& c, const std::string& group, std::optional<FileRight> old, QWidget* parent)
    : QDialog(parent), c_(c), group_(group), old_(std::move(old)) {
  setWindowTitle(ToQ(text::kFileTypeTitle));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  layout->addLayout(form);
  mailBox = new QComboBox(this);
  // Editable, so that a mailbox missing from the list file can still be typed in.
  mailBox->setEditable(true);
  mailBox->addItem(ToQ(text::kAllMailBoxesText));
  for (const std::string& n : ReadMailBoxList(c_.session)) mailBox->addItem(ToQ(n));
  form->addRow(ToQ(text::kMailBoxLabel), mailBox);
  fileType = AddField(form, text::kFileTypeLabel, 50, false, "fileType");
  auto* opsRow = new QHBoxLayout();
  const char* labels[4] = {text::kUpload, text::kDownload, text::kRename, text::kDeleteOp};
  for (int i = 0; i < 4; ++i) {
    ops[i] = new QCheckBox(ToQ(labels[i]), this);
    opsRow->addWidget(ops[i]);
  }
  form->addRow(ToQ(text::kOpsLabel), opsRow);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = AddButton(buttons, text::kOk, QDialogButtonBox::AcceptRole);
  AddButton(buttons, text::kCancel, QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Filling the box has selected its first entry, all mailboxes. Clearing it makes the user choose
  // for a new right, since Ok refuses an empty mailbox; an existing right sets its own text just
  // below.
  mailBox->setCurrentIndex(-1);
  if (old_) {
    mailBox->setCurrentText(ToQ(old_->mailBox == kAllMailBoxes ? text::kAllMailBoxesText : old_->mailBox));
    fileType->setText(ToQ(old_->fileType));
    for (int i = 0; i < 4; ++i) ops[i]->setChecked(old_->ops[static_cast<std::size_t>(i)]);
  }
}

bool FileTypeDialog::Ok() {
  FileRight r;
  r.fileType = FieldText(fileType, true);
  const std::string box = ToGbk(mailBox->currentText());
  // The display text is compared before trimming and replaced by the mark of asterisks that the
  // record uses.
  r.mailBox = box == text::kAllMailBoxesText ? kAllMailBoxes : Trimmed(box);
  bool any = false;
  // The assignment stands left of || so that it runs for every box. With any on the left, ticking
  // upload and delete would store upload and skip the rest.
  for (int i = 0; i < 4; ++i) any = (r.ops[static_cast<std::size_t>(i)] = ops[i]->isChecked()) || any;
  // The first refusal that applies is shown. The limit of 8 matches the mailbox field of the
  // record, where a longer number would be cut and so name a different mailbox.
  const char* refusal = r.fileType.empty()      ? text::kEnterFileType
                        : r.mailBox.empty()     ? text::kSelectMailBox
                        : r.mailBox.size() > 8  ? text::kMailBoxTooLong
                        : !any                  ? text::kSelectOps
                                                : nullptr;
  if (refusal != nullptr) {
    ShowMessage(this, refusal);
    return false;
  }
  std::string error;
  // A change sends two records, old then new, 140 bytes in all; a new right sends one of 70.
  const bool done = old_ ? FileRightRequest(c_.session, "12", FileRightRecord(group_, *old_) + FileRightRecord(group_, r), error)
                         : FileRightRequest(c_.session, "10", FileRightRecord(group_, r), error);
  if (!done) {
    ShowMessage(this, error);
    return false;
  }
  accept();
  return true;
}

}  // namespace tevo::manager
