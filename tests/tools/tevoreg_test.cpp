// Runs the real tevoreg program against a temporary machine prefix.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

namespace tevo::tools {
namespace {

namespace reg = platform::registry;

using Result = testing::ProgramResult;

// Runs tevoreg with args, feeding input on standard input; killed after 30 s.
Result RunTevoreg(const std::vector<std::string>& args, const std::string& input = "") {
  // The locale is set here because tevoreg converts its arguments and output through it; the UTF-8
  // bytes compared in ExportImportAndGbkText would otherwise depend on the caller's environment.
  return testing::RunProgram(std::string(TEVO_BIN_DIR) + "/tevoreg", args, input, std::chrono::seconds(30),
                             {{"LC_ALL", "C.UTF-8"}});
}

// GoogleTest builds a new fixture for each test, so each starts with its own prefix_. The tevoreg
// child and the reg:: calls made in this process work on the same registry, which lets a test
// write through one and check through the other.
class TevoregTest : public ::testing::Test {
 protected:
  std::string Raw(const std::filesystem::path& p) const { return testing::ReadAll(p); }
  testing::TempPrefix prefix_;
};

TEST_F(TevoregTest, AddAndQueryInRegExeStyle) {
  // With no /t the value is stored as REG_SZ, as the query below shows. The data ends in a single
  // backslash, which must come back unchanged.
  Result r = RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "GatePath", "/d", "c:\\Tevo2000\\"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");
  ASSERT_EQ(RunTevoreg({"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000", "/v", "GatePort", "/t", "REG_DWORD", "/d",
                        "8888"}).status, 0);
  // The subkey gets a value so that the query of its parent can show that the subkey is listed by
  // name, without its values.
  ASSERT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000\\Client", "/v", "X", "/d", "1"}).status, 0);

  // Lookup ignores case, while the output shows the names as they were first written and the root
  // in its long form. The decimal 8888 given above is printed as 0x22b8.
  r = RunTevoreg({"query", "hklm\\software\\tevo2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\n"
            "    GatePath    REG_SZ    c:\\Tevo2000\\\n"
            "    GatePort    REG_DWORD    0x22b8\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\\Client\n");
  r = RunTevoreg({"query", "HKLM\\SOFTWARE\\TEVO2000", "/v", "gateport"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\n    GatePort    REG_DWORD    0x22b8\n\n");
}

// Data must be a whole number that fits 32 bits: 0x1e gives 16 + 14 = 30, 0XFFFFFFFF is the
// largest value taken, and 4294967296 is one past it. Trailing letters, a sign, or a prefix
// without digits are refused.
TEST_F(TevoregTest, DwordDataIsDecimalOrHex) {
  struct Case {
    const char* data;
    int status;
    std::uint32_t value;
  } cases[] = {{"30", 0, 30}, {"0x1e", 0, 30}, {"0XFFFFFFFF", 0, 0xFFFFFFFFu}, {"4294967296", 1, 0},
               {"0x100000000", 1, 0}, {"12abc", 1, 0}, {"-1", 1, 0}, {"0x", 1, 0}};
  for (const Case& c : cases) {
    // Clears the value of the previous row, so that a refused add cannot appear to have stored
    // something. The result is ignored because the first row has nothing to delete.
    reg::DeleteValue("SOFTWARE\\T", "N");
    const Result r = RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "N", "/t", "REG_DWORD", "/d", c.data, "/f"});
    EXPECT_EQ(r.status, c.status) << c.data;
    std::uint32_t n = 0;
    if (c.status == 0) {
      EXPECT_EQ(reg::ReadDword("SOFTWARE\\T", "N", n), 1) << c.data;
      EXPECT_EQ(n, c.value) << c.data;
    } else {
      EXPECT_FALSE(r.err.empty()) << c.data;
      // A refused number must leave no value behind, not even a zero.
      EXPECT_NE(reg::ReadDword("SOFTWARE\\T", "N", n), 1) << c.data;
    }
  }
}

TEST_F(TevoregTest, OverwriteAndDeleteAskWithoutForce) {
  ASSERT_EQ(reg::WriteString("SOFTWARE\\T", "V", "old"), 1);
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}, "no\n").status, 1);
  // Empty standard input counts as a refusal, just like "no", so the old text must survive both
  // runs.
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}).status, 1);  // no answer
  std::string text;
  ASSERT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}, "yes\n").status, 0);
  ASSERT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(text, "new");

  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V"}, "n\n").status, 1);
  EXPECT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V", "/f"}).status, 0);
  EXPECT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 0);
  // The /f switch answers the question but does not hide a missing value, so the second delete
  // fails.
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V", "/f"}).status, 1);
  // Without /v the key itself is deleted. It still exists here although its last value is gone,
  // and "y" is accepted as well as "yes".
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T"}, "y\n").status, 0);
  EXPECT_EQ(reg::KeyName("SOFTWARE\\T", text), 0);
}

TEST_F(TevoregTest, FailuresExitOneWithAMessage) {
  // The key and value must exist so that the rows with a missing value or a wrong option fail for
  // that reason and not for a missing key.
  ASSERT_EQ(reg::WriteString("SOFTWARE\\T", "V", "x"), 1);
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"query"},
      {"frobnicate", "HKLM\\SOFTWARE\\T"},
      {"query", "HKCU\\SOFTWARE\\T"},
      {"query", "SOFTWARE\\T"},
      {"query", "HKLM\\SOFTWARE\\Missing"},
      {"query", "HKLM\\SOFTWARE\\T", "/v", "Missing"},
      {"query", "HKLM\\SOFTWARE\\T", "/d", "x"},
      {"add", "HKLM\\SOFTWARE\\T", "/v", "V"},
      {"add", "HKLM\\SOFTWARE\\T", "/d", "x"},
      {"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/t", "REG_BINARY", "/d", "x", "/f"},
      {"add", "HKLM\\SOFTWARE\\T", "/v"},
      {"delete", "HKLM\\SOFTWARE\\Missing", "/f"},
      {"import", "/nonexistent/file.reg"},
      {"export", "HKLM\\SOFTWARE\\Missing", "out.reg"},
  };
  for (const auto& args : bad) {
    const Result r = RunTevoreg(args);
    std::string joined;
    // Names the failing row in the test output, since the rows share the same two checks.
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 1) << joined;
    EXPECT_FALSE(r.err.empty()) << joined;
  }
}

TEST_F(TevoregTest, DamagedRegistryIsReportedAndKept) {
  const std::filesystem::path file = prefix_.path() / "system.reg";
  // The key line lacks its closing bracket, which makes the file unreadable as a registry.
  std::ofstream(file, std::ios::binary) << "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S\r\n";
  Result r = RunTevoreg({"query", "HKLM\\S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  // With /f no question can be the cause of the failure, so status 1 comes from the damaged file.
  // The bytes are then compared to show that add did not replace it with a new registry.
  r = RunTevoreg({"add", "HKLM\\S", "/v", "A", "/d", "x", "/f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Raw(file), "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S\r\n");
}

TEST_F(TevoregTest, ExportImportAndGbkText) {
  // Arguments and output are UTF-8 (the locale); the registry holds GBK bytes.
  ASSERT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "Name", "/d", "\xe8\xaf\x81\xe5\x88\xb8"}).status, 0);
  std::string text;
  ASSERT_EQ(reg::ReadString("SOFTWARE\\TEVO2000", "Name", text), 1);
  EXPECT_EQ(text, "证券");  // GBK literal
  Result r = RunTevoreg({"query", "HKLM\\SOFTWARE\\TEVO2000", "/v", "Name"});
  EXPECT_NE(r.out.find("REG_SZ    \xe8\xaf\x81\xe5\x88\xb8\n"), std::string::npos) << r.out;

  const std::string out = (prefix_.path() / "tevo.reg").string();
  ASSERT_EQ(RunTevoreg({"export", "HKLM\\SOFTWARE\\TEVO2000", out}).status, 0);
  // The export keeps the GBK bytes and CRLF line ends of the registry, unlike the UTF-8 that query
  // prints.
  EXPECT_EQ(Raw(out), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n\"Name\"=\"证券\"\r\n");
  // Removes the whole tree, so the text read after the import can only have come from the exported
  // file.
  ASSERT_EQ(reg::DeleteKey("SOFTWARE"), 1);
  ASSERT_EQ(RunTevoreg({"import", out}).status, 0);
  ASSERT_EQ(reg::ReadString("SOFTWARE\\TEVO2000", "Name", text), 1);
  EXPECT_EQ(text, "证券");
}

}  // namespace
}  // namespace tevo::tools
