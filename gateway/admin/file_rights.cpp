#include "gateway/admin/file_rights.h"

#include <algorithm>

#include "gateway/admin/ext_rights_match.h"
#include "gateway/admin/file_names.h"
#include "gateway/admin/file_pattern.h"
#include "gateway/admin/rights_texts.h"
#include "gateway/common/gate_util.h"
#include "gateway/store/code_key.h"
#include "protocol/ftp_records.h"
#include "protocol/reply_codes.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
using protocol::ReplyOf;

// Bounds the operation number, and with it every index into kFileOpNames and the wanted mask.
constexpr std::size_t kFileOpCount = 4;
constexpr std::size_t kMaxPathBytes = 256;  // the checked path in the local code page

// The result is a view into the caller's text, so that text must outlive it; a field of blanks
// alone becomes empty.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The file request that the walks check.
struct FileRequest {
  MailboxPath path;
  int op = 0;
  // One digit per operation, with a '1' at index op: operation 2 gives "0010".
  std::string wanted = "0000";
};

// kAllow and kRefuse are final answers; only kCheck leads on to the rights records.
enum class FileStep { kAllow, kRefuse, kCheck };

// True when a file name has a ".." part: the central side might resolve it into a
// mailbox other than the one the rights were checked for.
bool LeavesItsMailbox(std::string_view fileName) {
  std::size_t start = 0;
  while (start <= fileName.size()) {
    std::size_t end = start;
    while (end < fileName.size() && fileName[end] != '\\' && fileName[end] != '/')
      end += static_cast<unsigned char>(fileName[end]) >= 0x81 ? 2 : 1;
    if (TrimBlanks(fileName.substr(start, std::min(end, fileName.size()) - start)) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The part common to both checks: the extended-right entry, the checked name, its
// mailbox and file name, the operation, and the public downloads. Sets message as it goes.
// secondName checks the new name of a rename, which must be allowed as well.
FileStep PrepareFileCheck(const protocol::RequestHead& head, std::span<const unsigned char> data,
                          const store::ExtRightList& extRights, std::string& message,
                          FileRequest* req, bool secondName = false) {
  message = FillNote(ReplyOf(Reply::kNoRightFileType).note, {text::kAnyFileOp});
  std::size_t position = 0;
  const auto entry = FindExtRight(extRights, TrimBlanks(protocol::FieldText(head.ServiceDomain)),
                                  TrimBlanks(protocol::FieldText(head.ServiceName)),
                                  TrimBlanks(protocol::FieldText(head.ServiceType)), &position);
  if (!entry) return FileStep::kAllow;

  // The checked name, bounded by the data that came.
  if (data.size() < static_cast<std::size_t>(protocol::kFtpHeaderLen)) return FileStep::kRefuse;
  const std::size_t len1 = data[0];
  const std::size_t len2 = data[1];
  const bool upload = TrimBlanks(protocol::FieldText(head.ServiceType)) == text::kUploadType;
  const bool second = upload || secondName;
  const std::size_t offset = protocol::kFtpHeaderLen + (second ? len1 : 0);
  const std::size_t length = second ? len2 : len1;
  if (offset + length > data.size()) return FileStep::kRefuse;
  std::string path;
  if (!protocol::DecodeFtpName(data.subspan(offset, length), path, nullptr) ||
      path.size() > kMaxPathBytes)
    return FileStep::kRefuse;
  if (!SplitMailboxPath(path, &req->path) || LeavesItsMailbox(req->path.fileName)) return FileStep::kRefuse;

  req->op = entry->FileOp - '0';
  if (req->op < 0 || req->op >= static_cast<int>(kFileOpCount)) return FileStep::kAllow;
  const std::string_view opName = text::kFileOpNames[req->op];
  message = FillNote(ReplyOf(Reply::kNoRightFileType).note, {opName});
  req->wanted[static_cast<std::size_t>(req->op)] = '1';

  if (req->op == 1 && IsPublicDownload(req->path.fileName)) return FileStep::kAllow;
  return FileStep::kCheck;
}

// Walks the file rights of one owner (group or operator code) in table order: the first
// record whose mailbox, file-name pattern and operations all pass allows. Otherwise
// message says whether any record covered the mailbox at all.
bool WalkFileRights(const store::FileRightTable& table, std::string_view owner,
                    const FileRequest& req, std::string& message) {
  // Collects the records of this owner only; how codes compare is left to CompareCode, not to a
  // plain text comparison.
  const auto records = table.FindAll([owner](const store::FTP_RIGHT_TABLE& r) {
    return CompareCode(store::FieldText(r.OwnerId), owner) == 0;
  });
  const std::string_view fileName = TrimBlanks(req.path.fileName);
  bool mailboxSeen = false;
  for (const auto& r : records) {
    const std::string_view mailbox = TrimBlanks(store::FieldText(r->MailBox));
    if (mailbox != text::kAllMailboxes && mailbox != req.path.mailbox) continue;
    // Noted before the pattern and operation tests, so that a mailbox without any record gets a
    // different refusal from a file that no record of the mailbox allows.
    mailboxSeen = true;
    if (!MatchFilePattern(TrimBlanks(store::FieldText(r->FileType)), fileName)) continue;
    std::string opsMessage;
    // A record that lacks the operation does not end the walk, since a later one may grant it. Its
    // text goes into opsMessage and is dropped, because the final message is chosen after the
    // loop.
    if (!CheckFileOps(store::FieldText(r->FileOps), req.wanted, opsMessage)) continue;
    return true;
  }
  if (!mailboxSeen) {
    message = FillNote(ReplyOf(Reply::kNoRightMailbox).note, {req.path.mailbox});
  } else {
    message = FillNote(ReplyOf(Reply::kNoRightFile).note,
                       {req.path.mailbox, ShortFileName(req.path.fileName),
                        text::kFileOpNames[req.op]});
  }
  return false;
}

}  // namespace

// A "%s" with no argument left is replaced by nothing, and surplus arguments are ignored: "%s: %s"
// with the single argument "A" gives "A: ". Any other '%' is copied as it stands.
std::string FillNote(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (arg != args.end()) out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// Digits are compared position by position: granted "1100" passes for wanted "0100", while "1000"
// fails at index 1 and the message names that operation. A granted mask shorter than the wanted
// one is refused with the general text, which also keeps the index inside granted.
bool CheckFileOps(std::string_view granted, std::string_view wanted, std::string& message) {
  message = ReplyOf(Reply::kNoRightOperator).note;
  if (granted.size() < wanted.size()) return false;
  const std::size_t n = wanted.size();
  for (std::size_t i = 0; i < n && i < kFileOpCount; ++i) {
    if (static_cast<unsigned char>(granted[i]) < static_cast<unsigned char>(wanted[i])) {
      message = FillNote(ReplyOf(Reply::kNoRightFileType).note, {text::kFileOpNames[i]});
      return false;
    }
  }
  return true;
}

namespace {

// A rename moves a file into its new name: that name is checked as the old one is.
bool IsRename(const protocol::RequestHead& head) {
  return TrimBlanks(protocol::FieldText(head.ServiceType)) == text::kRenameType;
}

bool CheckOperName(const Principal& who, const protocol::RequestHead& head, std::span<const unsigned char> data,
                   const RightsContext& ctx, std::string& message, bool secondName) {
  FileRequest req;
  switch (PrepareFileCheck(head, data, ctx.tables.extRights, message, &req, secondName)) {
    case FileStep::kAllow:
      return true;
    case FileStep::kRefuse:
      return false;
    case FileStep::kCheck:
      break;
  }
  const auto user = store::FindUser(ctx.tables.users, who.userCode);
  if (!user) return false;
  // The group's rights are the ceiling, the operator's own rights the grant.
  if (!WalkFileRights(ctx.tables.groupFileRights, store::FieldText(user->UserId), req, message))
    return false;
  return WalkFileRights(ctx.tables.userFileRights, who.userCode, req, message);
}

bool CheckGroupName(const Principal& who, const protocol::RequestHead& head, std::span<const unsigned char> data,
                    const RightsContext& ctx, std::string& message, bool secondName) {
  FileRequest req;
  switch (PrepareFileCheck(head, data, ctx.tables.extRights, message, &req, secondName)) {
    case FileStep::kAllow:
      return true;
    case FileStep::kRefuse:
      return false;
    case FileStep::kCheck:
      break;
  }
  if (!store::FindGroup(ctx.tables.groups, who.userCode)) return false;
  return WalkFileRights(ctx.tables.groupFileRights, who.userCode, req, message);
}

}  // namespace

bool CheckOperFtpRight(const Principal& who, const protocol::RequestHead& head,
                       std::span<const unsigned char> data, const RightsContext& ctx,
                       std::string& message) {
  return CheckOperName(who, head, data, ctx, message, false) &&
         (!IsRename(head) || CheckOperName(who, head, data, ctx, message, true));
}

bool CheckGroupFtpRight(const Principal& who, const protocol::RequestHead& head,
                        std::span<const unsigned char> data, const RightsContext& ctx,
                        std::string& message) {
  return CheckGroupName(who, head, data, ctx, message, false) &&
         (!IsRename(head) || CheckGroupName(who, head, data, ctx, message, true));
}

}  // namespace tevo::gateway::admin
