#pragma once
// Dialog "更新版本" of the desktop host: the module box "当前模块信息", the list of the
// version table, the check box "自动断点续传" and the buttons "下载", "浏览目录" and "返回",
// each doing what the VersionDialog it shows does.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tevo::client {

class VersionDialog;

class __attribute__((visibility("default"))) VersionWindow : public QDialog {
 public:
  // dialog must be loaded and outlive the window.
  explicit VersionWindow(VersionDialog& dialog, QWidget* parent = nullptr);
  ~VersionWindow() override;

  // The selected row of the list, -1 when none is.
  int SelectedRow() const;

  QLineEdit* productId = nullptr;
  QLineEdit* productName = nullptr;
  QLineEdit* mainVersion = nullptr;
  QLineEdit* patchNo = nullptr;
  QLineEdit* state = nullptr;  // "版本状态", hidden
  QTableWidget* list = nullptr;
  QCheckBox* autoResume = nullptr;
  QPushButton* download = nullptr;
  QPushButton* browse = nullptr;
  QPushButton* back = nullptr;

 private:
  VersionDialog& d_;
};

}  // namespace tevo::client
