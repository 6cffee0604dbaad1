/*
 * Converts text between GBK, UTF-8, UTF-16 and the console's character set with iconv, and offers
 * two byte-level helpers that respect GBK's two-byte characters. The conversions are strict,
 * failing on input that does not convert, except GbkToConsole, which puts '?' in its place. The
 * strict ones go through the free function Convert, which empties the output on failure. Each call
 * opens and closes its own descriptor, so calls share no conversion state.
 */
#include "platform/gbk.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace tevo::platform {
namespace {

// One conversion descriptor per call: iconv_t keeps shift state and is not thread-safe.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in whole. With replace, an input sequence that does not convert becomes '?'
  // (one GBK character at a time); otherwise the conversion fails.
  bool Convert(std::string_view in, std::string& out, bool replace, bool gbkInput) {
    out.clear();
    if (!ok()) return false;
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      std::size_t dstLeft = sizeof buf;
      // Advances src and srcLeft past what it consumed, so after a full buffer the next round
      // resumes where this one stopped.
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (!replace) return false;
      // EILSEQ or EINVAL (cut sequence): skip one character of input.
      std::size_t skip = 1;
      // A lead byte and its trail byte are skipped together, giving one '?' per character. A lead
      // byte cut off at the end of the input is skipped alone.
      if (gbkInput && srcLeft >= 2 && IsGbkLeadByte(static_cast<unsigned char>(*src))) skip = 2;
      src += skip;
      srcLeft -= skip;
      out.push_back('?');
      // Puts the descriptor back in its initial state before it continues behind the skipped
      // input.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      return replace;
    }
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return true;
  }

 private:
  iconv_t cd_;
};

bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  Iconv cd(to, from);
  if (!cd.Convert(in, out, false, false)) {
    // A strict conversion can stop after appending part of the text; callers must not see that
    // part.
    out.clear();
    return false;
  }
  return true;
}

}  // namespace

bool GbkToUtf16(std::string_view gbk, std::u16string& out) {
  out.clear();
  std::string bytes;
  // Naming the byte order keeps iconv from adding a byte order mark.
  if (!Convert("UTF-16LE", "GBK", gbk, bytes) || bytes.size() % 2 != 0) return false;
  out.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The unsigned casts prevent sign extension of bytes from 0x80 up. Bytes 2D 4E become 0x4E2D
    // on a host of either byte order.
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return true;
}

bool Utf16ToGbk(std::u16string_view utf16, std::string& out) {
  std::string bytes(utf16.size() * 2, '\0');
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    bytes[2 * i] = static_cast<char>(utf16[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
  }
  return Convert("GBK", "UTF-16LE", bytes, out);
}

bool Utf8ToGbk(std::string_view utf8, std::string& out) { return Convert("GBK", "UTF-8", utf8, out); }

bool GbkToUtf8(std::string_view gbk, std::string& out) { return Convert("UTF-8", "GBK", gbk, out); }

std::string GbkToConsole(std::string_view gbk) {
  std::string out;
  // CODESET follows the process locale, so the result depends on an earlier setlocale. If no
  // converter exists for it, the GBK bytes are returned unchanged.
  Iconv cd(nl_langinfo(CODESET), "GBK");
  if (!cd.ok()) return std::string(gbk);
  cd.Convert(gbk, out, true, true);
  return out;
}

// Ignores case for ASCII letters only. Trail bytes can have the values of letters, so two-byte
// characters must match exactly: 81 41 and 81 61 are different characters, not two cases of one.
bool EqualNoCaseGbk(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Finds c only where a character begins. In the bytes 81 5C 5C, a search for the backslash (5C)
// from 0 returns 2, because the first 5C is a trail byte. start must itself be a character
// boundary; at or past the end the result is npos.
std::size_t FindGbk(std::string_view s, char c, std::size_t start) {
  for (std::size_t i = start; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (IsGbkLeadByte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return std::string_view::npos;
}

bool ConsoleToGbk(std::string_view text, std::string& out) {
  return Convert("GBK", nl_langinfo(CODESET), text, out);
}

}  // namespace tevo::platform
