#include "manager/tarnel/qt_text.h"

#include "platform/gbk.h"

namespace tevo::manager {

QString ToQ(std::string_view gbk) {
  std::u16string utf16;
  if (!platform::GbkToUtf16(gbk, utf16)) {
    // Damaged text: show what decodes byte by byte, the rest as replacement characters.
    QString out;
    for (unsigned char c : gbk) out += c < 0x80 ? QChar(c) : QChar(0xFFFD);
    return out;
  }
  return QString::fromStdU16String(utf16);
}

std::string ToGbk(const QString& text) {
  std::string out;
  for (QChar ch : text) {
    std::string piece;
    const char16_t unit = ch.unicode();
    if (!platform::Utf16ToGbk(std::u16string_view(&unit, 1), piece)) piece = "?";
    out += piece;
  }
  return out;
}

std::string FillText(const char* format, std::string_view arg) {
  std::string out(format);
  if (const std::size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

std::string Trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

std::string LeftIn(std::string_view s, std::size_t n) {
  std::string out(s);
  if (out.size() < n) out.resize(n, ' ');
  return out;
}

}  // namespace tevo::manager
