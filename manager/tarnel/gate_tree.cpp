/*
 * Builds the fixed left-column tree in the constructor and later swaps in one branch per group.
 * The tag stored in an item's data is its identity: TagOf reads it back and Find searches by it,
 * without looking at titles. The group code is different, as it lives in the group item's title,
 * written by SetGroups and cut out again by GroupOf.
 */
#include "manager/tarnel/gate_tree.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

#include "manager/tarnel/qt_text.h"
#include "manager/tarnel/tarnel_texts.h"

namespace tevo::manager {
namespace {

constexpr int kTagRole = Qt::UserRole;

// The tree's images by index: 0 the root, 1 a server or the log, 2 a list, 4 a group's part.
QIcon Image(int index) {
  QStyle* style = QApplication::style();
  switch (index) {
    case 0: return style->standardIcon(QStyle::SP_ComputerIcon);
    case 1: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 2: return style->standardIcon(QStyle::SP_DirIcon);
    default: return style->standardIcon(QStyle::SP_FileIcon);
  }
}

}  // namespace

GateTree::GateTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("gateTree");
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setStyleSheet("QTreeView::item { height: 24px; }");
  setContextMenuPolicy(Qt::CustomContextMenu);
  // A right click selects the item under the mouse.
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    if (QTreeWidgetItem* item = itemAt(p)) setCurrentItem(item);
  });

  QTreeWidgetItem* root = Add(nullptr, kTagRoot, text::kTreeRoot, 0);
  QTreeWidgetItem* gate = Add(root, kTagLocalGate, text::kTreeLocalGate, 1);
  Add(gate, kTagOnline, text::kTreeOnline, 2);
  QTreeWidgetItem* users = Add(gate, kTagUsers, text::kTreeUsers, 2);
  // Draws the expander even while no group has been loaded, since the children come later from
  // SetGroups.
  users->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  QTreeWidgetItem* sites = Add(gate, kTagSites, text::kTreeSites, 2);
  Add(sites, kTagSiteInfo, text::kTreeSiteInfo, 2);
  Add(sites, kTagSiteRights, text::kTreeSiteRights, 2);
  Add(sites, kTagTevoRights, text::kTreeTevoRights, 2);
  Add(gate, kTagLog, text::kTreeLog, 1);
  root->setExpanded(true);
  gate->setExpanded(true);
  sites->setExpanded(true);
}

QTreeWidgetItem* GateTree::Add(QTreeWidgetItem* parent, int tag, const char* gbk, int image) {
  // Either constructor hooks the new item into the tree, which then owns it.
  auto* item = parent == nullptr ? new QTreeWidgetItem(this) : new QTreeWidgetItem(parent);
  item->setText(0, ToQ(gbk));
  item->setData(0, kTagRole, tag);
  item->setIcon(0, Image(image));
  return item;
}

int GateTree::TagOf(const QTreeWidgetItem* item) { return item == nullptr ? 0 : item->data(0, kTagRole).toInt(); }

QTreeWidgetItem* GateTree::Find(int tag) const {
  // The iterator takes a non-const tree, hence the cast; nothing is changed. For a tag that
  // repeats per group, such as 1011, this finds the first group's item.
  for (QTreeWidgetItemIterator it(const_cast<GateTree*>(this)); *it != nullptr; ++it)
    if (TagOf(*it) == tag) return *it;
  return nullptr;
}

void GateTree::SetGroups(const std::vector<std::string>& groupCodes) {
  QTreeWidgetItem* users = Find(kTagUsers);
  // takeChildren detaches the old groups and hands over their ownership, so they are deleted here;
  // their own children go with them.
  qDeleteAll(users->takeChildren());
  for (const std::string& code : groupCodes) {
    QTreeWidgetItem* group = Add(users, kTagGroup, (std::string(text::kTreeGroupPrefix) + code).c_str(), 2);
    Add(group, kTagOperators, text::kTreeOperators, 4);
    Add(group, kTagGroupRights, text::kTreeGroupRights, 4);
  }
}

std::string GateTree::GroupOf(const QTreeWidgetItem* item) {
  if (item == nullptr || item->parent() == nullptr) return {};
  // The prefix length counts GBK bytes, so the title is turned back to GBK before the cut. An item
  // under the group "A01" gives "A01"; a title no longer than the prefix gives "".
  const std::string text = ToGbk(item->parent()->text(0));
  const std::size_t prefix = std::char_traits<char>::length(text::kTreeGroupPrefix);
  return text.size() > prefix ? text.substr(prefix) : std::string();
}

}  // namespace tevo::manager
