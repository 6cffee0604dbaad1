#pragma once
// The column titles (GBK once compiled) and widths of Tarnel's lists, and the labels of
// the site-information pane.

#include <vector>

namespace tevo::manager {

struct Column {
  const char* title;  // GBK
  int width;          // 0: hidden
};

namespace text {

inline const std::vector<Column> kOnlineColumns = {{"用户名", 100}, {"登录时间", 120}, {"最近操作时间", 150},
                                                   {"IP地址", 150}, {"端口", 100},     {"会话ID号", 100}};
inline const std::vector<Column> kGroupColumns = {
    {"业务组代码", 180}, {"组长姓名", 180}, {"使用单位名称", 180}, {"业务机IP地址", 0}};
inline const std::vector<Column> kSiteInfoColumns = {{"", 150}, {"", 300}};
inline const std::vector<Column> kSiteRightColumns = {
    {"权限说明", 120}, {"服务域", 120}, {"服务名称", 120}, {"服务类型", 120}, {"权限类别", 80}};
inline const std::vector<Column> kPlatformRightColumns = {{"服务域", 100},   {"服务名称", 100}, {"服务类型", 100},
                                                          {"业务说明", 100}, {"开通标志", 80},  {"安全级别", 80},
                                                          {"启用日期", 80}};
inline const std::vector<Column> kGroupOperatorColumns = {
    {"业务操作员代码", 120}, {"操作员姓名", 120}, {"业务组长操作代码", 140}, {"业务机使用单位", 200}};
inline const std::vector<Column> kGroupRightColumns = {
    {"权限说明", 100}, {"服务域名", 100}, {"服务名称", 100}, {"业务类型", 100}, {"权限类别", 100}};
// The group sheet's owned and grantable rights.
inline const std::vector<Column> kRightListColumns = {
    {"业务说明", 150}, {"服务域名", 60}, {"服务名称", 90}, {"业务类型", 70}, {"权限类别", 60}};
inline const std::vector<Column> kFileRightColumns = {{"信箱", 75}, {"文件类型", 120}, {"上传", 60},
                                                      {"下载", 60}, {"更名", 60},      {"删除", 60}};
// The transaction-log viewer, in the order of its columns.
inline const std::vector<Column> kTransLogColumns = {
    {"交易类型", 60},  {"交易序列号", 150}, {"操作员号", 60}, {"交易时间", 100}, {"业务域名", 100},
    {"业务类型", 100}, {"业务代码", 60},    {"网点号", 60},   {"数据长度", 100}, {"签名标志", 60},
    {"返回代码", 60},  {"返回说明", 200},   {"客户流水号", 60}};

inline constexpr const char* kSiteInfoLabels[] = {
    "用户代码", "用户简称", "用户全称", "用户通信地址", "邮政编码", "用户类别",  "用户EMIAL地址",
    "用户信箱", "证书更新日期", "联系人", "联系电话",   "用户状态", "证书类型"};

}  // namespace text
}  // namespace tevo::manager
