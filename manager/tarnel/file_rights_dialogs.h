#pragma once
// A group's extended file rights ("文件服务扩展权限分配") and the file-type dialog that adds
// or changes one right.

#include <QDialog>
#include <optional>
#include <string>

#include "manager/tarnel/connection.h"
#include "manager/tarnel/file_rights.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tevo::manager {

class ListPane;

class GroupFileRightsDialog : public QDialog {
  Q_OBJECT
 public:
  GroupFileRightsDialog(Connection& c, const std::string& group, QWidget* parent = nullptr);
  ListPane *siteMax, *owned;
  void Refresh();
  // "添加", "修改", "删除" on the selected row.
  void AddRight();
  void ChangeRight();
  void DeleteRight();

  // Opens the file-type dialog (a test replaces this to drive it without a modal loop).
  std::function<void(QDialog&)> runDialog;

 private:
  std::optional<FileRight> SelectedRight() const;
  Connection& c_;
  std::string group_;
  std::vector<FileRight> rights_;
};

class FileTypeDialog : public QDialog {
  Q_OBJECT
 public:
  // old: the right to change; none: a new one.
  FileTypeDialog(Connection& c, const std::string& group, std::optional<FileRight> old, QWidget* parent = nullptr);
  QComboBox* mailBox;
  QLineEdit* fileType;
  QCheckBox* ops[4];
  bool Ok();

 private:
  Connection& c_;
  std::string group_;
  std::optional<FileRight> old_;
};

}  // namespace tevo::manager
