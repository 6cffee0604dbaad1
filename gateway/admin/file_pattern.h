#pragma once
// File-name patterns of the file rights: the rules of POSIX fnmatch(3) without flags
// ('*', '?', bracket expressions with '!' or '^' negation, ranges and [:class:], backslash
// escapes; case-sensitive; '/' and a leading '.' are ordinary characters), applied to GBK
// text character by character: a double-byte character is one character, and its trail
// byte (which may be 0x5C, '\', or a '[', ']', '*'... look-alike) never acts as syntax.

#include <cstddef>
#include <string_view>

namespace tevo::gateway::admin {

// True when name matches pattern. A malformed pattern (trailing backslash, unknown
// character class) matches nothing it could not match literally, as fnmatch does.
bool MatchFilePattern(std::string_view pattern, std::string_view name);

// Length in bytes of the character that starts at byte i of GBK text s: 2 for a lead
// byte 0x81..0xFE followed by a trail byte 0x40..0x7E or 0x80..0xFE, else 1.
std::size_t GbkCharLen(std::string_view s, std::size_t i);

}  // namespace tevo::gateway::admin
