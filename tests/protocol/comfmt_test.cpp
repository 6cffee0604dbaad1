/*
 * Checks Convert(), which walks a table of fields and turns one byte image into another, by
 * comparing its output with images built by hand. A case holds a table, an input and the expected
 * bytes; the loop in FieldRules adds the closing zero-width entry, runs the converter into a
 * pre-filled buffer and compares both the record and the bytes behind it. The other tests cover
 * calls with nothing to convert and a record that goes from wire form into a C++ structure and
 * back to the same bytes.
 */
#include "protocol/comfmt.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tevo::protocol {
namespace {

using Bytes = std::vector<unsigned char>;

// The value is neither zero, a blank nor a digit, so a converter that cleared or filled alignment
// gaps would show up as a difference.
constexpr unsigned char kUntouched = 0xAA;  // pre-fill of every output buffer
constexpr std::size_t kGuard = 16;          // bytes after the expected output that must stay

// Builds a byte image by hand: text, untouched gaps and machine numbers.
class Image {
 public:
  // Adds the characters alone, with no terminator; a case that expects one says so with Byte(0).
  Image& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // In an expected image a gap is padding the converter must step over without writing. In an
  // input image it is padding the converter must step over without reading it as data.
  Image& Gap(std::size_t n) {
    bytes_.insert(bytes_.end(), n, kUntouched);
    return *this;
  }
  Image& Byte(unsigned char b) {
    bytes_.push_back(b);
    return *this;
  }
  // Stores the value in the byte order of the machine and does not align it. A case has to place
  // the padding itself, as in Text("X").Gap(3).Num<std::int32_t>(42), which puts the integer at
  // offset 4.
  template <typename T>
  Image& Num(T value) {
    unsigned char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes_.insert(bytes_.end(), raw, raw + sizeof value);
    return *this;
  }
  // Returns a copy, which lets a case build its bytes from a temporary Image: the temporary is
  // gone at the end of the expression, the copy stays.
  Bytes Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Fills just the three members these tests vary and sets the others to zero. F(0, 0, 0) therefore
// gives the entry that ends a table.
struct_comfmt F(std::uint32_t width, char source, char target) {
  return struct_comfmt{width, 0, source, target, {0, 0}};
}

struct Case {
  const char* name;
  std::vector<struct_comfmt> table;  // without its terminator
  Bytes input;
  Bytes expected;  // kUntouched where the converter must not write
};

// The 'A' side of a field is packed text of exactly the given width. The other side follows
// structure layout: 'L' and 'N' start at a multiple of 4, 'S' at a multiple of 2 and 'M' at a
// multiple of 8, whether it is written or read. A 'C' string of width n takes n + 1 bytes there,
// except that width 1 takes a single byte. So F(1, 'A', 'A') followed by F(16, 'A', 'M') puts the
// double at offset 8, after seven untouched bytes.
std::vector<Case> Cases() {
  // Some expected values come from arithmetic. 70000 as int16 is 70000 - 65536 = 4464, while an
  // 'L' value too large for 32 bits stops at 2147483647. Money text counts hundredths, so 1234
  // reads as 12.34. Printed money is first made 16 digits long and then fitted to the field:
  // 98765.43 becomes 0000000009876543, of which a field of 14 keeps 00000000098765, and a field of
  // 18 adds two blanks.
  return {
      {"text to string gets a terminator",
       {F(8, 'A', 'C'), F(3, 'A', 'C')},
       Image().Text("OP1     ABC").Get(),
       Image().Text("OP1     ").Byte(0).Text("ABC").Byte(0).Get()},
      {"one raw character stays one byte",
       {F(1, 'A', 'A'), F(2, 'A', 'C')},
       Image().Text("Y01").Get(),
       Image().Text("Y01").Byte(0).Get()},
      {"int32 aligned to 4 after one byte",
       {F(1, 'A', 'A'), F(9, 'A', 'L')},
       Image().Text("X000000042").Get(),
       Image().Text("X").Gap(3).Num<std::int32_t>(42).Get()},
      {"int16 aligned to 2 after one byte",
       {F(1, 'A', 'A'), F(4, 'A', 'S'), F(1, 'A', 'A')},
       Image().Text("X0300Z").Get(),
       Image().Text("X").Gap(1).Num<std::int16_t>(300).Text("Z").Get()},
      {"int16 keeps the low 16 bits",
       {F(9, 'A', 'S')},
       Image().Text("000070000").Get(),
       Image().Num<std::int16_t>(4464).Get()},
      {"network-order integer",
       {F(1, 'A', 'A'), F(4, 'A', 'N')},
       Image().Text("Z").Byte(0x00).Byte(0x01).Byte(0x02).Byte(0x03).Get(),
       Image().Text("Z").Gap(3).Num<std::int32_t>(0x010203).Get()},
      {"money aligned to 8, in hundredths",
       {F(1, 'A', 'A'), F(16, 'A', 'M')},
       Image().Text("M0000000000001234").Get(),
       Image().Text("M").Gap(7).Num<double>(1234 * 0.01).Get()},
      {"money with a fraction",
       {F(8, 'A', 'M')},
       Image().Text("  150.5x").Get(),
       Image().Num<double>(150.5 * 0.01).Get()},
      {"text that is not a number reads 0",
       {F(9, 'A', 'L'), F(4, 'A', 'S'), F(6, 'A', 'M')},
       Image().Text("abcdefghi    ------").Get(),
       Image().Num<std::int32_t>(0).Num<std::int16_t>(0).Gap(2).Num<double>(0.0).Get()},
      {"number ends at the first non-digit",
       {F(9, 'A', 'L'), F(5, 'A', 'L')},
       Image().Text("12ab34567  -7 ").Get(),
       Image().Num<std::int32_t>(12).Num<std::int32_t>(-7).Get()},
      {"digits do not run past the field",
       {F(3, 'A', 'L'), F(3, 'A', 'A')},
       Image().Text("123456").Get(),
       Image().Num<std::int32_t>(123).Text("456").Get()},
      {"number field of 120 characters",
       {F(120, 'A', 'L')},
       Image().Text(std::string(118, '0') + "42").Get(),
       Image().Num<std::int32_t>(42).Get()},
      {"value beyond 32 bits held at the limit",
       {F(12, 'A', 'L')},
       Image().Text("999999999999").Get(),
       Image().Num<std::int32_t>(2147483647).Get()},
      {"int32 printed with leading zeros",
       {F(2, 'C', 'A'), F(9, 'L', 'A')},
       Image().Text("AB").Byte(0).Gap(1).Num<std::int32_t>(42).Get(),
       Image().Text("AB000000042").Get()},
      {"negative int32 keeps its sign",
       {F(4, 'L', 'A')},
       Image().Num<std::int32_t>(-5).Get(),
       Image().Text("-005").Get()},
      {"too wide a number keeps its first characters",
       {F(4, 'L', 'A')},
       Image().Num<std::int32_t>(123456).Get(),
       Image().Text("1234").Get()},
      {"int32 copied raw",
       {F(1, 'C', 'A'), F(4, 'L', 'B')},
       Image().Text("Q").Gap(3).Byte(0x00).Byte(0x00).Byte(0x01).Byte(0x02).Get(),
       Image().Text("Q").Byte(0x00).Byte(0x00).Byte(0x01).Byte(0x02).Get()},
      {"int16 printed, source aligned to 2",
       {F(1, 'C', 'A'), F(2, 'S', 'A')},
       Image().Text("K").Gap(1).Num<std::int16_t>(7).Get(),
       Image().Text("K07").Get()},
      {"money printed in hundredths, source aligned to 8",
       {F(1, 'C', 'A'), F(16, 'M', 'A')},
       Image().Text("M").Gap(7).Num<double>(12.34).Get(),
       Image().Text("M0000000000001234").Get()},
      {"money cut to its first characters",
       {F(14, 'M', 'A')},
       Image().Num<double>(98765.43).Get(),
       Image().Text("00000000098765").Get()},
      {"money of a field wider than its text is blank-padded",
       {F(18, 'M', 'A')},
       Image().Num<double>(1.0).Get(),
       Image().Text("0000000000000100  ").Get()},
      {"string shorter than the field is blank-padded",
       {F(8, 'C', 'A'), F(2, 'C', 'A')},
       Image().Text("abc").Byte(0).Text("xxxx").Byte(0).Text("01").Byte(0).Get(),
       Image().Text("abc     01").Get()},
      {"string as long as the field has no terminator on the wire",
       {F(8, 'C', 'A'), F(1, 'C', 'A')},
       Image().Text("ABCDEFGH").Byte(0).Text("Z").Get(),
       Image().Text("ABCDEFGHZ").Get()},
      {"string without terminator is read only to the width",
       {F(4, 'C', 'A'), F(2, 'C', 'A')},
       Image().Text("WXYZV").Text("01").Byte(0).Get(),
       Image().Text("WXYZ01").Get()},
      {"one-character string takes one byte, a zero becomes a blank",
       {F(1, 'C', 'A'), F(1, 'C', 'A'), F(2, 'C', 'A')},
       Image().Text("Y").Byte(0).Text("ok").Byte(0).Get(),
       Image().Text("Y ok").Get()},
      {"unknown pairs skip the source and write nothing",
       {F(3, 'A', 'X'), F(2, 'A', 'C'), F(5, 'C', 'C'), F(1, 'C', 'A')},
       Image().Text("abcde").Text("?????").Text("Q").Get(),
       Image().Text("de").Byte(0).Text("Q").Get()},
      {"zero width ends the table",
       {F(2, 'A', 'C'), F(0, 'A', 'C'), F(2, 'A', 'C')},
       Image().Text("abcd").Get(),
       Image().Text("ab").Byte(0).Get()},
  };
}

// Runs each case through the same three checks: the return value, the record itself and the guard
// bytes behind it. SCOPED_TRACE adds the case name to a failure message.
TEST(Convert, FieldRules) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<struct_comfmt> table = c.table;
    // The converter gets no count of fields, so the table must end with a zero width. The cases
    // leave the entry out, and it is added to a copy because the case is const.
    table.push_back(F(0, 0, 0));
    // The input is copied into a buffer just as long, so a read past it shows up under ASan.
    Bytes input = c.input;
    // Bytes the converter leaves alone keep the pre-fill and so compare equal to the gaps of the
    // expected image.
    Bytes output(c.expected.size() + kGuard, kUntouched);
    // The result is 1 for each case, also where a field pair is unknown or the table ends early.
    EXPECT_EQ(Convert(output.data(), input.data(), table.data()), 1);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<long>(c.expected.size())),
              c.expected);
    // Compared apart from the record, so that a terminator or number written too far is reported
    // as an overrun and not as a wrong field.
    EXPECT_EQ(Bytes(output.begin() + static_cast<long>(c.expected.size()), output.end()),
              Bytes(kGuard, kUntouched))
        << "written past the record";
  }
}

// A table without fields, a null table and a null source all return 1 and leave the output as it
// was. The null source is paired with an empty table here, so no field asks for its bytes.
TEST(Convert, EmptyTableAndNullArgumentsWriteNothing) {
  const struct_comfmt end[] = {F(0, 0, 0)};
  Bytes out(8, kUntouched);
  const char in[8] = "1234567";
  EXPECT_EQ(Convert(out.data(), in, end), 1);
  EXPECT_EQ(Convert(out.data(), in, nullptr), 1);
  EXPECT_EQ(Convert(out.data(), nullptr, end), 1);
  EXPECT_EQ(out, Bytes(8, kUntouched));
}

// Both directions use the same fourteen wire bytes, so comparing the result with them at the end
// proves that neither the padding of the structure nor the byte order leaks into the wire form.
TEST(Convert, WireRecordRoundTripsThroughItsStructure) {
  // The transfer block header: A1, A1, three big-endian integers in, raw integers out.
  const struct_comfmt in[] = {F(1, 'A', 'A'), F(1, 'A', 'A'), F(4, 'A', 'N'),
                              F(4, 'A', 'N'), F(4, 'A', 'N'), F(0, 0, 0)};
  // The pair 'L' to 'B' copies four bytes as they lie in memory, without changing their order. 'A'
  // to 'N' on the way in does convert, which makes the two tables unequal partners.
  const struct_comfmt out[] = {F(1, 'A', 'A'), F(1, 'A', 'A'), F(4, 'L', 'B'),
                               F(4, 'L', 'B'), F(4, 'L', 'B'), F(0, 0, 0)};
  // After the two letters come 0x00004000, 0xFFFFFFFE and 0x12345678, most significant byte first.
  const Bytes wire = Image()
                         .Text("RD")
                         .Byte(0)
                         .Byte(0)
                         .Byte(0x40)
                         .Byte(0)
                         .Byte(0xFF)
                         .Byte(0xFF)
                         .Byte(0xFF)
                         .Byte(0xFE)
                         .Byte(0x12)
                         .Byte(0x34)
                         .Byte(0x56)
                         .Byte(0x78)
                         .Get();
  // The two characters take offsets 0 and 1 and x starts at offset 4, which is where Convert
  // places a 4-byte field after two single bytes. Members added or reordered here must be matched
  // in both tables.
  struct {
    char a, b;
    std::int32_t x, y, z;
  } record{};
  Convert(&record, wire.data(), in);
  EXPECT_EQ(record.a, 'R');
  EXPECT_EQ(record.x, 16384);
  // 0xFFFFFFFE read as a signed 32-bit number is -2, so the top bit has to survive the conversion.
  EXPECT_EQ(record.y, -2);
  EXPECT_EQ(record.z, 0x12345678);
  // Outbound the caller puts the integers in network order first.
  record.x = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(record.x)));
  record.y = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(record.y)));
  record.z = static_cast<std::int32_t>(htonl(static_cast<std::uint32_t>(record.z)));
  Bytes back(wire.size(), 0);
  Convert(back.data(), &record, out);
  EXPECT_EQ(back, wire);
}

}  // namespace
}  // namespace tevo::protocol
