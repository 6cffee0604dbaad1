/*
 * Turns short string arguments into the records, request heads and file-request data that the
 * rights tests feed to the checks. The record builders start from a zeroed struct and pass their
 * text through Fill, so a field that a builder does not set stays NUL and not blank. ExtRight
 * differs: it copies its texts without padding.
 */
#pragma once
// Tables, principals and requests for the rights tests, built as they arrive from disk and
// wire: text fields space-padded to their width and NUL-terminated.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/admin/principal.h"
#include "gateway/store/record_tables.h"
#include "protocol/ftp_records.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin::testing {

// The field as read from disk or wire: value cut to the width, space-padded, terminated.
template <std::size_t N>
void Fill(char (&field)[N], std::string_view value) {
  // The blanks go in first, so what the copy does not cover is already padding. In a char[4]
  // field, "A" becomes A and two spaces, and "ABCDE" becomes ABC, each with a NUL at the end. The
  // cut counts bytes, not characters.
  std::memset(field, ' ', N - 1);
  std::memcpy(field, value.data(), std::min(value.size(), N - 1));
  field[N - 1] = '\0';
}

// OperatorId stays blank and UserId is fixed, so the code of the person asking reaches the checks
// through the Principal alone. DataSize stays zero even when a test passes file data beside the
// head.
inline protocol::RequestHead Head(std::string_view domain, std::string_view name,
                                  std::string_view type) {
  protocol::RequestHead head{};
  Fill(head.TransId, "");
  Fill(head.ClientTransId, "0000000001");
  Fill(head.ServiceDomain, domain);
  Fill(head.ServiceName, name);
  Fill(head.ServiceType, type);
  Fill(head.UserId, "SITE0001");
  Fill(head.OperatorId, "");
  Fill(head.DataSize, "000000000");
  head.SigFlag = '1';
  Fill(head.Note, "");
  return head;
}

// The group goes into UserId and the operator's code into OperatorId, the same layout as in User.
inline store::USERRIGHTTABLE UserRight(std::string_view group, std::string_view oper,
                                       std::string_view domain, std::string_view name,
                                       std::string_view type, std::string_view attr) {
  store::USERRIGHTTABLE r{};
  Fill(r.UserId, group);
  Fill(r.OperatorId, oper);
  Fill(r.ServiceDomain, domain);
  Fill(r.ServiceName, name);
  Fill(r.ServiceType, type);
  Fill(r.RightAttr, attr);
  r.RightKind = '0';
  return r;
}

inline store::GROUPRIGHTTABLE GroupRight(std::string_view group, std::string_view domain,
                                         std::string_view name, std::string_view type) {
  store::GROUPRIGHTTABLE r{};
  Fill(r.GroupId, group);
  Fill(r.ServiceDomain, domain);
  Fill(r.ServiceName, name);
  Fill(r.ServiceType, type);
  r.RightKind = '0';
  return r;
}

// User("GRP2", "OP5") makes OP5 a member of GRP2. The file checks take the group from this record,
// so a test moves an operator by changing the first argument.
inline store::USER_TABLE User(std::string_view group, std::string_view oper) {
  store::USER_TABLE u{};
  Fill(u.UnitName, "单位");
  Fill(u.UserId, group);
  Fill(u.OperatorId, oper);
  Fill(u.OperName, "操作员");
  Fill(u.Password, "0123456789abcdef0123456789abcdef");
  Fill(u.Extra1, "");
  Fill(u.Extra2, "");
  Fill(u.Extra3, "");
  u.StatusFlag = '0';
  return u;
}

inline store::GROUPTABLE Group(std::string_view code) {
  store::GROUPTABLE g{};
  Fill(g.UnitName, "单位");
  Fill(g.IpAddress, "10.1.2.3");
  Fill(g.GroupId, code);
  Fill(g.LeaderName, "组长");
  Fill(g.Password, "0123456789abcdef0123456789abcdef");
  Fill(g.Extra1, "");
  Fill(g.Extra2, "");
  Fill(g.Extra3, "");
  g.StatusFlag = '0';
  return g;
}

// Serves both file-right tables: owner is a group code for groupFileRights and an operator code
// for userFileRights.
inline store::FTP_RIGHT_TABLE FileRight(std::string_view owner, std::string_view mailbox,
                                        std::string_view pattern, std::string_view ops) {
  store::FTP_RIGHT_TABLE r{};
  Fill(r.OwnerId, owner);
  Fill(r.MailBox, mailbox);
  Fill(r.FileType, pattern);
  Fill(r.FileOps, ops);
  return r;
}

// The zeroed record supplies the terminators. Nothing cuts the texts here, so an argument must be
// shorter than its field.
inline store::EXT_RIGHT ExtRight(std::string_view domain, std::string_view name,
                                 std::string_view type, char level) {
  store::EXT_RIGHT e{};
  std::memcpy(e.ServiceDomain, domain.data(), domain.size());
  std::memcpy(e.ServiceName, name.data(), name.size());
  std::memcpy(e.ServiceType, type.data(), type.size());
  e.FileOp = level;
  return e;
}

// The data of a file request after the message head: transfer header and the two names
// (GBK here, UTF-16LE on the wire).
inline std::vector<unsigned char> FtpData(std::string_view name1, std::string_view name2) {
  // The function returns a value, so a name that cannot be encoded is recorded with ADD_FAILURE
  // and the test continues. The empty fourth argument means that no file content follows the
  // names.
  std::vector<unsigned char> data;
  std::string error;
  if (!protocol::BuildFtpData(protocol::FtpHeader{}, name1, name2, {}, data, &error))
    ADD_FAILURE() << "name does not travel: " << error;
  return data;
}

inline Principal Who(UserKind kind, std::string_view code, std::string_view group = {}) {
  return Principal{kind, std::string(code), std::string(group)};
}

}  // namespace tevo::gateway::admin::testing
