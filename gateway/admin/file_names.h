#pragma once
// File names as the file-right checks see them (GBK text): the mailbox\file split of a
// requested path, the short display form for refusal notes, and the public downloads.

#include <string>
#include <string_view>

namespace tevo::gateway::admin {

inline constexpr std::size_t kMailboxLen = 8;

// A requested path split at its first backslash (a 0x5C trail byte of a double-byte
// character is not one): the mailbox before it, the file name, further backslashes
// included, after it.
struct MailboxPath {
  std::string mailbox;
  std::string fileName;
};

// True with *out filled when the path has a backslash and a mailbox part of at most
// kMailboxLen bytes; false otherwise (such a path names no mailbox the rights can hold).
bool SplitMailboxPath(std::string_view path, MailboxPath* out);

// The display form of a file name: whole up to 15 bytes; else its first 8 bytes (7 when
// the 8th would split a double-byte character), "...", and its longest tail of at most 6
// bytes that starts on a character boundary.
std::string ShortFileName(std::string_view name);

// True when the name's first two characters, upper-cased, are "TZ" or "LS".
bool IsPublicDownload(std::string_view name);

}  // namespace tevo::gateway::admin
