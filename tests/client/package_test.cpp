// The installed library: only the client library's own symbols are exported, and a
// program builds against it through the CMake package and through pkg-config.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/client/dbf_test_util.h"
#include "tests/platform/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using tevo::testing::Quote;

// Error output is joined to the normal output, so a failed check shows the tool's own messages,
// and a program that prints a warning no longer matches "ok\n" exactly.
std::string Shell(const std::string& command, int& status) { return tevo::testing::RunCommand(command + " 2>&1", status); }

TEST(Package, ExportsOnlyTheClientLibrary) {
  int status = 0;
  // Looks at the dynamic symbols with C++ names made readable, leaving out those the library
  // merely imports.
  const std::string symbols =
      Shell("nm -DC --defined-only " + Quote(std::string(TEVO_LIB_DIR) + "/libTobrin.so"), status);
  ASSERT_EQ(status, 0) << symbols;
  EXPECT_NE(symbols.find("tevo::client::dbase::GetRec"), std::string::npos);
  EXPECT_NE(symbols.find("tevo::client::CRightTable::GetRightInfo"), std::string::npos);
  EXPECT_NE(symbols.find("tevo::client::SessionServices::m_Rate"), std::string::npos);
  EXPECT_NE(symbols.find("tevo::client::IcCardAccess::Read_IC"), std::string::npos);
  // These are searched as substrings, so "ASIP_" catches each name containing it, and an exported
  // function with a tevo::platform type in its signature fails too. The card, logfile and
  // regvalues names must stay hidden although they are in tevo::client.
  for (const char* hidden : {"tevo::platform", "tevo::protocol", "tevo::crypto", "ASIP_", "tevo::client::card::OpenPcscReader",
                             "tevo::client::card::SimulatedOpener", "tevo::client::card::HexToBytes",
                             "tevo::client::logfile", "tevo::client::regvalues"}) {
    EXPECT_EQ(symbols.find(hidden), std::string::npos) << hidden;
  }
}

TEST(Package, ProgramBuildsAgainstInstalledLibrary) {
  tevo::testing::TempPrefix prefix;
  const fs::path root = prefix.path();
  const std::string inst = (root / "inst").string();
  const std::string source = std::string(TEVO_SOURCE_DIR) + "/tests/client/package";
  int status = 0;
  std::string out;
  for (const char* component : {"tobrin", "tobrin_dev"}) {
    out = Shell("cmake --install " + Quote(TOBRIN_BUILD_DIR) + " --component " + component + " --prefix " + Quote(inst), status);
    ASSERT_EQ(status, 0) << out;
  }
  EXPECT_TRUE(fs::exists(root / "inst" / "include" / "tobrin" / "dbf.h"));

  // CMake package.
  out = Shell("cmake -S " + Quote(source) + " -B " + Quote((root / "b").string()) + " -G Ninja -DCMAKE_PREFIX_PATH=" +
                Quote(inst) + " -DCMAKE_CXX_FLAGS=" + Quote(TOBRIN_CONSUMER_FLAGS),
            status);
  ASSERT_EQ(status, 0) << out;
  out = Shell("cmake --build " + Quote((root / "b").string()), status);
  ASSERT_EQ(status, 0) << out;
  out = Shell(Quote((root / "b" / "consumer").string()) + " " + Quote(root.string()), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");

  // pkg-config.
  const std::string program = (root / "pc-consumer").string();
  out = Shell("PKG_CONFIG_PATH=" + Quote(inst + "/lib/pkgconfig") + " sh -c " +
                Quote("c++ " + std::string(TOBRIN_CONSUMER_FLAGS) + " " + source + "/consumer.cpp $(pkg-config --cflags --libs tobrin) -Wl,-rpath," + inst +
                      "/lib -o " + program),
            status);
  ASSERT_EQ(status, 0) << out;
  out = Shell(Quote(program) + " " + Quote(root.string()), status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
