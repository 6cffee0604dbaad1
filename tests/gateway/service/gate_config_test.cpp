// Registry configuration: defaults and their log lines, case-insensitive names, cut
// values, the stored-password cipher and the proxy record.
#include "gateway/service/gate_config_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gateway/service/gate_globals.h"
#include "platform/crypto/asip.h"
#include "platform/registry.h"
#include "tests/gateway/service/test_prefix.h"

namespace tevo::gateway {
namespace {
namespace reg = platform::registry;

// The tests write their values straight under this key, and ReadGateConfig is expected to look for
// them there.
constexpr const char* kKey = "SOFTWARE\\TEVO2000";

// The stored form the manager program writes: lowercase hex of the enciphered password.
std::string StoredForm(const std::string& plain, const char* key = "{kta}+=?;^8|~") {
  // The 64 spare bytes leave room for what the cipher adds to the plain text. len goes in as the
  // capacity and comes back as the enciphered length, which bounds the hex loop.
  std::vector<unsigned char> out(plain.size() + 64);
  int len = static_cast<int>(out.size());
  EXPECT_EQ(crypto::ASIP_PasswordEncrypt(key, reinterpret_cast<const unsigned char*>(plain.data()),
                                         static_cast<int>(plain.size()), out.data(), &len),
            1);
  std::string hex;
  // Two hex digits and the terminator that snprintf writes.
  char two[3];
  for (int i = 0; i < len; ++i) {
    std::snprintf(two, sizeof two, "%02x", out[static_cast<std::size_t>(i)]);
    hex += two;
  }
  return hex;
}

class GateConfigTest : public ::testing::Test {
 protected:
  // Reads the configuration, returning what the reading printed (the log is not open).
  std::string Read(GateConfig& cfg, int expected = 1) {
    ::testing::internal::CaptureStdout();
    // EXPECT, because ASSERT cannot be used in a function that returns a value, and because the
    // capture must still be ended when the check fails.
    EXPECT_EQ(ReadGateConfig(cfg), expected);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string ReadProxy(ProxyConfig& proxy) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ReadProxyConfig(proxy), 1);
    return ::testing::internal::GetCapturedStdout();
  }
  // gtest builds a new fixture for each test, so each test body starts with a prefix object of its
  // own.
  testing::TestPrefix prefix_;
};

TEST_F(GateConfigTest, EmptyKeyGivesEveryDefaultWithItsLogLines) {
  // The key exists but holds no values, so the read still succeeds and each setting falls back by
  // itself.
  ASSERT_EQ(reg::CreateKey(kKey), 1);
  GateConfig cfg;
  const std::string printed = Read(cfg);
  EXPECT_STREQ(cfg.GatePath, "c:\\Tevo2000\\");
  EXPECT_STREQ(cfg.HalvikIp, kDefaultHalvikIp);
  EXPECT_EQ(cfg.GatePort, 8888);
  EXPECT_EQ(cfg.FastFTPPort, 8021);
  EXPECT_EQ(cfg.HalvikPort, 20040);
  EXPECT_EQ(cfg.NoUserTime, 300);
  EXPECT_EQ(cfg.DisConnectTime, 30);
  EXPECT_EQ(cfg.ResetTime, 360000);
  EXPECT_EQ(cfg.SslType, 0);
  EXPECT_EQ(cfg.NetType, 1);
  EXPECT_EQ(cfg.ProxyType, 0);
  EXPECT_EQ(cfg.ReGetUserInfoTime, 600);
  EXPECT_EQ(cfg.ReGetSrvDirTime, 1200);
  EXPECT_STREQ(cfg.DialUpName, "GateDialup");
  EXPECT_STREQ(cfg.UserName, "remote");
  EXPECT_STREQ(cfg.Tel, kDefaultTel);
  EXPECT_STREQ(cfg.AddressFile, "address.conf");
  EXPECT_STREQ(cfg.ExtFtpRight, "0");
  EXPECT_STREQ(cfg.DeviceName, "");
  EXPECT_STREQ(cfg.PassWord, "");
  // The comparison is exact, so it fixes the order of the nine lines too. Settings without a line
  // here, such as NoUserTime and NetType, take their defaults silently.
  EXPECT_EQ(printed,
            "读取注册表失败!使用默认配置:gatepath!\r\n"
            "读取注册表失败!使用默认配置:HalvikIp!\r\n"
            "读取注册表失败!使用默认配置ResetTime!\r\n"
            "读取注册表失败!使用默认配置HalvikPort!\r\n"
            "读取注册表失败!使用默认配置GatePort!\r\n"
            "读取注册表失败!使用默认配置FastFTPPort!\r\n"
            "读取注册表失败!使用默认配置:SslType!\r\n"
            "读取注册表失败!使用默认配置:DisConnectTime!\r\n"
            "读取注册表失败!使用默认配置:DialUpName!\r\n");
}

TEST_F(GateConfigTest, NoRegistryAtAllCreatesTheKey) {
  GateConfig cfg;
  Read(cfg);
  EXPECT_EQ(cfg.GatePort, 8888);
  std::vector<std::pair<std::string, reg::Value>> values;
  // Listing the values succeeds only if the key is there, and nothing in the test wrote it, so the
  // read must have created it.
  EXPECT_EQ(reg::EnumValues(kKey, values), 1);
}

TEST_F(GateConfigTest, ValueNamesMatchWithoutCase) {
  ASSERT_EQ(reg::WriteDword(kKey, "gateport", 9000), 1);
  ASSERT_EQ(reg::WriteDword(kKey, "FASTFTPPORT", 9021), 1);
  ASSERT_EQ(reg::WriteDword(kKey, "noUserTime", 77), 1);
  ASSERT_EQ(reg::WriteString(kKey, "gatepath", "d:\\Gate"), 1);
  ASSERT_EQ(reg::WriteString(kKey, "halvikip", "10.1.2.3"), 1);
  ASSERT_EQ(reg::WriteDword(kKey, "NETTYPE", 3), 1);
  GateConfig cfg;
  const std::string printed = Read(cfg);
  EXPECT_EQ(cfg.GatePort, 9000);
  EXPECT_EQ(cfg.FastFTPPort, 9021);
  EXPECT_EQ(cfg.NoUserTime, 77);
  EXPECT_EQ(cfg.NetType, 3);
  EXPECT_STREQ(cfg.GatePath, "d:\\Gate\\");  // a final backslash appended
  EXPECT_STREQ(cfg.HalvikIp, "10.1.2.3");
  // A fallback line names its setting, so the missing names show that the stored values were used
  // and not defaults.
  EXPECT_EQ(printed.find("GatePort"), std::string::npos);
  EXPECT_EQ(printed.find("gatepath"), std::string::npos);
}

TEST_F(GateConfigTest, StringsAreCutAtTheirCapacityAndFirstCharacterOfExtFtpRight) {
  ASSERT_EQ(reg::WriteString(kKey, "HalvikIp", std::string(50, '9')), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ExtFtpRight", "1xyz"), 1);
  // For these three settings an empty string counts as no value: the default is taken, not an
  // empty path, number or file name.
  ASSERT_EQ(reg::WriteString(kKey, "GatePath", ""), 1);
  ASSERT_EQ(reg::WriteString(kKey, "Tel", ""), 1);
  ASSERT_EQ(reg::WriteString(kKey, "AddressFile", ""), 1);
  GateConfig cfg;
  Read(cfg);
  // Of the 50 characters written, 29 remain, with the terminator after them.
  EXPECT_EQ(std::string(cfg.HalvikIp), std::string(29, '9'));
  EXPECT_STREQ(cfg.ExtFtpRight, "1");
  EXPECT_STREQ(cfg.GatePath, "c:\\Tevo2000\\");  // empty value: the default
  EXPECT_STREQ(cfg.Tel, kDefaultTel);
  EXPECT_STREQ(cfg.AddressFile, "address.conf");
}

// The text "9000" is not converted to a number. The wrong value type is handled like a missing
// value: port 8888 and the usual log line.
TEST_F(GateConfigTest, ANumberStoredAsTextIsAFailedRead) {
  ASSERT_EQ(reg::WriteString(kKey, "GatePort", "9000"), 1);
  GateConfig cfg;
  const std::string printed = Read(cfg);
  EXPECT_EQ(cfg.GatePort, 8888);
  EXPECT_NE(printed.find("读取注册表失败!使用默认配置GatePort!\r\n"), std::string::npos);
}

TEST_F(GateConfigTest, DamagedRegistryFallsBackToEveryDefault) {
  std::filesystem::create_directories(prefix_.dir());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // read. The folder is made first because ofstream does not create one.
  std::ofstream(std::filesystem::path(prefix_.dir()) / "system.reg") << "garbage\n[unclosed\n";
  GateConfig cfg;
  const std::string printed = Read(cfg, 0);
  // When the registry as a whole cannot be read, the result is 0 and one general line takes the
  // place of the line per setting.
  EXPECT_EQ(printed, "读取注册表失败!使用默认配置!\r\n");
  EXPECT_STREQ(cfg.GatePath, "C:\\tevo2000\\");
  EXPECT_EQ(cfg.GatePort, 8888);
  EXPECT_EQ(cfg.FastFTPPort, 8021);
  EXPECT_EQ(cfg.NoUserTime, 300);
}

TEST_F(GateConfigTest, DialUpPasswordIsDeciphered) {
  ASSERT_EQ(reg::WriteString(kKey, "PassWord", StoredForm("dialpw12")), 1);
  GateConfig cfg;
  Read(cfg);
  EXPECT_STREQ(cfg.PassWord, "dialpw12");

  // The same password enciphered under another key. cfg still holds "dialpw12" from the first
  // read, so the empty result shows that a failed decipher clears the field.
  ASSERT_EQ(reg::WriteString(kKey, "PassWord", StoredForm("dialpw12", "another key")), 1);
  const std::string printed = Read(cfg);
  EXPECT_STREQ(cfg.PassWord, "");
  EXPECT_EQ(printed.find("Decrypt"), std::string::npos);  // no line for the dial-up password
}

TEST_F(GateConfigTest, StoredPasswordKeyIsASetting) {
  // With no passkey.conf in place yet, the built-in key applies, the same one StoredForm uses by
  // default.
  EXPECT_EQ(StoredPasswordKey(), "{kta}+=?;^8|~");
  std::filesystem::create_directories(prefix_.driveC() / "tevo2000");
  std::ofstream(prefix_.driveC() / "tevo2000" / "passkey.conf") << "site key 2024\r\n";
  // The file appeared after the first call and is honoured at once, so the key is not remembered
  // between calls. The trailing CR LF is not part of it.
  EXPECT_EQ(StoredPasswordKey(), "site key 2024");
  char plain[41];
  EXPECT_EQ(DecipherStoredPassword(StoredForm("secret", "site key 2024"), plain, sizeof plain), 1);
  EXPECT_STREQ(plain, "secret");
  // Text enciphered under the built-in key no longer deciphers once the file names another, and
  // the "secret" left in plain by the previous call is wiped.
  EXPECT_EQ(DecipherStoredPassword(StoredForm("secret"), plain, sizeof plain), 0);
  EXPECT_STREQ(plain, "");
}

TEST_F(GateConfigTest, DecipherRefusesDamagedText) {
  char plain[41];
  std::string stored = StoredForm("secret");
  // One hex digit is swapped for another valid one, so the text still parses as hex and the
  // refusal has to come from deciphering.
  stored[5] = stored[5] == '0' ? '1' : '0';
  EXPECT_EQ(DecipherStoredPassword(stored, plain, sizeof plain), 0);
  EXPECT_EQ(DecipherStoredPassword("", plain, sizeof plain), 0);
  EXPECT_EQ(DecipherStoredPassword("zz", plain, sizeof plain), 0);
  // Too long for the field: cut.
  EXPECT_EQ(DecipherStoredPassword(StoredForm(std::string(60, 'p')), plain, sizeof plain), 1);
  // The 41-byte field keeps 40 of the 60 characters plus the terminator, and cutting still counts
  // as success.
  EXPECT_EQ(std::string(plain), std::string(40, 'p'));
}

// Type 0 means no proxy: the other four values are stored, yet the record must come back with
// empty strings and port 0.
TEST_F(GateConfigTest, ProxyTypeZeroReadsNothingElse) {
  ASSERT_EQ(reg::WriteDword(kKey, "ProxyType", 0), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ProxyHost", "10.0.0.9"), 1);
  ASSERT_EQ(reg::WriteDword(kKey, "Proxyport", 1080), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ProxyUser", "bob"), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ProxyPass", StoredForm("pw")), 1);
  ProxyConfig proxy;
  ReadProxy(proxy);
  EXPECT_EQ(proxy.ProxyType, 0);
  EXPECT_STREQ(proxy.ProxyHost, "");
  EXPECT_EQ(proxy.ProxyPort, 0);
  EXPECT_STREQ(proxy.ProxyUser, "");
  EXPECT_STREQ(proxy.ProxyPass, "");
}

TEST_F(GateConfigTest, ProxyRecordAsTheManagerWritesIt) {
  ASSERT_EQ(reg::WriteDword(kKey, "ProxyType", 2), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ProxyHost", "proxy.example.invalid.long.name.x"), 1);
  ASSERT_EQ(reg::WriteDword(kKey, "Proxyport", 1080), 1);  // the manager's spelling
  ASSERT_EQ(reg::WriteString(kKey, "ProxyUser", "bob"), 1);
  ASSERT_EQ(reg::WriteString(kKey, "ProxyPass", StoredForm("proxy pw")), 1);
  ProxyConfig proxy;
  EXPECT_EQ(ReadProxy(proxy), "");
  EXPECT_EQ(proxy.ProxyType, 2);
  // The host has 33 characters and 30 are kept, ending in "long.nam". This field holds one
  // character more than HalvikIp, which stops at 29.
  EXPECT_EQ(std::string(proxy.ProxyHost), std::string("proxy.example.invalid.long.name.x").substr(0, 30));
  EXPECT_EQ(proxy.ProxyPort, 1080);
  EXPECT_STREQ(proxy.ProxyUser, "bob");
  EXPECT_STREQ(proxy.ProxyPass, "proxy pw");
}

TEST_F(GateConfigTest, ProxyPasswordThatDoesNotDecipherIsLoggedAndLeftEmpty) {
  ASSERT_EQ(reg::WriteDword(kKey, "ProxyType", 1), 1);
  // 36 valid hex digits, 18 bytes, so the text passes as hex but does not decipher. ReadProxy
  // still expects a result of 1: a bad password costs the password, not the whole record.
  ASSERT_EQ(reg::WriteString(kKey, "ProxyPass", "00112233445566778899aabbccddeeff0011"), 1);
  ProxyConfig proxy;
  EXPECT_EQ(ReadProxy(proxy), "Decrypt proxy password error!\r\n");
  EXPECT_STREQ(proxy.ProxyPass, "");
}

TEST_F(GateConfigTest, StringValueRoutines) {
  char buf[16];
  // A missing value returns 0 and also empties the buffer, which was not initialised, so callers
  // can use the string either way.
  EXPECT_EQ(ReadConfigString("SrvDirVersion", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(WriteConfigString("SrvDirVersion", "20240131000001"), 1);
  EXPECT_EQ(ReadConfigString("srvdirversion", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "20240131000001");
  // 17 characters for a 16-byte buffer: the read keeps 15, dropping ".9", and still returns 1.
  EXPECT_EQ(WriteConfigString("ZUDE0001", "1.2.3.4.5.6.7.8.9"), 1);
  EXPECT_EQ(ReadConfigString("ZUDE0001", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "1.2.3.4.5.6.7.8");  // cut to the buffer
}

}  // namespace
}  // namespace tevo::gateway
