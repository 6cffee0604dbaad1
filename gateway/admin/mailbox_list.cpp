/*
 * Serves the mailbox names of a profile file as a body of fixed eight-byte entries. The principal
 * is checked before the path is built, so a refused caller causes no file read. The count is read
 * and bounded first, and then the numbered keys are read one by one in order.
 */
#include "gateway/admin/mailbox_list.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "gateway/admin/gate_info_texts.h"
#include "platform/gbk.h"
#include "platform/logsink.h"
#include "platform/profile.h"

namespace tevo::gateway::admin {
namespace {

// The name's bytes up to 8, cut so that no double-byte character is split, NUL-padded.
std::array<unsigned char, kMailboxNameLen> Entry(std::string_view name) {
  std::array<unsigned char, kMailboxNameLen> e{};
  // Seven single-byte characters followed by a double-byte one stop at n = 7, because 7 + 2
  // exceeds 8, and the last byte stays NUL. The second test drops a lead byte that ends the name
  // without its partner.
  std::size_t n = 0;
  while (n < name.size()) {
    const std::size_t step =
        platform::IsGbkLeadByte(static_cast<unsigned char>(name[n])) ? 2 : 1;
    if (n + step > kMailboxNameLen || n + step > name.size()) break;
    n += step;
  }
  std::copy_n(name.begin(), n, e.begin());
  return e;
}

}  // namespace

std::string MailboxFilePath(std::string_view gatePath) {
  const std::string base(gatePath);
  // The first call only measures; the second may write size() + 1 bytes because the string has
  // room for its terminating NUL.
  const int len = std::snprintf(nullptr, 0, text::kMailboxFileFormat, base.c_str());
  std::string path(static_cast<std::size_t>(len), '\0');
  std::snprintf(path.data(), path.size() + 1, text::kMailboxFileFormat, base.c_str());
  return path;
}

std::vector<unsigned char> MailboxListBody(const std::string& mailboxFile) {
  int count = platform::profile::GetPrivateProfileInt(text::kMailboxSection,
                                                      text::kMailboxCountKey, 0,
                                                      mailboxFile.c_str());
  if (count < 0) count = 0;
  if (count > kMailboxListMax) {
    platform::LogText(text::kLogMailboxCountCut, count, mailboxFile.c_str(), kMailboxListMax,
                      kMailboxListMax);
    count = kMailboxListMax;
  }
  std::vector<unsigned char> body;
  body.reserve(static_cast<std::size_t>(count) * kMailboxNameLen);
  for (int i = 1; i <= count; ++i) {
    const auto name =
        platform::profile::ReadString(mailboxFile, text::kMailboxSection, std::to_string(i));
    if (!name) {
      // A gap still takes its eight bytes, so key i stays at offset (i - 1) * 8.
      body.insert(body.end(), kMailboxNameLen, ' ');
      continue;
    }
    const auto e = Entry(*name);
    body.insert(body.end(), e.begin(), e.end());
  }
  return body;
}

ServiceReply MailboxList(const Principal& who, const protocol::RequestHead& /*head*/,
                         std::span<const unsigned char> /*body*/, std::string_view gatePath) {
  if (who.kind != UserKind::kGroupLeader) return RefusedReply(protocol::Reply::kLeaderOnly);
  return ListReply(MailboxListBody(MailboxFilePath(gatePath)));
}

}  // namespace tevo::gateway::admin
