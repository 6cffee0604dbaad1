/*
 * Checks that a cached registry value never goes stale: one CachedValue is read again and again
 * while the registry file under it is created, replaced, edited in place, damaged and removed.
 * Results are 1 for found, 0 for absent and -1 for an unreadable file.
 */
#include "platform/registry_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/registry.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace tevo::platform::registry {
namespace {

constexpr const char* kKey = "SOFTWARE\\TEVO2000";

class CachedValueTest : public ::testing::Test {
 protected:
  std::filesystem::path RegFile() const { return prefix_.path() / "system.reg"; }
  testing::TempPrefix prefix_;
  CachedValue version_{kKey, "ProductVersion"};
};

TEST_F(CachedValueTest, SeesEveryChangeOfTheFile) {
  std::string v;
  EXPECT_EQ(version_.ReadString(v), 0);  // no file yet
  ASSERT_EQ(WriteString(kKey, "ProductVersion", "5.10"), 1);
  EXPECT_EQ(version_.ReadString(v), 1);
  EXPECT_EQ(v, "5.10");
  EXPECT_EQ(version_.ReadString(v), 1);
  EXPECT_EQ(v, "5.10");

  // tevoreg replaces the file; an editor may rewrite it in place with the same length.
  ASSERT_EQ(WriteString(kKey, "ProductVersion", "5.11"), 1);
  EXPECT_EQ(version_.ReadString(v), 1);
  EXPECT_EQ(v, "5.11");
  std::string text = testing::ReadAll(RegFile());
  const auto at = text.find("5.11");
  ASSERT_NE(at, std::string::npos);
  // Four bytes replace four, so the file keeps its size, and the write below reuses the same file.
  // Neither the length nor the file's identity can reveal this change to the cache.
  text.replace(at, 4, "6.02");
  { std::ofstream(RegFile(), std::ios::binary | std::ios::in | std::ios::out) << text; }
  EXPECT_EQ(version_.ReadString(v), 1);
  EXPECT_EQ(v, "6.02");

  ASSERT_EQ(DeleteValue(kKey, "ProductVersion"), 1);
  EXPECT_EQ(version_.ReadString(v), 0);
  std::filesystem::remove(RegFile());
  EXPECT_EQ(version_.ReadString(v), 0);
}

TEST_F(CachedValueTest, FailedReadIsNotKept) {
  { std::ofstream(RegFile(), std::ios::binary) << "REGEDIT4\r\n\r\n[SOFTWARE\\TEVO2000\r\n\"x"; }
  std::string v;
  // The failure must not stick: once the damaged file is gone and a good one is written, the same
  // object has to read it afresh.
  EXPECT_EQ(version_.ReadString(v), -1);
  EXPECT_FALSE(LastError().empty());
  std::filesystem::remove(RegFile());
  ASSERT_EQ(WriteString(kKey, "ProductVersion", "5.10"), 1);
  EXPECT_EQ(version_.ReadString(v), 1);
  EXPECT_EQ(v, "5.10");
}

}  // namespace
}  // namespace tevo::platform::registry
