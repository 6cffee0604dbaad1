#pragma once
// The steps the group and the operator management services share: the reply of a request,
// the report of a change to the central side, adding a record no other session has added
// meanwhile, and the file-right requests, which both serve on their own file-right table.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gateway/admin/admin_context.h"
#include "gateway/admin/admin_util.h"

namespace tevo::gateway::admin {

// The result of a reply that asks no session to stop.
inline AdminResult Reply1(ServiceReply r) { return AdminResult{std::move(r), {}}; }

// A flag of a reported record: NUL goes as a blank.
inline char Blank(char c) { return c == '\0' ? ' ' : c; }

// The texts a group and an operator have alike (unit, password digest, extras), between any
// two of the request, table and report records that carry them.
template <typename To, typename From>
void CopyMemberFields(To& to, const From& from) {
  protocol::SetField(to.UnitName, Text(from.UnitName));
  protocol::SetField(to.Password, Text(from.Password));
  protocol::SetField(to.Extra1, Text(from.Extra1));
  protocol::SetField(to.Extra2, Text(from.Extra2));
  protocol::SetField(to.Extra3, Text(from.Extra3));
}

// The service a right names (domain, name, type), between any two records of rights.
template <typename To, typename From>
void CopyServiceFields(To& to, const From& from) {
  protocol::SetField(to.ServiceDomain, Text(from.ServiceDomain));
  protocol::SetField(to.ServiceName, Text(from.ServiceName));
  protocol::SetField(to.ServiceType, Text(from.ServiceType));
}

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types);

// Reports a change to the central side: nullopt when accepted, else the refusal (E011 with
// the error text).
std::optional<ServiceReply> ReportChange(const AdminContext& c, const protocol::UserInfoRecord& rec);

// The wire forms of the records (shared pointers), one after another.
template <typename Records>
std::vector<unsigned char> WireList(const Records& records, std::size_t wireLen,
                                    const protocol::struct_comfmt* table) {
  std::vector<unsigned char> data;
  for (const auto& r : records) AppendWire(data, r.get(), wireLen, table);
  return data;
}

// Adds record at the head unless the table holds one for which same(stored) is true (another
// session may have added it since the checks); one hold of the table's lock. True when added.
template <typename T, typename Same>
bool AddHeadUnless(store::RecordList<T>& table, const T& record, Same&& same) {
  return table.WithLock([&](typename store::RecordList<T>::Locked& list) {
    for (const auto& x : list.Snapshot())
      if (same(*x)) return false;
    return list.AddHead(record) > 0;
  });
}

// --- file rights ---

// The body of a file-right request: one record, or for a change the old one and the new.
// False when the body is too short.
bool FileRightsFromWire(std::span<const unsigned char> body, bool change, store::FTP_RIGHT_TABLE& first,
                        store::FTP_RIGHT_TABLE& second);
// The list-reply data of the file rights.
std::vector<unsigned char> FileRightList(const std::vector<store::FileRightTable::Ptr>& rights);

// have's mailbox is want's or every mailbox.
bool MailboxApplies(const store::FTP_RIGHT_TABLE& have, const store::FTP_RIGHT_TABLE& want);
// Owner, mailbox, file type and operations the same (blanks around the texts aside).
bool SameFileRight(const store::FTP_RIGHT_TABLE& a, const store::FTP_RIGHT_TABLE& b);

// Adds want to table unless a right of the same owner covers it already (its mailbox and a
// file-type pattern matching want's): then the refusal exists. report goes first.
AdminResult AddFileRightIn(const AdminContext& c, store::FileRightTable& table, const store::FTP_RIGHT_TABLE& want,
                           protocol::Reply exists, const protocol::UserInfoRecord& report);
// Replaces the right old of table by now once report is accepted; kRightMissing when old is
// not there.
AdminResult ChangeFileRightIn(const AdminContext& c, store::FileRightTable& table, const store::FTP_RIGHT_TABLE& old,
                              const store::FTP_RIGHT_TABLE& now, const protocol::UserInfoRecord& report);
// Removes the right of table that is want once the report reportOf(the stored right) is
// accepted; kRightMissing when it is not there.
template <typename ReportOf>
AdminResult DeleteFileRightIn(const AdminContext& c, store::FileRightTable& table, const store::FTP_RIGHT_TABLE& want,
                              ReportOf&& reportOf) {
  const auto match = [&](const store::FTP_RIGHT_TABLE& r) { return SameFileRight(r, want); };
  const auto found = table.FindFirst(match);
  if (found == nullptr) return Reply1(Refuse(protocol::Reply::kRightMissing));
  if (auto refused = ReportChange(c, reportOf(*found))) return Reply1(*refused);
  if (!table.RemoveFirst(match)) return Reply1(Refuse(protocol::Reply::kRightMissing));
  return Reply1(Ok());
}

}  // namespace tevo::gateway::admin
