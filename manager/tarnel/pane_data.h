#pragma once
// The rows of the list panes, each from its list request of the client library (text
// fields trimmed, GBK), and the right rows with their Right.Conf descriptions.

#include <string>
#include <vector>

#include "tobrin/share_class.h"

namespace tevo::manager {

using Row = std::vector<std::string>;

struct Rows {
  bool ok = false;
  std::string error;  // the session's error text when not ok
  std::vector<Row> rows;
};

// "用户名", "登录时间", "最近操作时间", "IP地址", "端口", "会话ID号".
Rows OnlineRows(client::ShareClass& s);
// "业务组代码", "组长姓名", "使用单位名称", "业务机IP地址".
Rows GroupRows(client::ShareClass& s);
// The label and value rows of the site information.
Rows SiteInfoRows(client::ShareClass& s);
// "权限说明", "服务域", "服务名称", "服务类型", "权限类别".
Rows SiteRightRows(client::ShareClass& s);
// "服务域", "服务名称", "服务类型", "业务说明", "开通标志", "安全级别", "启用日期".
Rows PlatformRightRows(client::ShareClass& s);
// "业务操作员代码", "操作员姓名", "业务组长操作代码", "业务机使用单位".
Rows GroupOperatorRows(client::ShareClass& s, const std::string& group);
// "权限说明", "服务域名", "服务名称", "业务类型", "权限类别": one row per group right, the
// description looked up with the right's domain or, when empty, with "*ALL".
Rows GroupRightRows(client::ShareClass& s, const std::string& group);

// The group sheet's lists, columns "业务说明", "服务域名", "服务名称", "业务类型", "权限类别".
// Owned: one row per Right.Conf description of each group right.
Rows OwnedRightRows(client::ShareClass& s, const std::string& group);
// Grantable: every Right.Conf entry a site right covers, with the site right's kind.
Rows GrantableRightRows(client::ShareClass& s);

// The group record whose trimmed GroupId is group; false when none (or the list failed).
bool FindGroup(client::ShareClass& s, const std::string& group, client::tagGroupTable& out, std::string& error);

}  // namespace tevo::manager
