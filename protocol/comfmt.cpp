#include "protocol/comfmt.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace tevo::protocol {
namespace {

using Byte = unsigned char;

constexpr std::size_t RoundUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal value of a text field read the C way (atoi): leading blanks, an optional
// sign, then digits up to the first non-digit or the end of the field. No digits gives 0;
// a value beyond the 32-bit range is held at its limit.
std::int32_t ParseInteger(const char* text, std::size_t width) {
  std::size_t i = 0;
  while (i < width && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < width && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < width && IsDigit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The decimal value with fraction of a text field (atof restricted to plain decimals):
// leading blanks, an optional sign, digits, an optional '.' and more digits; parsing stops
// at the first other character. No digits gives 0.
double ParseDecimal(const char* text, std::size_t width) {
  std::size_t i = 0;
  while (i < width && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < width && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Digits gather in a long double, exact for the widths money fields have.
  long double value = 0;
  int fraction = 0;
  bool digits = false;
  for (; i < width && IsDigit(text[i]); ++i, digits = true) value = value * 10 + (text[i] - '0');
  if (i < width && text[i] == '.') {
    for (++i; i < width && IsDigit(text[i]); ++i, ++fraction, digits = true) {
      value = value * 10 + (text[i] - '0');
    }
  }
  if (!digits) return 0;
  for (; fraction > 0; --fraction) value /= 10;
  return static_cast<double>(negative ? -value : value);
}

// Writes text into a wire field of exactly width bytes: its first width characters, and
// blanks after a text that is shorter. Nothing is written beyond the field.
void PutField(Byte* field, std::size_t width, const std::string& text) {
  const std::size_t n = std::min(width, text.size());
  std::memcpy(field, text.data(), n);
  std::memset(field + n, ' ', width - n);
}

// "%0*d": right-justified in width characters with leading '0'.
std::string FormatInteger(long value, std::size_t width) {
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%0*ld",
                              static_cast<int>(std::min<std::size_t>(width, 24)), value);
  std::string text(buffer, static_cast<std::size_t>(std::max(n, 0)));
  // Widths beyond the buffer get their leading zeros here (after any sign).
  if (text.size() < width) {
    const std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    text.insert(at, width - text.size(), '0');
  }
  return text;
}

// The amount times 100 as 16 digits with leading zeros and no fraction ("%016.0f").
std::string FormatMoney(double value) {
  const double cents = value * 100;
  const int n = std::snprintf(nullptr, 0, "%016.0f", cents);
  if (n <= 0) return std::string();
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%016.0f", cents);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

template <typename T>
T Load(const Byte* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void Store(Byte* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

int Convert(void* destination, const void* source, const struct_comfmt* table) {
  if (destination == nullptr || source == nullptr || table == nullptr) return 1;
  Byte* const out = static_cast<Byte*>(destination);
  const Byte* const in = static_cast<const Byte*>(source);
  std::size_t s = 0;
  std::size_t d = 0;
  for (const struct_comfmt* field = table; field->width != 0; ++field) {
    const std::size_t w = field->width;
    const char* text = reinterpret_cast<const char*>(in + s);
    const char from = field->source;
    const char to = field->target;
    if (from == 'A') {
      switch (to) {
        case 'A':
          std::memcpy(out + d, in + s, w);
          d += w;
          break;
        case 'C':
          std::memcpy(out + d, in + s, w);
          out[d + w] = 0;
          d += w + 1;
          break;
        case 'S':
          d = RoundUp(d, 2);
          Store(out + d, static_cast<std::int16_t>(ParseInteger(text, w)));
          d += 2;
          break;
        case 'L':
          d = RoundUp(d, 4);
          Store(out + d, ParseInteger(text, w));
          d += 4;
          break;
        case 'N': {
          // A field narrower than 4 bytes supplies the high-order bytes only.
          Byte raw[4] = {};
          std::memcpy(raw, in + s, std::min<std::size_t>(w, 4));
          d = RoundUp(d, 4);
          Store(out + d, static_cast<std::int32_t>(ntohl(Load<std::uint32_t>(raw))));
          d += 4;
          break;
        }
        case 'M':
          d = RoundUp(d, 8);
          Store(out + d, ParseDecimal(text, w) * 0.01);
          d += 8;
          break;
        default:
          break;
      }
      s += w;
      continue;
    }
    if (from == 'L' && to == 'A') {
      s = RoundUp(s, 4);
      PutField(out + d, w, FormatInteger(Load<std::int32_t>(in + s), w));
      d += w;
      s += 4;
    } else if (from == 'L' && to == 'B') {
      s = RoundUp(s, 4);
      const std::size_t n = std::min<std::size_t>(w, 4);
      std::memcpy(out + d, in + s, n);
      std::memset(out + d + n, 0, w - n);
      d += w;
      s += 4;
    } else if (from == 'S' && to == 'A') {
      s = RoundUp(s, 2);
      PutField(out + d, w, FormatInteger(Load<std::int16_t>(in + s), w));
      d += w;
      s += 2;
    } else if (from == 'M' && to == 'A') {
      s = RoundUp(s, 8);
      PutField(out + d, w, FormatMoney(Load<double>(in + s)));
      d += w;
      s += 8;
    } else if (from == 'C' && to == 'A') {
      // The string ends at its terminator or at the field width, whichever comes first.
      const std::size_t length = strnlen(text, w);
      std::memcpy(out + d, in + s, length);
      std::memset(out + d + length, ' ', w - length);
      d += w;
      s += (w == 1) ? 1 : w + 1;
    } else {
      s += w;
    }
  }
  return 1;
}

}  // namespace tevo::protocol
