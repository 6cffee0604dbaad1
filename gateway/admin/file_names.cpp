#include "gateway/admin/file_names.h"

#include "gateway/admin/file_pattern.h"
#include "gateway/admin/rights_texts.h"
#include "platform/gbk.h"

namespace tevo::gateway::admin {
namespace {

constexpr std::size_t kShortMax = 15;
constexpr std::size_t kHeadBytes = 8;
constexpr std::size_t kTailBytes = 6;
constexpr std::string_view kEllipsis = "...";

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool SplitMailboxPath(std::string_view path, MailboxPath* out) {
  const std::size_t slash = platform::FindGbk(path, '\\');
  if (slash == std::string_view::npos || slash > kMailboxLen) return false;
  out->mailbox.assign(path.substr(0, slash));
  out->fileName.assign(path.substr(slash + 1));
  return true;
}

std::string ShortFileName(std::string_view name) {
  if (name.size() <= kShortMax) return std::string(name);
  // Walk the characters once: the head ends at the last character start at or before byte
  // 8 (7 when a double-byte character sits on bytes 7 and 8), the tail starts at the first
  // character start at most 6 bytes from the end.
  std::size_t head = 0;
  std::size_t tail = name.size();
  bool tailFound = false;
  for (std::size_t i = 0; i < name.size(); i += GbkCharLen(name, i)) {
    if (i <= kHeadBytes) head = i;
    if (!tailFound && name.size() - i <= kTailBytes) {
      tail = i;
      tailFound = true;
    }
  }
  std::string shown(name.substr(0, head));
  shown += kEllipsis;
  shown += name.substr(tail);
  return shown;
}

bool IsPublicDownload(std::string_view name) {
  if (name.size() < 2) return false;
  const char first[2] = {UpperAscii(name[0]), UpperAscii(name[1])};
  const std::string_view start(first, 2);
  for (std::string_view prefix : text::kPublicPrefixes) {
    if (start == prefix) return true;
  }
  return false;
}

}  // namespace tevo::gateway::admin
