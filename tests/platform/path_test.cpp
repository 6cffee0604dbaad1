/*
 * Checks how Windows-style and native path strings become paths under the machine prefix, with
 * names already on disk found regardless of ASCII case. Each test gets a temporary prefix whose C
 * drive holds Tevo2000/Log and one log file, so an expected path shows whether the spelling came
 * from the disk or from the caller. Some tests change TEVO_PREFIX, HOME or the current folder,
 * which belong to the whole process, and put them back at their end.
 */
#include "platform/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/platform/temp_prefix.h"

namespace tevo::platform {
namespace {

namespace fs = std::filesystem;

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(prefix_.driveC() / "Tevo2000" / "Log");
    std::ofstream(prefix_.driveC() / "Tevo2000" / "Log" / "Gate20261218.log") << "x";
  }
  fs::path C() const { return prefix_.driveC(); }

  testing::TempPrefix prefix_;
};

TEST_F(PathTest, MachinePrefixFollowsEnvironment) {
  // The prefix is taken from the environment at each call: the new value counts right after
  // setenv, with no restart or reset in between.
  EXPECT_EQ(MachinePrefix(), prefix_.path());
  const fs::path nested = prefix_.path() / "other" / "machine";
  ::setenv("TEVO_PREFIX", nested.c_str(), 1);
  EXPECT_EQ(MachinePrefix(), nested);
  EXPECT_TRUE(fs::is_directory(nested));  // created on first use
  ::setenv("TEVO_PREFIX", prefix_.path().c_str(), 1);
}

TEST_F(PathTest, MachinePrefixDefaultsToHomeForUsers) {
  if (geteuid() == 0) GTEST_SKIP() << "root uses /var/lib/tevo";
  const char* oldHome = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", prefix_.path().c_str(), 1);
  ::unsetenv("TEVO_PREFIX");
  EXPECT_EQ(MachinePrefix(), prefix_.path() / ".tevo");
  ::setenv("TEVO_PREFIX", prefix_.path().c_str(), 1);
  ::setenv("HOME", saved.c_str(), 1);
}

// Names found on disk take the spelling of the disk, the rest stay as typed. In
// "c:\\Tevo2000\\.\\Log\\..\\x" the dot is dropped and ".." takes Log away again, which leaves
// Tevo2000/x.
TEST_F(PathTest, WindowsFormsMapIntoTheDrive) {
  struct Case {
    const char* windows;
    fs::path expected;
  } cases[] = {
      {"c:\\tevogate.err", C() / "tevogate.err"},
      {"C:\\tevogate.err", C() / "tevogate.err"},
      {"c:/Tevo2000/Log", C() / "Tevo2000" / "Log"},
      {"c:\\\\Tevo2000//\\Log\\", C() / "Tevo2000" / "Log"},  // separators collapse
      {"C:\\tevo2000\\LOG\\gate20261218.LOG", C() / "Tevo2000" / "Log" / "Gate20261218.log"},
      {"c:\\TEVO2000\\log\\New\\File.txt", C() / "Tevo2000" / "Log" / "New" / "File.txt"},  // new parts as written
      {"c:\\Tevo2000\\.\\Log\\..\\x", C() / "Tevo2000" / "x"},
      {"c:\\..\\..\\x", C() / "x"},  // never above the drive
      {"d:\\data\\Serial.dat", prefix_.path() / "drive_d" / "data" / "Serial.dat"},
      {"c:", C()},
      {"\\Tevo2000\\log", C() / "Tevo2000" / "Log"},  // root of the current drive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativePath(c.windows), c.expected) << c.windows;
    EXPECT_EQ(NativePathString(c.windows), c.expected.string()) << c.windows;
  }
}

TEST_F(PathTest, ExactMatchWinsOverCaseInsensitiveOne) {
  fs::create_directories(C() / "log");
  fs::create_directories(C() / "Log");
  EXPECT_EQ(NativePath("c:\\log"), C() / "log");
  EXPECT_EQ(NativePath("c:\\Log"), C() / "Log");
  // Neither folder matches LOG exactly, and which one is met first depends on the order of the
  // directory, so both answers are accepted.
  const fs::path either = NativePath("c:\\LOG");
  EXPECT_TRUE(either == C() / "log" || either == C() / "Log") << either;
}

TEST_F(PathTest, RelativePathsUseTheCurrentFolder) {
  fs::create_directories(C() / "Tevo2000" / "Data");
  const fs::path oldCwd = fs::current_path();
  fs::current_path(C() / "Tevo2000");
  // Relative paths get the same case matching: data finds Data, while localpub does not exist and
  // stays as typed.
  EXPECT_EQ(NativePath("data\\Serial.dat"), C() / "Tevo2000" / "Data" / "Serial.dat");
  EXPECT_EQ(NativePath("localpub/cdip.conf"), C() / "Tevo2000" / "localpub" / "cdip.conf");
  EXPECT_EQ(NativePath("..\\TEVO2000\\LOG"), C() / "Tevo2000" / "Log");
  // Without this the following tests would start inside the folder of this one.
  fs::current_path(oldCwd);
}

TEST_F(PathTest, NativeAbsolutePathsMatchCaseToo) {
  const fs::path native = C() / "Tevo2000" / "Log";
  std::string upper = (C() / "TEVO2000" / "LOG").string();
  EXPECT_EQ(NativePath(upper), native);
  EXPECT_EQ(NativePath(native.string()), native);
}

TEST_F(PathTest, GbkTrailByte5cIsNoSeparator) {
  // "乗" is 0x81 0x5C in GBK: one component, not "\x81" and a separator.
  const std::string name = "\x81\x5c";
  EXPECT_EQ(NativePath("c:\\" + name + "\\x"), C() / name / "x");
  fs::create_directories(C() / (name + "Dir"));
  // Folding still works after a double-byte character: DIR finds Dir, and only the two bytes of
  // the character are left alone.
  EXPECT_EQ(NativePath("c:\\" + name + "DIR"), C() / (name + "Dir"));
}

TEST_F(PathTest, OnlyAsciiLettersFold) {
  // "丄" (0x81 0x41) and "乤" (0x81 0x61) differ only in a trail byte that looks like
  // 'A'/'a': they are different names.
  fs::create_directories(C() / "\x81\x41");
  // Only the 0x41 name exists. If trail bytes were folded, this lookup would return that folder
  // instead of the name as typed.
  EXPECT_EQ(NativePath("c:\\\x81\x61"), C() / "\x81\x61");
  EXPECT_EQ(NativePath("c:\\\x81\x41"), C() / "\x81\x41");
}

}  // namespace
}  // namespace tevo::platform
