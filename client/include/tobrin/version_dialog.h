#pragma once
// The version dialog ("更新版本") without its window: the module box of the program's
// installed version, one row per record of the version table, the "自动断点续传" flag
// (FTP_CONTINUE) and the actions of its buttons. ShareClass::ShowVerDlg fills one and
// hands it to the session's host, which shows it (desktop) or logs it (display-less).

#include <array>
#include <string>
#include <vector>

#include "tobrin/export.h"

namespace tevo::client {

class ShareClass;

class TOBRIN_API VersionDialog {
 public:
  // The list's columns, in order: title (GBK) and width in pixels, 0 for a hidden column.
  struct Column {
    const char* title;
    int width;
  };
  static constexpr int kColumnCount = 11;
  static constexpr int kProductColumn = 0, kVersionColumn = 3, kPatchColumn = 5, kPackageColumn = 8;
  static const std::array<Column, kColumnCount>& Columns();
  using Row = std::array<std::string, kColumnCount>;

  // The module box: the program's product id, the product's name from its record, and
  // the main version and patch number of its installed version.
  struct Module {
    std::string productId, productName, mainVersion, patchNo, state;
  };

  explicit VersionDialog(ShareClass& session);
  VersionDialog(const VersionDialog&) = delete;
  VersionDialog& operator=(const VersionDialog&) = delete;

  // Reads the installed version and the version table; a table that cannot be opened is
  // told in a message box ("打开Version.dbf文件出错!") and leaves the list empty. 1 read, 0 not.
  int Load();

  const Module& module() const { return module_; }
  const std::vector<Row>& rows() const { return rows_; }

  // The check box: FTP_CONTINUE is 1, and setting it.
  bool AutoResume() const;
  void SetAutoResume(bool on);

  // "下载" for row (-1: none selected): fetches the row's package; for a newer patch of the
  // program's own version asks whether to install it now (Yes installs and ends the
  // program). Messages go through the host. 1 fetched, 0 not.
  int Download(int row);

  // "浏览目录": starts the desktop's opener (xdg-open) on "Public\Version" under the home
  // directory, directly. 1 started with its process id in child (the caller reaps it), 0
  // failed (told in a message box).
  int Browse(int& child);

  ShareClass& session() { return s_; }

 private:
  ShareClass& s_;
  Module module_;
  std::vector<Row> rows_;
  std::string installed_;
};

}  // namespace tevo::client
