/*
 * Checks that a PIN file written for one PIN is accepted under that PIN and refused under others,
 * and that a missing or damaged file gets a result of its own. The tests go through a real file,
 * made by WritePinFile or put in place byte by byte with WriteRaw, and then look at the code
 * CheckPin returns. PINs are brought to eight characters both when writing and when checking, so
 * padding and cutting are covered as well.
 */
#include "gateway/security/pin_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::gateway::security {
namespace {

namespace fs = std::filesystem;

class PinFileTest : public ::testing::Test {
 protected:
  // The code under test takes the Windows form of the path. NativePath maps it below the temporary
  // prefix for direct file access.
  std::string Path() const { return PinFilePath("c:\\Tevo2000\\"); }
  fs::path Native() const { return platform::NativePath(Path()); }

  void WriteRaw(const std::string& bytes) {
    fs::create_directories(Native().parent_path());
    std::ofstream(Native(), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadRaw() { return tevo::testing::ReadAll(Native()); }

  tevo::testing::TempPrefix prefix_;
};

TEST_F(PinFileTest, ChecksUnderItsPinOnly) {
  ASSERT_EQ(WritePinFile(Path(), "12345678"), 1);
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "Tevo2000" / "Data" / "GatePin.dat"));
  EXPECT_EQ(CheckPin(Path(), "12345678"), kPinOk);
  EXPECT_EQ(CheckPin(Path(), "12345679"), kPinWrong);
  // Padding makes this "1234567 ", which differs from the stored PIN in the eighth place.
  EXPECT_EQ(CheckPin(Path(), "1234567"), kPinWrong);
  EXPECT_EQ(CheckPin(Path(), ""), kPinWrong);
}

TEST_F(PinFileTest, ShortPinIsPaddedWithSpacesLikeTheStartParameter) {
  ASSERT_EQ(WritePinFile(Path(), "ab"), 1);
  EXPECT_EQ(CheckPin(Path(), "ab      "), kPinOk);
  EXPECT_EQ(CheckPin(Path(), "ab"), kPinOk);
  EXPECT_EQ(CheckPin(Path(), "AB"), kPinWrong);
  EXPECT_EQ(MakeRunningPin("123456789"), "12345678");
  EXPECT_EQ(MakeRunningPin("x"), "x       ");
}

TEST_F(PinFileTest, FilesOfTwoPinsDiffer) {
  std::string a = MakePinFileBytes("11111111");
  std::string b = MakePinFileBytes("22222222");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find("TEVO PIN CHECK"), std::string::npos);  // never the check text in the clear
}

TEST_F(PinFileTest, MissingFileIsNotInitialised) {
  EXPECT_EQ(CheckPin(Path(), "12345678"), kPinFileMissing);
}

TEST_F(PinFileTest, DamagedOrForeignFiles) {
  ASSERT_EQ(WritePinFile(Path(), "12345678"), 1);
  const std::string good = ReadRaw();
  // With at least 14 bytes the cut to 10 really shortens the file, and the file less one byte
  // still has 13 or more, above the limit for kPinFileDamaged.
  ASSERT_GE(good.size(), 14u);
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);

  // Length alone separates the two results: up to 9 bytes the file counts as damaged, from 10
  // bytes on a content that does not check gives kPinWrong. A caller therefore cannot tell a
  // flipped bit from a mistyped PIN.
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"empty", "", kPinFileDamaged},
      {"7 bytes", good.substr(0, 7), kPinFileDamaged},
      {"8 bytes", good.substr(0, 8), kPinFileDamaged},
      {"9 bytes", good.substr(0, 9), kPinFileDamaged},
      {"cut to 10 bytes", good.substr(0, 10), kPinWrong},
      {"cut by one byte", good.substr(0, good.size() - 1), kPinWrong},
      {"one bit flipped", flipped, kPinWrong},
      {"plain check text", "TEVO PIN CHECK", kPinWrong},
      {"junk of 50 bytes", std::string(50, '\x5a'), kPinWrong},
      {"good file with bytes after it", good + std::string(40, '\0'), kPinWrong},
  };
  for (const Case& c : cases) {
    WriteRaw(c.bytes);
    EXPECT_EQ(CheckPin(Path(), "12345678"), c.want) << c.name;
  }
  // A good file written again checks once more: the writer replaces what is there.
  ASSERT_EQ(WritePinFile(Path(), "12345678"), 1);
  EXPECT_EQ(CheckPin(Path(), "12345678"), kPinOk);
}

TEST_F(PinFileTest, WriterLeavesNoTemporaryFiles) {
  ASSERT_EQ(WritePinFile(Path(), "12345678"), 1);
  ASSERT_EQ(WritePinFile(Path(), "87654321"), 1);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(Native().parent_path())) {
    (void)e;
    ++entries;
  }
  // The second write replaced the first file, so GatePin.dat is the single entry and a leftover
  // temporary file would make the count 2.
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(CheckPin(Path(), "87654321"), kPinOk);
  EXPECT_EQ(CheckPin(Path(), "12345678"), kPinWrong);
}

}  // namespace
}  // namespace tevo::gateway::security
