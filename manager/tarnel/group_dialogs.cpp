/*
 * Runs the group and site-password dialogs over one borrowed Connection, which must outlive them.
 * The simple dialogs follow one path: check the fields, send the request through c_.session, then
 * let Answered either show the gateway's text and stay open or report and close. GroupSheet
 * instead stays open and works on its two lists, turning selected rows back into right records
 * with RightOf and reloading the owned list afterwards.
 */
#include "manager/tarnel/group_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "manager/tarnel/dialog_util.h"
#include "manager/tarnel/file_rights_dialogs.h"
#include "manager/tarnel/gate_settings.h"
#include "manager/tarnel/list_pane.h"
#include "manager/tarnel/pane_data.h"
#include "manager/tarnel/tarnel_texts.h"
#include "manager/tarnel/ui_messages.h"

namespace tevo::manager {
namespace {

// Copies as much of s as fits and ends it with a zero: a char[9] given 12 bytes keeps the first 8.
// Bytes after the terminator are left as they were, so the callers start from a zeroed record.
template <std::size_t N>
void Put(char (&field)[N], std::string_view s) {
  const std::size_t n = std::min(s.size(), N - 1);
  s.copy(field, n);
  field[n] = '\0';
}

// The rows selected in a pane's list, in list order.
std::vector<int> SelectedRows(const ListPane* pane) {
  // The set puts the row numbers in ascending order, as the selection model promises no order of
  // its own.
  std::set<int> rows;
  for (const QModelIndex& i : pane->table()->selectionModel()->selectedRows()) rows.insert(i.row());
  return {rows.begin(), rows.end()};
}

// Relies on the pane's columns 1 to 4 holding domain, name, type and kind, so the owned and
// grantable lists must share this layout. The group comes from the caller, which is how a row of
// the grantable list becomes a right of this group.
client::tagGroupRightTable RightOf(const std::string& group, const ListPane* pane, int row) {
  client::tagGroupRightTable r{};
  Put(r.GroupId, group);
  Put(r.ServiceDomain, pane->Cell(row, 1));
  Put(r.ServiceName, pane->Cell(row, 2));
  Put(r.ServiceType, pane->Cell(row, 3));
  const std::string kind = pane->Cell(row, 4);
  // An empty kind cell becomes a space, so the record does not carry a zero byte as its kind.
  r.RightKind = kind.empty() ? ' ' : kind[0];
  return r;
}

// The end of a dialog's last request (result 1 done): a refusal shows the gateway's text
// and keeps the dialog open; success tells done and closes it. True on success.
bool Answered(QDialog* dlg, const Connection& c, int result, const char* done) {
  if (result != 1) {
    ShowMessage(dlg, c.LastError());
    return false;
  }
  ShowMessage(dlg, done, Icon::Information);
  dlg->accept();
  return true;
}

// A list of rights under its label, several rows selectable, added to the row of lists.
ListPane* AddRightList(QHBoxLayout* lists, const char* label, const char* name) {
  // parentWidget is null until the layout sits in a widget's layout, so lists has to be added to
  // the page before this is called.
  QWidget* page = lists->parentWidget();
  auto* box = new QVBoxLayout();
  box->addWidget(new QLabel(ToQ(label), page));
  auto* pane = new ListPane(name, text::kRightListColumns, page);
  pane->table()->setSelectionMode(QAbstractItemView::ExtendedSelection);
  box->addWidget(pane);
  lists->addLayout(box);
  return pane;
}

// The logged-in site's code, shown read-only.
QLineEdit* SiteCodeField(QFormLayout* form, const Connection& c) {
  QLineEdit* user = AddField(form, text::kUserName, 8);
  user->setText(ToQ(c.session.m_strUserId));
  user->setReadOnly(true);
  return user;
}

}  // namespace

// False covers both a declined question and a refusal by the gateway, the latter after its text
// was shown.
bool DeleteGroup(QWidget* parent, Connection& c, const std::string& group) {
  if (!AskYesNo(parent, FillText(text::kAskDeleteGroup, group), text::kDeleteGroup)) return false;
  if (c.session.DoDelGroup(group.c_str()) != 1) {
    ShowMessage(parent, c.LastError());
    return false;
  }
  return true;
}

AddGroupDialog::AddGroupDialog(Connection& c, QWidget* parent) : QDialog(parent), c_(c) {
  QFormLayout* form = StartFormDialog(this, text::kAddGroupTitle);
  group = AddField(form, text::kGroupCode, 8, false, "groupCode");
  leader = AddField(form, text::kLeaderName, 10, false, "leaderName");
  unit = AddField(form, text::kUnitName, 40, false, "unitName");
  password = AddField(form, text::kPassword, 8, true, "password");
  confirm = AddField(form, text::kConfirmPassword, 8, true, "confirm");
  ip = new QLineEdit(this);  // hidden, as the group record carries an address
  ip->setMaxLength(15);
  ip->hide();
  EndFormDialog(this, text::kCreate, [this] { Create(); });
}

bool AddGroupDialog::Create() {
  const std::string code = FieldText(group), pass = FieldText(password), again = FieldText(confirm);
  // The first failing test decides the message: with a code, the password "abc" and an empty
  // confirmation the text is kConfirmEmpty, although the two also differ. Nothing is sent unless
  // the chain ends in nullptr.
  const char* refusal = code.empty()    ? text::kGroupCodeEmpty
                        : pass.empty()  ? text::kPasswordEmpty
                        : again.empty() ? text::kConfirmEmpty
                        : pass != again ? text::kPasswordsDiffer
                                        : nullptr;
  if (refusal != nullptr) {
    ShowMessage(this, refusal);
    return false;
  }
  client::tagGroupTable g{};
  Put(g.UnitName, FieldText(unit));
  Put(g.IpAddress, FieldText(ip));
  Put(g.GroupId, code);
  Put(g.LeaderName, FieldText(leader));
  Put(g.Password, pass);
  // The right below names the group by its code, so the group is added first, and a refusal here
  // ends the method before the second request.
  if (c_.session.DoAddGroup(&g) != 1) {
    ShowMessage(this, c_.LastError());
    return false;
  }
  // Every new group may read the bulletins.
  client::tagGroupRightTable r{};
  Put(r.GroupId, code);
  Put(r.ServiceDomain, text::kBulletinDomain);
  Put(r.ServiceName, text::kBulletinService);
  Put(r.ServiceType, "**");
  r.RightKind = 'C';
  return Answered(this, c_, c_.session.DoAddGroupRight(&r), text::kAddGroupDone);
}

GroupPasswordDialog::GroupPasswordDialog(Connection& c, const std::string& code, QWidget* parent)
    : QDialog(parent), c_(c) {
  QFormLayout* form = StartFormDialog(this, text::kGroupPassTitle);
  group = AddField(form, text::kGroupCode, 8, false, "groupCode");
  group->setText(ToQ(code));
  group->setReadOnly(true);
  password = AddField(form, text::kNewPassword, 8, true, "newPassword");
  confirm = AddField(form, text::kConfirmNewPassword, 8, true, "confirm");
  EndFormDialog(this, text::kChange, [this] { Change(); });
}

bool GroupPasswordDialog::Change() {
  // On a mismatch nothing is sent and both fields are emptied, so the pair has to be typed again.
  if (password->text() != confirm->text()) {
    ShowMessage(this, text::kPassDiffer);
    password->clear();
    confirm->clear();
    return false;
  }
  const std::string code = FieldText(group);
  const std::string pass = LeftIn(FieldText(password), 8);
  return Answered(this, c_, c_.session.DoChangeGroupPass(code.c_str(), "", pass.c_str()), text::kChangePassDone);
}

// Builds both pages first and asks the gateway for their contents afterwards, because the fields
// and lists must exist before the replies are put in them. Changes to rights go out at once from
// the add and remove buttons, so the sheet has no save step and its Back button simply rejects.
GroupSheet::GroupSheet(Connection& c, const std::string& code, QWidget* parent)
    : QDialog(parent), c_(c), group_(code) {
  setWindowTitle(ToQ(FillText(text::kGroupSheetTitle, code)));
  auto* layout = new QVBoxLayout(this);
  tabs = new QTabWidget(this);
  layout->addWidget(tabs);

  auto* general = new QWidget(tabs);
  auto* form = new QFormLayout(general);
  groupCode = AddField(form, text::kGroupCode, 8);
  leader = AddField(form, text::kLeaderName, 10);
  unit = AddField(form, text::kUnitName, 40);
  ip = new QLineEdit(general);
  ip->hide();
  for (QLineEdit* e : {groupCode, leader, unit, ip}) e->setReadOnly(true);
  auto* changePass = new QPushButton(ToQ(text::kChangeGroupPass), general);
  form->addRow(changePass);
  tabs->addTab(general, ToQ(text::kGeneralPage));
  connect(changePass, &QPushButton::clicked, this, [this] {
    GroupPasswordDialog dlg(c_, group_, this);
    dlg.exec();
  });

  auto* rights = new QWidget(tabs);
  auto* rlayout = new QVBoxLayout(rights);
  rlayout->addWidget(new QLabel(ToQ(std::string(text::kGroupCode) + ": " + code), rights));
  auto* lists = new QHBoxLayout();
  rlayout->addLayout(lists);
  owned = AddRightList(lists, text::kOwnedRights, "owned");
  auto* middle = new QVBoxLayout();
  auto* add = new QPushButton(ToQ(text::kAddRight), rights);
  auto* remove = new QPushButton(ToQ(text::kRemoveRight), rights);
  middle->addStretch();
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addStretch();
  lists->addLayout(middle);
  grantable = AddRightList(lists, text::kGrantableRights, "grantable");
  extRights = new QPushButton(ToQ(text::kExtFileRights), rights);
  {
    // The text "1" enables the button, while another text or an absent value turns it off. The
    // result of the read can be ignored because a failed read leaves the default, which is absent.
    GateSettings settings;
    ReadGateSettings(settings);
    extRights->setEnabled(settings.ExtFtpRight.value_or("") == "1");
  }
  rlayout->addWidget(extRights);
  connect(extRights, &QPushButton::clicked, this, [this] {
    GroupFileRightsDialog dlg(c_, group_, this);
    dlg.exec();
  });
  tabs->addTab(rights, ToQ(text::kRightsPage));
  connect(add, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });

  auto* buttons = new QDialogButtonBox(this);
  AddButton(buttons, text::kBack, QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  client::tagGroupTable g{};
  std::string error;
  // A false return with an empty error shows no message: the fields stay blank and the lists below
  // are still loaded.
  if (FindGroup(c_.session, group_, g, error)) {
    groupCode->setText(ToQ(Trimmed(g.GroupId)));
    leader->setText(ToQ(Trimmed(g.LeaderName)));
    unit->setText(ToQ(Trimmed(g.UnitName)));
    ip->setText(ToQ(Trimmed(g.IpAddress)));
  } else if (!error.empty()) {
    ShowMessage(this, error);
  }
  RefreshOwned();
  RefreshGrantable();
}

// Reloads the rights of this group, and so runs again after an add or remove. The grantable rows
// are asked for without a group, so those actions leave that list alone.
void GroupSheet::RefreshOwned() { owned->Show(OwnedRightRows(c_.session, group_)); }

void GroupSheet::RefreshGrantable() { grantable->Show(GrantableRightRows(c_.session)); }

void GroupSheet::AddSelected() {
  const std::vector<int> rows = SelectedRows(grantable);
  if (rows.empty()) {
    ShowMessage(this, text::kSelectRightToAdd);
    return;
  }
  // A right the group already has (E012) is named in a message and the loop goes on: with three
  // rows selected and the second a duplicate, the first and third are still sent.
  for (int row : rows) {
    client::tagGroupRightTable r = RightOf(group_, grantable, row);
    if (c_.session.DoAddGroupRight(&r) != 1 && c_.session.m_strResultCode == "E012")
      ShowMessage(this, FillText(text::kRightExists, grantable->Cell(row, 0)));
  }
  RefreshOwned();
}

void GroupSheet::RemoveSelected() {
  const std::vector<int> rows = SelectedRows(owned);
  if (rows.empty()) {
    ShowMessage(this, text::kSelectRightToDelete);
    return;
  }
  // Stops at the first refusal: with rows 2, 5 and 7 selected and 5 refused, row 2 is already
  // deleted at the gateway and 7 is not sent.
  for (int row : rows) {
    client::tagGroupRightTable r = RightOf(group_, owned, row);
    if (c_.session.DoDelGroupRight(&r) != 1) {
      ShowMessage(this, c_.LastError());
      break;
    }
  }
  // Runs after a break as well, so the list shows the deletions that did go through. It must not
  // move into the loop, as the row numbers were taken from the list before the first request.
  RefreshOwned();
}

VerifySitePassDialog::VerifySitePassDialog(Connection& c, QWidget* parent) : QDialog(parent), c_(c) {
  QFormLayout* form = StartFormDialog(this, text::kVerifyTitle);
  user = SiteCodeField(form, c);
  password = AddField(form, text::kPassword, 8, true, "password");
  EndFormDialog(this, text::kOk, [this] { Verify(); });
}

bool VerifySitePassDialog::Verify() {
  const std::string pass = LeftIn(FieldText(password, true), 8);
  return Answered(this, c_, c_.session.VertUserPass(pass.c_str()), text::kVerifyDone);
}

ChangeSitePassDialog::ChangeSitePassDialog(Connection& c, QWidget* parent) : QDialog(parent), c_(c) {
  QFormLayout* form = StartFormDialog(this, text::kChangeSiteTitle);
  user = SiteCodeField(form, c);
  oldPassword = AddField(form, text::kOldPassword, 8, true, "oldPassword");
  newPassword = AddField(form, text::kNewPassword, 8, true, "newPassword");
  confirm = AddField(form, text::kConfirmNewPassword, 8, true, "confirm");
  EndFormDialog(this, text::kOk, [this] { Change(); });
}

bool ChangeSitePassDialog::Change() {
  const std::string oldPass = FieldText(oldPassword, true), newPass = FieldText(newPassword, true),
                    again = FieldText(confirm, true);
  // The two new passwords are compared before the new one is tested for emptiness, so "abc"
  // against "" reports a difference, and kEnterNewPassword appears when both are empty.
  const char* refusal = oldPass.empty()    ? text::kEnterOldPassword
                        : newPass != again ? text::kPassDiffer
                        : newPass.empty()  ? text::kEnterNewPassword
                                           : nullptr;
  if (refusal != nullptr) {
    ShowMessage(this, refusal);
    return false;
  }
  // ChangeUserPass is given the new password alone, so the old one is checked in a request of its
  // own before it.
  if (c_.session.VertUserPass(LeftIn(oldPass, 8).c_str()) != 1) {
    ShowMessage(this, text::kOldPasswordWrong);
    return false;
  }
  return Answered(this, c_, c_.session.ChangeUserPass(LeftIn(newPass, 8).c_str()), text::kSitePassChanged);
}

}  // namespace tevo::manager
