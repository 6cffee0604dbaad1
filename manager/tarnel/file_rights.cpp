/*
 * Lists and edits a group's extended file rights over the manager's session, and keeps a local
 * file of mailbox numbers. FileRightRecord and ParseFileRights are the two directions of the same
 * fixed-width record, so a change of widths must be made in both. Requests and replies pass
 * through the session's shared m_OutBuf and m_InBuf, so a reply has to be taken out before the
 * next request is sent. RebuildMailBoxList writes the mailbox file that ReadMailBoxList later
 * reads.
 */
#include "manager/tarnel/file_rights.h"

#include <algorithm>
#include <cstring>

#include "manager/tarnel/qt_text.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::manager {
namespace {

constexpr std::size_t kMaxMailBoxes = 500;
constexpr int kMailAreas[] = {0, 1, 3};

// Gives exactly width bytes: longer text is cut, shorter text is filled with spaces, so the fields
// after it keep their offsets.
std::string Fixed(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

std::string MailBoxFile(const client::ShareClass& s) { return s.m_strHomePath + "\\data\\mailbox.dat"; }

}  // namespace

std::string FileRightRecord(const std::string& group, const FileRight& r) {
  std::string ops;
  for (bool on : r.ops) ops += on ? '1' : '0';
  return Fixed(group, 8) + Fixed(r.mailBox, 8) + Fixed(r.fileType, 50) + ops;
}

std::vector<FileRight> ParseFileRights(std::string_view data) {
  std::vector<FileRight> rights;
  // A tail shorter than a whole record is ignored: 150 bytes give two rights and leave 10 bytes
  // unread.
  for (std::size_t at = 0; at + kFileRightLen <= data.size(); at += kFileRightLen) {
    const std::string_view rec = data.substr(at, kFileRightLen);
    FileRight r;
    // The first 8 bytes, the owner, are skipped because the caller already knows the group.
    r.mailBox = Trimmed(rec.substr(8, 8));
    r.fileType = Trimmed(rec.substr(16, 50));
    // The flags start at 8 + 8 + 50 = 66. A byte other than '1' reads as not allowed.
    for (std::size_t i = 0; i < 4; ++i) r.ops[i] = rec[66 + i] == '1';
    rights.push_back(std::move(r));
  }
  return rights;
}

bool GroupFileRights(client::ShareClass& s, const std::string& group, std::vector<FileRight>& out, std::string& error) {
  client::TevoGroupRequest request{};
  // One byte less than the field is copied, so the zeroed request keeps its terminator.
  const std::size_t n = std::min(group.size(), sizeof request.GroupId - 1);
  std::memcpy(request.GroupId, group.data(), n);
  if (s.DoGroupRequest("09", &request) != 1) {
    s.SC_GetLastError(&error);
    return false;
  }
  const unsigned char* in = s.m_InBuf.Data();
  const int size = s.m_InBuf.Size();
  // A successful request whose reply is too short to hold the heads counts as a group without
  // rights, not as a failure.
  if (in == nullptr || size < protocol::TXB_LEN + protocol::MSGHEAD_LEN) {
    out.clear();
    return true;
  }
  // The 2 bytes skipped are the message type code that stands between the packet header and the
  // reply head.
  const protocol::ReplyHead head = protocol::UnpackReplyHead(in + protocol::TXB_LEN + 2);
  const int held = static_cast<int>(protocol::DecodePacketHeader(in).PkgSize) - protocol::MSGHEAD_LEN;
  const int declared = protocol::DataSizeOf(head.DataSize);
  // The smallest of three lengths wins, so parsing stays inside what really arrived. If the head
  // declares 210 bytes, the packet holds 140 and the buffer has room for 300, then 140 bytes are
  // parsed, giving two rights. A negative result becomes 0.
  const int length = std::max(0, std::min({declared, held, size - protocol::TXB_LEN - protocol::MSGHEAD_LEN}));
  out = ParseFileRights(std::string_view(reinterpret_cast<const char*>(in + protocol::TXB_LEN + protocol::MSGHEAD_LEN),
                                         static_cast<std::size_t>(length)));
  return true;
}

bool FileRightRequest(client::ShareClass& s, const char* serviceType, const std::string& body, std::string& error) {
  protocol::RequestHead head{};
  protocol::SetField(head.ServiceDomain, protocol::service::kGateManager);
  protocol::SetField(head.ServiceName, protocol::service::kGroupManager);
  protocol::SetField(head.ServiceType, serviceType);
  protocol::SetField(head.UserId, s.m_strUserId);
  protocol::SetField(head.OperatorId, s.m_strLoginName);
  protocol::SetDataSize(head.DataSize, static_cast<int>(body.size()));
  head.SigFlag = '0';
  // The packet size counts the message head and the body but not the packet header, which is why
  // TXB_LEN is added separately for the buffer.
  const int payload = protocol::MSGHEAD_LEN + static_cast<int>(body.size());
  if (s.m_OutBuf.SetSize(protocol::TXB_LEN + payload) != 1) return false;
  unsigned char* out = s.m_OutBuf.Data();
  protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(payload)), out);
  std::memcpy(out + protocol::TXB_LEN, protocol::msgtype::kLocalRequest.code, 2);
  protocol::PackRequestHead(head, out + protocol::TXB_LEN + 2);
  std::memcpy(out + protocol::TXB_LEN + protocol::MSGHEAD_LEN, body.data(), body.size());
  if (s.Send(1) != 1 || s.Receive(nullptr, 600) != 1) {
    s.SC_GetLastError(&error);
    return false;
  }
  const unsigned char* in = s.m_InBuf.Data();
  if (in == nullptr || s.m_InBuf.Size() < protocol::TXB_LEN + protocol::MSGHEAD_LEN) {
    s.SC_GetLastError(&error);
    return false;
  }
  const protocol::ReplyHead reply = protocol::UnpackReplyHead(in + protocol::TXB_LEN + 2);
  // The code is stored in the session before it is judged, so it can be read there after a refusal
  // too.
  s.m_strResultCode = std::string(protocol::FieldText(reply.RETCODE));
  if (s.m_strResultCode == "0000") return true;
  error = Trimmed(protocol::FieldText(reply.Note));
  return false;
}

std::vector<std::string> RebuildMailBoxList(client::ShareClass& s) {
  std::vector<std::string> numbers;
  for (int area : kMailAreas) {
    if (s.GetMailBox(area) != 1) continue;
    // Areas 0, 1 and 3 are held in lists 0, 1 and 2 of the session.
    const int list = area == 0 ? 0 : area == 1 ? 1 : 2;
    for (int at = 0; at + 9 <= client::kMailBoxListLen && numbers.size() < kMaxMailBoxes; at += 9) {
      // A slot is 9 bytes wide and a number may fill it without a terminator, so the length is
      // bounded. An empty slot ends the list.
      const std::string number(s.m_MailBox[list] + at, strnlen(s.m_MailBox[list] + at, 9));
      if (number.empty()) break;
      if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    }
  }
  std::string text = "[MailBox]\r\nNumber=" + std::to_string(numbers.size()) + "\r\n";
  // Keys count from 1 while the vector counts from 0: two numbers give "Number=2" with the keys 1
  // and 2, as ReadMailBoxList expects.
  for (std::size_t i = 0; i < numbers.size(); ++i) text += std::to_string(i + 1) + "=" + numbers[i] + "\r\n";
  const std::filesystem::path path = platform::NativePath(MailBoxFile(s));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string error;
  platform::fileutil::ReplaceFile(path, text, &error);  // whole file, replaced at once
  return numbers;
}

std::vector<std::string> ReadMailBoxList(const client::ShareClass& s) {
  const std::string file = MailBoxFile(s);
  const int n = platform::profile::GetPrivateProfileInt("MailBox", "Number", 0, file.c_str());
  std::vector<std::string> numbers;
  // The limit also holds for the count found in the file. A missing file gives 0 and so an empty
  // list.
  for (int i = 1; i <= n && i <= static_cast<int>(kMaxMailBoxes); ++i) {
    char buf[16] = {};
    platform::profile::GetPrivateProfileString("MailBox", std::to_string(i).c_str(), "", buf, sizeof buf, file.c_str());
    if (buf[0] != '\0') numbers.push_back(buf);
  }
  return numbers;
}

}  // namespace tevo::manager
