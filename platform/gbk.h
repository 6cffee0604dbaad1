#pragma once
// The ANSI code page (936, GBK) conversions to and from UTF-16LE, and GBK to the
// terminal's character set for console output.

#include <string>
#include <string_view>

namespace tevo::platform {

// GBK bytes to UTF-16 code units. Returns false (out cleared) on bytes that are not GBK.
bool GbkToUtf16(std::string_view gbk, std::u16string& out);
// UTF-16 code units to GBK bytes. Returns false on a unit that GBK cannot represent.
bool Utf16ToGbk(std::u16string_view utf16, std::string& out);

// UTF-8 <-> GBK, for tools and the desktop program at their boundary. False on bad input.
bool Utf8ToGbk(std::string_view utf8, std::string& out);
bool GbkToUtf8(std::string_view gbk, std::string& out);

// GBK text converted to the character set of the current locale (LC_CTYPE) for printing
// to a terminal; bytes that do not convert are shown as '?'.
std::string GbkToConsole(std::string_view gbk);

// Text in the current locale's character set (a command-line argument) to GBK bytes.
// False when it does not convert.
bool ConsoleToGbk(std::string_view text, std::string& out);

// True when byte b starts a GBK double-byte character (0x81..0xFE).
constexpr bool IsGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Equal without regard to ASCII letter case; the bytes of double-byte characters compare
// exactly (a trail byte may look like a letter and is not folded).
bool EqualNoCaseGbk(std::string_view a, std::string_view b);

// Position of the ASCII byte c in s from start, skipping double-byte characters (whose
// trail byte may equal c), or npos.
std::size_t FindGbk(std::string_view s, char c, std::size_t start = 0);

}  // namespace tevo::platform
