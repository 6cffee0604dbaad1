/*
 * Decodes, compares and changes file rights in whichever table the caller passes, and turns a
 * central-side refusal into a reply. Adding and changing keep one order: search the table, report
 * to the central side, then write, so a refused report leaves the table as it was.
 */
#include "gateway/admin/manager_steps.h"

#include <algorithm>

#include "gateway/admin/file_pattern.h"
#include "gateway/admin/rights_texts.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using store::FTP_RIGHT_TABLE;

// Wire length of one file right: a change carries the old record in bytes 0 to 69 and the new one
// in bytes 70 to 139.
constexpr std::size_t kFileRightLen = 70;

}  // namespace

bool IsOneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::optional<ServiceReply> ReportChange(const AdminContext& c, const protocol::UserInfoRecord& rec) {
  std::string err;
  // Zero counts as accepted; a negative result is the refusal, with err as its text.
  if (TransUserInfoToSvr(c.exchange, rec, err) >= 0) return std::nullopt;
  return Refuse(protocol::ReplyOf(Reply::kCentralRefused).code, err);
}

bool FileRightsFromWire(std::span<const unsigned char> body, bool change, FTP_RIGHT_TABLE& first,
                        FTP_RIGHT_TABLE& second) {
  if (!FromWire(&first, body, 0, kFileRightLen, protocol::comfmt_FileRight)) return false;
  return !change || FromWire(&second, body, kFileRightLen, kFileRightLen, protocol::comfmt_FileRight);
}

std::vector<unsigned char> FileRightList(const std::vector<store::FileRightTable::Ptr>& rights) {
  return WireList(rights, kFileRightLen, protocol::comfmt_FileRightOut.fields);
}

bool MailboxApplies(const FTP_RIGHT_TABLE& have, const FTP_RIGHT_TABLE& want) {
  const std::string_view box = TrimView(Text(have.MailBox));
  return box == text::kAllMailboxes || box == TrimView(Text(want.MailBox));
}

bool SameFileRight(const FTP_RIGHT_TABLE& a, const FTP_RIGHT_TABLE& b) {
  return SameCode(Text(a.OwnerId), Text(b.OwnerId)) &&
         TrimView(Text(a.MailBox)) == TrimView(Text(b.MailBox)) &&
         TrimView(Text(a.FileType)) == TrimView(Text(b.FileType)) && Text(a.FileOps) == Text(b.FileOps);
}

AdminResult AddFileRightIn(const AdminContext& c, store::FileRightTable& table, const FTP_RIGHT_TABLE& want,
                           Reply exists, const protocol::UserInfoRecord& report) {
  // Coverage runs one way: a stored right for every mailbox covers a new one for a single mailbox,
  // not the reverse. FileOps is not compared, so a right differing only in its operations still
  // counts as existing.
  const auto covers = [&](const FTP_RIGHT_TABLE& r) {
    return SameCode(Text(r.OwnerId), Text(want.OwnerId)) && MailboxApplies(r, want) &&
           MatchFilePattern(TrimView(Text(r.FileType)), TrimView(Text(want.FileType)));
  };
  if (table.FindFirst(covers) != nullptr) return Reply1(Refuse(exists));
  if (auto refused = ReportChange(c, report)) return Reply1(*refused);
  table.AddTail(want);
  return Reply1(Ok());
}

AdminResult ChangeFileRightIn(const AdminContext& c, store::FileRightTable& table, const FTP_RIGHT_TABLE& old,
                              const FTP_RIGHT_TABLE& now, const protocol::UserInfoRecord& report) {
  const auto match = [&](const FTP_RIGHT_TABLE& r) { return SameFileRight(r, old); };
  if (table.FindFirst(match) == nullptr) return Reply1(Refuse(Reply::kRightMissing));
  if (auto refused = ReportChange(c, report)) return Reply1(*refused);
  // Searched again because the right found above may have gone while the report was under way.
  if (!table.UpdateFirst(match, [&](FTP_RIGHT_TABLE& r) { r = now; })) return Reply1(Refuse(Reply::kRightMissing));
  return Reply1(Ok());
}

}  // namespace tevo::gateway::admin
