#pragma once
// The tree of the left column: each item carries its tag (1000 root ... 1012 group
// rights); the groups under "用户管理" are rebuilt from the groups list.

#include <QTreeWidget>
#include <string>
#include <vector>

namespace tevo::manager {

enum Tag : int {
  kTagRoot = 1000, kTagLocalGate = 1001, kTagOnline = 1002, kTagUsers = 1003, kTagSites = 1004, kTagLog = 1005,
  kTagSiteInfo = 1006, kTagSiteRights = 1007, kTagTevoRights = 1008, kTagGroup = 1009, kTagOperators = 1011,
  kTagGroupRights = 1012
};

class GateTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit GateTree(QWidget* parent = nullptr);

  static int TagOf(const QTreeWidgetItem* item);
  QTreeWidgetItem* Find(int tag) const;
  // Replaces the children of "用户管理" with one "小组:" item per group code, each with
  // "操作员" and "小组权限".
  void SetGroups(const std::vector<std::string>& groupCodes);
  // The group code of a 1011 or 1012 item: its parent's text after "小组:".
  static std::string GroupOf(const QTreeWidgetItem* item);

 private:
  QTreeWidgetItem* Add(QTreeWidgetItem* parent, int tag, const char* gbk, int image);
};

}  // namespace tevo::manager
