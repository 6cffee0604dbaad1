// tevoinit run as a program on a fresh machine prefix against a simulator directory made by
// `halvik-sim init`; the installed site is checked with the gateway's own layers.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gateway/security/key_file.h"
#include "gateway/security/pin_file.h"
#include "gateway/store/record_tables.h"
#include "platform/crypto/asip.h"
#include "platform/crypto/cdip.h"
#include "platform/crypto/cert_info.h"
#include "platform/crypto/keys.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace security = tevo::gateway::security;
namespace store = tevo::gateway::store;
namespace crypto = tevo::crypto;
namespace profile = tevo::platform::profile;
namespace registry = tevo::platform::registry;

// Registry key that the checks below read back; one case also writes GatePath under it to imitate
// an earlier site.
constexpr char kRegKey[] = "SOFTWARE\\TEVO2000";
// Ends in a backslash because relative names are appended as they stand: with "Data\\Serial.dat"
// it gives c:\Tevo2000\Data\Serial.dat. The GatePath registry value is compared with this exact
// text, so the trailing backslash is part of the expected value.
constexpr char kGatePath[] = "c:\\Tevo2000\\";

// Record fields are filled up with blanks to a fixed width. Only blanks at the end go; a field of
// nothing but blanks becomes the empty string. The field must end in a NUL.
std::string Trim(const char* field) {
  std::string s(field);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A file that cannot be opened reads as the empty string, just like an empty file, so callers that
// need the content assert that it is not empty first.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct RunResult {
  int status = -1;  // exit status, -1 when killed or not started
  std::string out;
};

// Runs a program with its output in a file, bounded to 60 seconds.
RunResult RunProgram(const std::vector<std::string>& args, const fs::path& outFile) {
  // Starts out with status -1, which is what the caller gets when fork fails or the time runs out.
  RunResult result;
  pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC matters because several runs in one test share an output file: without it, text of
    // an earlier, longer run could remain behind the new output. Both streams are duplicated from
    // this one descriptor, so they share a file offset and do not overwrite each other.
    int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> argv;
    // execv takes non-const pointers but does not write through them, so the cast is harmless. The
    // strings belong to args, which stays alive up to the exec. execv does no PATH search, so
    // args[0] has to be a path. If it fails, _exit ends the child without flushing the test
    // program's copied output buffers, and the parent sees status 127.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return result;
  // The steady clock keeps the limit at 60 seconds even when the system time is changed during the
  // run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    // With WNOHANG waitpid returns 0 while the child is still running, so the loop can look at the
    // deadline between polls, which come 10 ms apart.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The child has been killed and reaped by now. What it wrote so far goes into the result for
      // the failure message, while status stays -1.
      result.out = ReadFile(outFile);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A program ended by a signal reports -1 and not a number from 0 to 255, so a crash cannot pass
  // for the exit status 1 that the refusal tests expect.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outFile);
  return result;
}

// Every file below a folder with its content, for "nothing changed" checks.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A missing folder gives the same empty map as an empty one.
  if (!fs::exists(root, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders are entered too, with a "/" after the path and no content, so an empty folder that
    // appears or vanishes makes two snapshots differ. Code that removes a folder's entry must add
    // the same "/".
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path());
    else if (e.is_directory()) files[e.path().string() + "/"] = "";
  }
  return files;
}

// The first 16 bytes of SHA-256 as 32 lowercase hex characters.
std::string HexDigest(std::string text) {
  // The text is brought to exactly 8 characters before hashing: "operpw" is hashed as "operpw" and
  // two blanks, and anything past the eighth character is cut. The stored password digests only
  // match when this is done the same way.
  text.resize(8, ' ');
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  // 32 digits and one NUL. Each snprintf writes two digits and a NUL, which the next round
  // overwrites; the last round, i = 15, writes to positions 30 to 32.
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return std::string(hex, 32);
}

// Gives each test its own temporary folder with a machine prefix and a freshly made simulator
// directory. TEVO_PREFIX names the same prefix that Install passes to tevoinit, so the registry,
// profile and path calls made inside the test process look at the files the tool wrote.
class TevoInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path sim = fs::path(TEVO_BIN_DIR) / "halvik-sim";
    ASSERT_TRUE(fs::exists(sim)) << sim << " is missing";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and tmpl
    // holds the real folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "tevoinit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Set only after the folder exists. When SetUp stops before this, TearDown finds root_ empty
    // and removes nothing.
    root_ = tmpl;
    prefix_ = root_ / "machine";
    central_ = root_ / "central";
    ::setenv("TEVO_PREFIX", prefix_.c_str(), 1);
    ::unsetenv("TEVO_SOFTDEV_DIR");
    // Comes after the environment changes, since a child process inherits the environment as it is
    // at the fork.
    RunResult r = RunProgram({sim.string(), "init", central_.string()}, root_ / "sim.out");
    ASSERT_EQ(r.status, 0) << r.out;
  }
  void TearDown() override {
    ::unsetenv("TEVO_PREFIX");
    // The error_code form of remove_all reports a failure without throwing, so a file that cannot
    // be deleted does not fail the test.
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Runs tevoinit with a complete, valid set of options. Those in extra come after the defaults,
  // and the tests rely on the later one winning: extra {"--gate-port", "70000"} takes the place of
  // 18888. The output file lies directly in root_, outside prefix_ and central_, so it never shows
  // up in their snapshots.
  RunResult Install(std::vector<std::string> extra = {}, const std::string& pin = "PIN12345") {
    std::vector<std::string> args = {(fs::path(TEVO_BIN_DIR) / "tevoinit").string(),
                                     "--prefix", prefix_.string(),
                                     "--site", "S0000001",
                                     "--admin-password", "adminpw",
                                     "--pin", pin,
                                     "--central", central_.string(),
                                     "--gate-port", "18888",
                                     "--device-password", "devpw",
                                     "--leader-password", "leadpw",
                                     "--operator-password", "operpw"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(args, root_ / "tevoinit.out");
  }

  // Turns a name relative to the gateway folder, written with backslashes, into the native path
  // below the prefix.
  fs::path Gate(const std::string& rel) const {
    return tevo::platform::NativePath(std::string(kGatePath) + rel);
  }

  // The six tables loaded by the gateway's loaders under pin; the number that loaded whole.
  int LoadTables(const std::string& pin, store::TableSet& set) {
    // files keeps a pointer to serial, so serial must live until the last loader below has run.
    store::TableSerial serial(std::string(kGatePath) + "Data\\Serial.dat");
    store::TableFiles files{kGatePath, &serial, nullptr};
    // The tables are read under the running form of the PIN and not under the PIN as typed, so a
    // caller passes the plain PIN and must not convert it first.
    const std::string p = security::MakeRunningPin(pin);
    // The loaders run while this array is being initialized, in the order written, and fill set as
    // they go. Each entry then pairs a loader's result with the file it read and the length of one
    // record in that file.
    struct Load {
      int result;
      const char* file;
      std::size_t recLen;
    } loads[] = {
        {store::LoadUserTable(set.users, p, files), "Data\\UserTable.dat", 123},
        {store::LoadUserRightTable(set.userRights, p, files), "Data\\UserRightTable.dat", 54},
        {store::LoadGroupTable(set.groups, p, files), "Data\\GroupTable.dat", 130},
        {store::LoadGroupRightTable(set.groupRights, p, files), "Data\\GroupRight.dat", 43},
        {store::LoadUserFtpRightTable(set.userFileRights, p, files), "Data\\UserFtpRightTable.dat", 70},
        {store::LoadGroupFtpRightTable(set.groupFileRights, p, files), "Data\\GroupFtpRight.dat", 70},
    };
    int whole = 0;
    for (const Load& l : loads) {
      std::error_code ec;
      auto size = fs::file_size(Gate(l.file), ec);
      // A table is whole when the records loaded account for the entire file: 2 user records of
      // 123 bytes need a file of exactly 246 bytes. A result of 0 or below is ruled out before the
      // cast, where a negative number would turn into a huge one, so an empty table does not count
      // as whole.
      if (!ec && l.result > 0 && static_cast<std::size_t>(l.result) * l.recLen == size) ++whole;
    }
    return whole;
  }

  // prefix_ and central_ both lie below root_, so removing root_ cleans up everything a test made
  // there.
  fs::path root_, prefix_, central_;
};

TEST_F(TevoInitTest, FreshPrefixGetsAWorkingSite) {
  RunResult r = Install();
  ASSERT_EQ(r.status, 0) << r.out;

  // The PIN file checks under the PIN only.
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "PIN12345"), security::kPinOk);
  // Differs from the right PIN in the last digit only, so a check that compared fewer than all
  // eight characters would fail here.
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "PIN12346"), security::kPinWrong);

  // The key deciphers under the PIN and belongs to the certificate issued for the site.
  const std::string signKey = ReadFile(Gate("ssl\\soft\\signkey.der"));
  ASSERT_FALSE(signKey.empty());
  // Keeps the enciphered file within the size of the buffer that receives the plain key.
  ASSERT_LE(signKey.size(), 2048u);
  std::vector<unsigned char> plain(2048);
  // Goes in as the size of the buffer and is used after the call as the length of the plain key.
  // Both plain and len are needed again near the end of this test, for the comparison with the
  // device's copy of the key.
  int len = static_cast<int>(plain.size());
  std::string pin = security::MakeRunningPin("PIN12345");
  ASSERT_EQ(crypto::ASIP_PasswordDecrypt(pin.c_str(), reinterpret_cast<const unsigned char*>(signKey.data()),
                                         static_cast<int>(signKey.size()), plain.data(), &len), 1);
  crypto::PrivateKey key = crypto::PrivateKey::FromPkcs8Der(plain.data(), static_cast<std::size_t>(len));
  ASSERT_TRUE(key.valid());
  // A separate length, so that the attempt with the wrong PIN leaves len as it is.
  int badLen = 2048;
  std::string otherPin = security::MakeRunningPin("PIN12346");
  EXPECT_NE(crypto::ASIP_PasswordDecrypt(otherPin.c_str(), reinterpret_cast<const unsigned char*>(signKey.data()),
                                         static_cast<int>(signKey.size()), plain.data(), &badLen), 1);

  crypto::Certificate cert = crypto::Certificate::ReadFile(Gate("ssl\\soft\\signcert.der").string());
  ASSERT_TRUE(cert.valid());
  crypto::PublicKey certKey = cert.PublicKeyOf();
  crypto::PublicKey ownKey = key.Public();
  // EVP_PKEY_eq can also return 0 or a negative number, for instance for keys of different types,
  // so only 1 counts as equal.
  EXPECT_EQ(EVP_PKEY_eq(certKey.get(), ownKey.get()), 1);
  // Read from the simulator's own directory and not from the installed copy, so the certificate is
  // measured against the real issuer.
  crypto::Certificate root = crypto::Certificate::ReadFile((central_ / "ca" / "root.pem").string());
  ASSERT_TRUE(root.valid());
  // X509_verify checks the signature only; the validity dates are compared separately below.
  EXPECT_EQ(X509_verify(cert.get(), root.PublicKeyOf().get()), 1);
  crypto::CertInfo info;
  ASSERT_EQ(crypto::ASIP_GetCertInfo(Gate("ssl\\soft\\signcert.der").string().c_str(), 0, &info), 1);
  EXPECT_EQ(info.ownerCode, "S0000001");
  // Strictly earlier than the current second: a certificate that became valid at this very moment
  // would not pass.
  EXPECT_LT(info.notBefore, std::time(nullptr));
  EXPECT_GT(info.notAfter, std::time(nullptr));
  // The authority file the gateway picks by the authority text is there and is the simulator's.
  const char* rootFile = info.authority.size() >= 16 ? "ssl\\soft\\root.der" : "ssl\\soft\\root.pem";
  // An authority text of 16 or more characters selects root.der, a shorter one root.pem. The
  // simulator's file is chosen by the same condition, so files of the same form are compared byte
  // for byte.
  EXPECT_EQ(ReadFile(Gate(rootFile)),
            ReadFile(central_ / "ca" / (info.authority.size() >= 16 ? "root.der" : "root.pem")));

  // The tables load whole with the gateway's loaders under the PIN and hold the group,
  // its leader, the operator and their rights.
  store::TableSet set;
  // The lookups below need the tables, so the test stops here unless all six loaded whole.
  ASSERT_EQ(LoadTables("PIN12345", set), 6);
  // The name is in lower case here and in upper case elsewhere in these tests, so the lookup has
  // to ignore case.
  store::UserTable::Ptr oper = store::FindUser(set.users, "oper01");
  ASSERT_NE(oper, nullptr);
  // In the operator's record this field carries the group's name, filled up with blanks, which is
  // why it is trimmed first.
  EXPECT_EQ(Trim(oper->UserId), "GROUP01");
  EXPECT_EQ(std::string(oper->Password), HexDigest("operpw"));
  store::GroupTable::Ptr group = store::FindGroup(set.groups, "GROUP01");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(std::string(group->Password), HexDigest("leadpw"));
  store::UserRightTable::Ptr right = store::FindUserRight(set.userRights, "OPER01");
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(Trim(right->ServiceDomain), "*ALL");
  EXPECT_EQ(std::string(right->RightAttr), "111");
  EXPECT_NE(store::FindGroupRight(set.groupRights, "GROUP01"), nullptr);
  EXPECT_NE(store::FindUserFtpRight(set.userFileRights, "OPER01"), nullptr);
  EXPECT_NE(store::FindGroupFtpRight(set.groupFileRights, "GROUP01"), nullptr);
  // Under another PIN no table yields the records.
  store::TableSet wrong;
  // The count is not looked at: a loader may report whatever it likes under the wrong PIN, as long
  // as the records cannot be found afterwards.
  LoadTables("PIN12346", wrong);
  EXPECT_EQ(store::FindUser(wrong.users, "OPER01"), nullptr);
  EXPECT_EQ(store::FindGroup(wrong.groups, "GROUP01"), nullptr);

  // Registry: ports, defaults, the installed version.
  std::string text;
  std::uint32_t dword = 0;
  ASSERT_EQ(registry::ReadString(kRegKey, "ZUDE0001", text), 1);
  EXPECT_EQ(text, "1.00.00");
  ASSERT_EQ(registry::ReadString(kRegKey, "GatePath", text), 1);
  EXPECT_EQ(text, kGatePath);
  ASSERT_EQ(registry::ReadDword(kRegKey, "GatePort", dword), 1);
  EXPECT_EQ(dword, 18888u);
  ASSERT_EQ(registry::ReadDword(kRegKey, "FastFTPPort", dword), 1);
  EXPECT_EQ(dword, 8021u);
  ASSERT_EQ(registry::ReadDword(kRegKey, "ResetTime", dword), 1);
  EXPECT_EQ(dword, 360000u);
  const std::string ini = (central_ / "halvik.ini").string();
  const std::string mainId = profile::ReadString(ini, "halvik", "MainServer").value_or("");
  // Also guards the loop below: a section that does not exist yields "" as its Id, which would
  // match an empty mainId.
  ASSERT_FALSE(mainId.empty());
  std::string mainPort, fastPort, wsyytPort;
  // Looks through server_0 to server_8 for the section whose Id is the main server's. A missing
  // FastFtpPort or WsyytPort becomes "0", meaning no such port, while a missing Port stays empty
  // and fails the assertion after the loop.
  for (int i = 0; i < 9; ++i) {
    std::string sec = "server_" + std::to_string(i);
    if (profile::ReadString(ini, sec, "Id").value_or("") == mainId) {
      mainPort = profile::ReadString(ini, sec, "Port").value_or("");
      fastPort = profile::ReadString(ini, sec, "FastFtpPort").value_or("0");
      wsyytPort = profile::ReadString(ini, sec, "WsyytPort").value_or("0");
    }
  }
  ASSERT_FALSE(mainPort.empty());
  ASSERT_EQ(registry::ReadDword(kRegKey, "HalvikPort", dword), 1);
  // The profile holds the port as text and the registry as a number, so the number is turned into
  // text for the comparison.
  EXPECT_EQ(std::to_string(dword), mainPort);

  // Configuration files point at the simulator's loopback ports.
  const std::string config = "c:\\Tevo2000\\Public\\Config\\";
  EXPECT_EQ(profile::ReadString(config + "serverinfo.conf", "server", "MainServer").value_or(""), mainId);
  EXPECT_EQ(profile::ReadString(config + "gateaddr.conf", mainId + "_Internet", "client").value_or(""),
            "127.0.0.1/" + mainPort + "/|");
  // Without such a port the entry may be empty or missing altogether, since value_or gives "" for
  // both. The Wsyytclient entry below follows the same rule.
  EXPECT_EQ(profile::ReadString(config + "gateaddr.conf", mainId + "_Internet", "FastFtp").value_or(""),
            fastPort == "0" ? "" : "127.0.0.1/" + fastPort + "/|");
  EXPECT_EQ(profile::ReadString(config + "gateaddr.conf", mainId + "_Internet", "Wsyytclient").value_or(""),
            wsyytPort == "0" ? "" : "127.0.0.1/" + wsyytPort + "/|");
  EXPECT_EQ(profile::ReadString(config + "srvdir.conf", "service", "NUMBER").value_or(""), "1");
  EXPECT_EQ(profile::ReadString(config + "yytqx.conf", "yytqx", "NUMBER").value_or(""), "0");
  EXPECT_EQ(profile::ReadString("c:\\Tevo2000\\Data\\mailbox.dat", "MailBox", "Number").value_or(""), "1");
  EXPECT_TRUE(fs::is_regular_file(Gate("Data\\ExtRightTable.dat")));
  for (const char* folder : {"Log", "Data", "Public", "Public\\Config", "GateLog"})
    EXPECT_TRUE(fs::is_directory(Gate(folder))) << folder;

  // The device settings name a library that loads and opens the device holding the certificate.
  const std::string cdip = "c:\\Tevo2000\\localpub\\cdip.conf";
  EXPECT_EQ(profile::ReadString(cdip, "Default", "device").value_or(""), "soft");
  EXPECT_EQ(profile::ReadString(cdip, "soft", "PriKeyFromFile").value_or(""), "1");
  EXPECT_EQ(profile::ReadString(cdip, "device_qs", "0").value_or(""), "soft");
  // Compared byte by byte; the escapes keep the expected bytes independent of the encoding of this
  // source file.
  EXPECT_EQ(profile::ReadString(cdip, "soft", "DevDesc").value_or(""), "\xc8\xed\xbc\xfe\xbc\xd3\xc3\xdc\xc9\xe8\xb1\xb8");
  std::string devLib = profile::ReadString(cdip, "soft", "DevLib").value_or("");
  ASSERT_FALSE(devLib.empty());
  // RTLD_NOW resolves the library's symbols at once, so a library with an unresolved function
  // fails here and not in a later call. The path is turned into its native form first, because
  // dlopen knows nothing of drive letters.
  void* lib = ::dlopen(tevo::platform::NativePathString(devLib).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << devLib;
  auto cInit = reinterpret_cast<CDIP_C_Init_Fn>(::dlsym(lib, CDIP_SYM_C_INIT));
  auto cEnd = reinterpret_cast<CDIP_C_End_Fn>(::dlsym(lib, CDIP_SYM_C_END));
  auto mRead = reinterpret_cast<CDIP_M_Read_Fn>(::dlsym(lib, CDIP_SYM_M_READ));
  // dlsym returns null for a name the library does not export, so all three pointers are checked
  // before the first call.
  ASSERT_TRUE(cInit && cEnd && mRead);
  CDIP_HANDLE h = nullptr;
  EXPECT_EQ(cInit(0, 1, 1, "devpw", &h), CDIP_OK);
  cEnd(h);
  std::vector<unsigned char> obj(4096);
  uint32_t objLen = 0;
  // mRead gets the password itself and needs no handle, so it works after cEnd has closed the one
  // opened above. objLen tells how much of the 4096-byte buffer was filled.
  ASSERT_EQ(mRead(1, "devpw", CDIP_OBJ_USER_CERT, obj.data(), 4096, &objLen), CDIP_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(obj.data()), objLen),
            ReadFile(Gate("ssl\\soft\\signcert.der")));
  // Behind its password the device also holds the key, for "PriKeyFromFile" other than 1.
  ASSERT_EQ(mRead(1, "devpw", CDIP_OBJ_PRIVATE_KEY, obj.data(), 4096, &objLen), CDIP_OK);
  // Only the first len bytes of plain are the key; the rest of its 2048 bytes is unused room.
  EXPECT_EQ(std::vector<unsigned char>(obj.begin(), obj.begin() + objLen),
            std::vector<unsigned char>(plain.begin(), plain.begin() + len));
  EXPECT_EQ(mRead(1, "wrong", CDIP_OBJ_PRIVATE_KEY, obj.data(), 4096, &objLen), CDIP_ERR_BAD_PASSWORD);
  ::dlclose(lib);

  // The simulator knows the site and its users.
  const fs::path site = central_ / "sites" / "S0000001";
  EXPECT_EQ(profile::ReadString((site / "site.ini").string(), "site", "SiteCode").value_or(""), "S0000001");
  // The two fallbacks differ on purpose: an entry missing on both sides gives "" against "?" and
  // fails, where equal fallbacks would let it pass.
  EXPECT_EQ(profile::ReadString((site / "site.ini").string(), "mailboxes", "FTP_A_QS").value_or(""),
            profile::ReadString("c:\\Tevo2000\\Data\\mailbox.dat", "MailBox", "1").value_or("?"));
  std::string userInfo = ReadFile(site / "userinfo.dat");
  ASSERT_FALSE(userInfo.empty());
  // The file is a row of 288-byte records with nothing between them, so any other remainder means
  // a broken record.
  ASSERT_EQ(userInfo.size() % 288, 0u);
  bool operatorListed = false;
  // Within a record the loop reads a two-character code at offset 8, the name filled up to 8
  // characters at 65 and the 32-character password digest at 91. A record that matches in code and
  // name still counts only if its digest is right.
  for (std::size_t off = 0; off < userInfo.size(); off += 288)
    if (userInfo.compare(off + 8, 2, "04") == 0 && userInfo.compare(off + 65, 8, "OPER01  ") == 0)
      operatorListed = userInfo.compare(off + 91, 32, HexDigest("operpw")) == 0;
  EXPECT_TRUE(operatorListed);

  // Nothing secret in the clear on disk.
  for (const auto& [path, bytes] : Snapshot(prefix_)) {
    EXPECT_EQ(bytes.find("PIN12345"), std::string::npos) << path;
    EXPECT_EQ(bytes.find("operpw"), std::string::npos) << path;
    // The snapshot lists folders as well, so a temporary folder left behind is caught in the same
    // way as a file.
    EXPECT_EQ(path.find(".~tevoinit"), std::string::npos) << path;
  }
}

// `halvik-sim run` on a directory, stopped when this goes out of scope.
class RunningSim {
 public:
  // Starts the simulator and returns once it has printed its ready line, has closed its output or
  // 20 seconds have passed. Nothing is thrown on failure; ready() is then empty, so callers check
  // it before they connect.
  explicit RunningSim(const fs::path& dir) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::close(out[0]);
      // The death signal set above survives the exec, so the simulator is told to stop even when
      // the test process dies without running the destructor.
      const std::string sim = (fs::path(TEVO_BIN_DIR) / "halvik-sim").string();
      ::execl(sim.c_str(), sim.c_str(), "run", dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // Waits (bounded) for the line "ready ID=PORT ... control=...".
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      // Waits in slices of at most 200 ms, so the deadline is noticed even when the simulator
      // prints nothing.
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      // 0 means that the simulator has closed its output, usually because it ended. This can only
      // be seen because the parent closed its own copy of the pipe's write end above; with that
      // open, read would never report the end.
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Output that starts with anything else, such as an error message, leaves ready_ empty.
    if (text.rfind("ready ", 0) == 0) ready_ = text.substr(0, text.find('\n'));
  }
  // Waits until the simulator has really ended, so its directory is no longer in use when the
  // fixture removes it.
  ~RunningSim() {
    // When pipe or fork failed, pid_ is -1, and kill with -1 would signal every process this user
    // may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would stop and reap the same process a second time, when its number may already belong
  // to another one.
  RunningSim(const RunningSim&) = delete;
  RunningSim& operator=(const RunningSim&) = delete;

  // The port of server id from the ready line, 0 when not listed.
  int Port(const std::string& id) const {
    // The blank before and the "=" after the id keep it from matching part of a longer one. The
    // port begins after both: for the 10 characters of HALVIK0001 that is 12 characters past the
    // match. atoi stops at the blank that follows the digits.
    std::size_t at = ready_.find(" " + id + "=");
    return at == std::string::npos ? 0 : std::atoi(ready_.c_str() + at + id.size() + 2);
  }
  const std::string& ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  std::string ready_;
};

// Also shortens: a value longer than w loses its end, so the fields that follow keep their
// offsets.
std::string Pad(std::string v, std::size_t w) {
  v.resize(w, ' ');
  return v;
}

// One TLS logon to 127.0.0.1:port with the site's installed certificate and key, verifying the
// server against the installed authority file: the status character of the logon reply, or
// '\0' when no reply came.
char LogonWithInstalledSite(int port, const crypto::Certificate& cert, const crypto::PrivateKey& key,
                            const fs::path& rootPem, const std::string& user, const std::string& pw) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // OpenSSL takes its own reference to the certificate and, in the next call, to the key. The
  // caller's objects stay valid after the context is freed and can serve the next logon.
  SSL_CTX_use_certificate(ctx, cert.get());
  SSL_CTX_use_PrivateKey(ctx, key.get());
  SSL_CTX_load_verify_locations(ctx, rootPem.c_str(), nullptr);
  // With peer verification on, the handshake fails unless the server's certificate leads back to
  // the installed authority file, so a wrong root file shows up as '\0'.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Limits each blocking send or receive to 10 seconds, so a silent server ends in '\0' and not in
  // a hanging test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  // Stays '\0' on each path that fails before a complete reply is in.
  char status = '\0';
  SSL* ssl = nullptr;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      // The fields add up to 2 + 8 + 8 + 8 + 32 + 70 = 128 characters. Pad holds each one at its
      // width; a field of another length would shift those behind it.
      std::string msg = "10" + Pad("S0000001", 8) + Pad(user, 8) + Pad(pw, 8) + Pad("", 32) +
                        Pad("DODI00011.70.00", 70);
      std::string frame(9, '\0');
      // The header is 9 bytes: the body length as four bytes, high byte first, then '0', then the
      // same length again. For 128 both copies read 00 00 00 80 in hexadecimal.
      for (int i = 0; i < 4; ++i) frame[i] = frame[5 + i] = static_cast<char>(msg.size() >> (24 - 8 * i));
      frame[4] = '0';
      frame += msg;
      std::string reply(9 + 128, '\0');
      std::size_t got = 0;
      if (SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) == static_cast<int>(frame.size())) {
        // One SSL_read may deliver only part of the reply, so the parts are collected until all
        // 137 bytes are there or the connection ends.
        while (got < reply.size()) {
          int n = SSL_read(ssl, reply.data() + got, static_cast<int>(reply.size() - got));
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
      }
      // Only a complete reply that starts with "11" counts. The status sits at offset 65 of the
      // body, which is 74 in the frame, behind the 9 header bytes.
      if (got == reply.size() && reply.compare(9, 2, "11") == 0) status = reply[9 + 65];
    }
  }
  // Still null when the connection was never made. SSL_set_fd does not hand over the socket, so it
  // is closed separately after this.
  if (ssl != nullptr) SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  return status;
}

TEST_F(TevoInitTest, InstalledSiteLogsOnToTheSimulator) {
  ASSERT_EQ(Install().status, 0);
  ::signal(SIGPIPE, SIG_IGN);
  // Started after SIGPIPE is ignored. That setting passes through fork and exec to the simulator,
  // whose output pipe has no reader once the ready line has been taken.
  RunningSim sim(central_);
  ASSERT_FALSE(sim.ready().empty()) << "halvik-sim run did not get ready";
  std::uint32_t port = 0;
  ASSERT_EQ(registry::ReadDword(kRegKey, "HalvikPort", port), 1);
  // Ties the installed port to the server that is really listening. Port gives 0 for an id that is
  // not in the ready line, so a missing server fails here too.
  EXPECT_EQ(static_cast<int>(port), sim.Port("HALVIK0001")) << sim.ready();

  const std::string signKey = ReadFile(Gate("ssl\\soft\\signkey.der"));
  std::vector<unsigned char> plain(2048);
  int len = static_cast<int>(plain.size());
  std::string pin = security::MakeRunningPin("PIN12345");
  ASSERT_EQ(crypto::ASIP_PasswordDecrypt(pin.c_str(), reinterpret_cast<const unsigned char*>(signKey.data()),
                                         static_cast<int>(signKey.size()), plain.data(), &len), 1);
  crypto::PrivateKey key = crypto::PrivateKey::FromPkcs8Der(plain.data(), static_cast<std::size_t>(len));
  crypto::Certificate cert = crypto::Certificate::ReadFile(Gate("ssl\\soft\\signcert.der").string());
  ASSERT_TRUE(key.valid() && cert.valid());
  // The PEM file, because SSL_CTX_load_verify_locations does not read the DER form.
  const fs::path root = Gate("ssl\\soft\\root.pem");

  // The site itself, its operator and its group leader are known to the central side under
  // the administrator password; a wrong password and an unknown user are not.
  struct Case {
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {{"S0000001", "adminpw", true},
               {"OPER01", "adminpw", true},
               {"GROUP01", "adminpw", true},
               {"S0000001", "wrongpw", false},
               {"NOBODY", "adminpw", false}};
  for (const Case& c : cases) {
    char status = LogonWithInstalledSite(static_cast<int>(port), cert, key, root, c.user, c.password);
    // A refusal has to be an actual answer. Without this check a server that dropped the
    // connection would pass both cases that expect a refusal.
    ASSERT_NE(status, '\0') << c.user;
    EXPECT_EQ(status == 'S' || status == 's', c.accepted) << c.user << " " << c.password << ": " << status;
  }
}

// A loopback port n with n+1 and n+2 free as well (gate, administration, business hall).
int FreePortTriple() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fds[3] = {-1, -1, -1};
    int base = 0;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
      fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Port 0 lets the system choose the first port; the other two sockets then ask for exactly
      // the numbers after it. If the system picks 40000, the next binds try 40001 and 40002.
      a.sin_port = htons(static_cast<std::uint16_t>(i == 0 ? 0 : base + i));
      ok = ::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (ok && i == 0) {
        socklen_t len = sizeof a;
        ::getsockname(fds[0], reinterpret_cast<sockaddr*>(&a), &len);
        // bind was given port 0, so the number chosen has to be read back from the socket.
        base = ntohs(a.sin_port);
        // Leaves room above base, so that base + 2 still fits into 16 bits.
        ok = base < 65000;
      }
    }
    // Closed only after the attempt is over: the three sockets are held at the same time, which
    // shows that the ports are free together. After the return nothing reserves them any more.
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    if (ok) return base;
  }
  // 0 means that no attempt found three ports in a row; callers assert that the result is above 0.
  return 0;
}

TEST_F(TevoInitTest, GatewayStartsOnTheInstalledSite) {
  const fs::path gate = fs::path(TEVO_BIN_DIR) / "TevoGate";
  ASSERT_TRUE(fs::exists(gate)) << gate << " is missing";
  const int gatePort = FreePortTriple();
  const int fastPort = FreePortTriple();
  ASSERT_GT(gatePort, 0);
  ASSERT_GT(fastPort, 0);
  // Both ports are replaced by free ones because this test, unlike the others, has the gateway
  // really listen on them.
  RunResult r = Install({"--gate-port", std::to_string(gatePort), "--fast-ftp-port", std::to_string(fastPort)});
  ASSERT_EQ(r.status, 0) << r.out;
  ::signal(SIGPIPE, SIG_IGN);
  RunningSim sim(central_);
  ASSERT_FALSE(sim.ready().empty());

  // The gateway in its debug mode with the installed site's start parameters.
  const fs::path console = root_ / "gate.out";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // Files the gateway makes under relative names land in the temporary folder this way. The exit
    // codes 126 and 127 tell a failed chdir from a failed exec.
    if (::chdir(root_.c_str()) != 0) ::_exit(126);
    ::execl(gate.c_str(), gate.c_str(), "-debug", "S0000001", "adminpw", "PIN12345", "devpw",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Started when the gate log says so; a start-up that fails ends the program instead.
  bool started = false;
  int status = 0;
  // Once waitpid has returned pid the process is reaped and its number may be used again, so this
  // flag keeps the code below from signalling or waiting for it a second time.
  bool exited = false;
  const fs::path log = Gate("Log");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!started && !exited && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    // The error_code form gives an empty loop while the log folder cannot be read, so the poll
    // simply tries again.
    for (const auto& e : fs::directory_iterator(log, ec))
      if (e.path().filename().string().rfind("Gate", 0) == 0 &&
          ReadFile(e.path()).find("Service is started!") != std::string::npos)
        started = true;
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!started && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exited) {
    ::kill(pid, SIGINT);
    // The gateway gets 30 seconds to shut down after SIGINT; only then is it killed, so the
    // fixture can remove the folder.
    auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exited && std::chrono::steady_clock::now() < stopBy) {
      exited = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  EXPECT_TRUE(started) << ReadFile(console) << ReadFile(prefix_ / "drive_c" / "tevogate.err");
  // This file must be absent even when the log reported a start, so a start with errors does not
  // pass.
  EXPECT_FALSE(fs::exists(prefix_ / "drive_c" / "tevogate.err"))
      << ReadFile(prefix_ / "drive_c" / "tevogate.err");
}

TEST_F(TevoInitTest, SecondRunRefusesAndChangesNothingUnlessForced) {
  ASSERT_EQ(Install().status, 0);
  const auto machine = Snapshot(prefix_);
  const auto central = Snapshot(central_);

  // Asks for a different PIN than the installed one, so that a run which wrote anything would show
  // in the PIN file as well as in the snapshots.
  RunResult again = Install({}, "OTHERPIN");
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_NE(again.out.find("--force"), std::string::npos) << again.out;
  EXPECT_EQ(Snapshot(prefix_), machine);
  EXPECT_EQ(Snapshot(central_), central);
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "PIN12345"), security::kPinOk);

  RunResult forced = Install({"--force"}, "OTHERPIN");
  ASSERT_EQ(forced.status, 0) << forced.out;
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "OTHERPIN"), security::kPinOk);
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "PIN12345"), security::kPinWrong);
  store::TableSet set;
  // All tables must open under the new PIN; one left over from the first install would still be
  // enciphered under the old one.
  EXPECT_EQ(LoadTables("OTHERPIN", set), 6);
  EXPECT_NE(store::FindUser(set.users, "OPER01"), nullptr);
}

// tevoinit --force killed at random moments, 100 times in five rounds of 20 (each its own
// seed, so each stays within a test's time under the sanitizers): once the next run has
// recovered, the files are the old site's or the new one's, never a mix, and nothing of the
// install is left over.
class TevoInitKillTest : public TevoInitTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(TevoInitKillTest, KilledAtAnyMomentLeavesTheOldSiteOrTheNewOne) {
  ASSERT_EQ(Install().status, 0);
  // How long a whole install takes here: the kills fall inside it.
  const auto t0 = std::chrono::steady_clock::now();
  // The forced install is the one timed, because it replaces an existing site just as the killed
  // runs do; the first install had nothing to replace.
  ASSERT_EQ(Install({"--force"}, "PIN12345").status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::string pin = "PIN12345";
  // Seeded from the test's parameter, so the same instance draws the same sequence of numbers
  // again. Where in the install a kill falls still depends on the speed of the machine.
  std::mt19937 random(GetParam());
  int oldSeen = 0, newSeen = 0;
  // One install killed `delay` after its start, and what the next run leaves checked.
  const auto killedRun = [&](std::chrono::microseconds delay) {
    // Taken anew for each run, because an earlier run that got through has changed the site.
    const auto machine = Snapshot(prefix_);
    const auto central = Snapshot(central_);
    // Alternates between two PINs, so the PIN file alone shows afterwards whether the old or the
    // new site is on disk.
    const std::string next = pin == "PIN12345" ? "PINB6789" : "PIN12345";
    // The arguments are spelled out again because Install waits for the program to end, while this
    // run needs the process number to kill it.
    std::vector<std::string> args = {(fs::path(TEVO_BIN_DIR) / "tevoinit").string(), "--prefix", prefix_.string(),
                                     "--site", "S0000001", "--admin-password", "adminpw", "--pin", next,
                                     "--central", central_.string(), "--gate-port", "18888",
                                     "--device-password", "devpw", "--leader-password", "leadpw",
                                     "--operator-password", "operpw", "--force"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // A failed ASSERT in here leaves only this lambda; the rounds that follow still run.
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    // The wait reaps the child in either case. If the install had finished before the kill, the
    // signal met an ended process and changed nothing.
    int status = 0;
    ::waitpid(child, &status, 0);

    // The next run recovers (and refuses to replace the site without --force).
    RunResult again = Install({}, next);
    // 1 is expected whichever site survived, since there is a site in both cases and --force is
    // not given.
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_FALSE(fs::exists(prefix_ / "install.journal"));
    for (const auto& [path, bytes] : Snapshot(prefix_)) {
      EXPECT_EQ(path.find(".~txn"), std::string::npos) << path;
      EXPECT_EQ(path.find(".tevoinit-"), std::string::npos) << path;
    }
    if (security::CheckPin(security::PinFilePath(kGatePath), pin) == security::kPinOk) {
      EXPECT_EQ(Snapshot(prefix_), machine) << "the old PIN file with other files";
      // The authority's serial counter moves on even for an install that never finished: a
      // serial number once issued is never issued again.
      auto centralNow = Snapshot(central_);
      // Copies are compared, so the counter file can be taken out of both sides and the rest must
      // still be equal.
      auto centralBefore = central;
      centralNow.erase((central_ / "ca" / "serial.txt").string());
      centralBefore.erase((central_ / "ca" / "serial.txt").string());
      EXPECT_EQ(centralNow, centralBefore);
      ++oldSeen;
    } else {
      // If the old PIN no longer checks, the new one must; a PIN file that accepts neither ends
      // this run as a failure.
      ASSERT_EQ(security::CheckPin(security::PinFilePath(kGatePath), next), security::kPinOk);
      store::TableSet set;
      EXPECT_EQ(LoadTables(next, set), 6) << "tables of the new PIN";
      security::KeyBytes key;
      std::string why;
      // Returns 0 on success and, unlike ASIP_PasswordDecrypt above, gets the plain PIN here. The
      // callback copies the reason into a string of its own for the failure message.
      EXPECT_EQ(security::DecipherKeyFile(Gate("ssl\\soft\\signkey.der").string(), next.c_str(), &key,
                                          [&why](std::string_view r) { why = r; }),
                0)
          << why;
      std::string zude;
      EXPECT_EQ(tevo::platform::registry::ReadString("SOFTWARE\\TEVO2000", "ZUDE0001", zude), 1);
      // The site just installed is the old one for the next run.
      pin = next;
      ++newSeen;
    }
  };
  // Round r kills at a random moment of its own twentieth of the install's time (and a
  // little beyond), so the kills fall before and after the commit point.
  const std::int64_t span = whole.count() * 6 / 5 / 20 + 1;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Each round draws from its own stretch: with a span of 24001, round 3 kills between 72003 and
    // 96003 microseconds after the start.
    killedRun(std::chrono::microseconds(round * span + static_cast<std::int64_t>(random() % span)));
  }
  // A loaded machine can make the installs slower than the one measured: then the kills
  // move later, a round at a time, until one falls after the commit point.
  for (int later = 2; newSeen == 0 && later <= 1024; later *= 2) {
    SCOPED_TRACE(later);
    // The delay starts at 40 spans, about 2.4 times the measured install, and doubles each time.
    // The loop ends as soon as one install got through.
    killedRun(std::chrono::microseconds(later * 20 * span + static_cast<std::int64_t>(random() % span)));
  }
  // Both outcomes happened, so the kills fell before and after the commit point.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

INSTANTIATE_TEST_SUITE_P(FiveRounds, TevoInitKillTest, ::testing::Values(20261218u, 4242u, 7u, 1999u, 31337u));

TEST_F(TevoInitTest, AnyPieceOfAnExistingSiteIsRefused) {
  struct Case {
    const char* name;
    // Makes just one trace of a site, after the folders have been emptied, so each case shows that
    // this trace alone is enough for a refusal.
    std::function<void()> make;
  } cases[] = {
      {"registry value", [] { registry::WriteString(kRegKey, "GatePath", "c:\\Other\\"); }},
      {"PIN file", [] { ASSERT_EQ(security::WritePinFile(security::PinFilePath(kGatePath), "OLDPIN12"), 1); }},
      {"simulator site", [this] {
         fs::create_directories(central_ / "sites" / "S0000001");
         std::ofstream(central_ / "sites" / "S0000001" / "site.ini") << "[site]\nSiteCode=S0000001\n";
       }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Clears what the case before left behind; otherwise its trace could cause the refusal in
    // place of the one under test.
    fs::remove_all(prefix_, ec);
    fs::remove_all(central_ / "sites" / "S0000001", ec);
    fs::create_directories(prefix_);
    c.make();
    // Reading the machine may leave the platform's empty drive folder and registry lock
    // file; they hold nothing of a site.
    auto siteFiles = [this] {
      auto files = Snapshot(prefix_);
      // The key ends in "/" because that is how Snapshot enters folders. Erasing a key that is not
      // there does nothing, so this also works when the folder was never made.
      files.erase((prefix_ / "drive_c").string() + "/");
      files.erase((prefix_ / "system.reg.lock").string());
      return files;
    };
    // Taken after make, so the piece that was found must itself survive the refused run unchanged.
    const auto machine = siteFiles();
    const auto central = Snapshot(central_);
    RunResult r = Install();
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_EQ(siteFiles(), machine) << c.name;
    EXPECT_EQ(Snapshot(central_), central) << c.name;
  }
}

TEST_F(TevoInitTest, FailureLeavesNoSiteBehind) {
  // A folder where a configuration file belongs, or where the registry file belongs: the
  // install fails late, after files were put in place, and must take them all back.
  struct Case {
    const char* name;
    fs::path blocker;
  } cases[] = {
      {"config file is a folder", prefix_ / "drive_c" / "Tevo2000" / "Public" / "Config" / "srvdir.conf"},
      {"registry file is a folder", prefix_ / "system.reg"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(prefix_, ec);
    fs::remove_all(central_ / "sites", ec);
    fs::create_directories(central_ / "sites");
    // Creates the parents as well and puts a folder where the tool needs to place a file, which
    // cannot replace a folder.
    fs::create_directories(c.blocker);
    const auto before = Snapshot(central_);
    RunResult r = Install();
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_FALSE(fs::exists(Gate("Data\\GatePin.dat"))) << c.name;
    EXPECT_FALSE(fs::exists(Gate("ssl\\soft\\signkey.der"))) << c.name;
    EXPECT_FALSE(fs::exists(Gate("Data\\UserTable.dat"))) << c.name;
    EXPECT_FALSE(fs::exists(central_ / "sites" / "S0000001")) << c.name;
    EXPECT_FALSE(fs::exists(prefix_ / "devices")) << c.name;  // the device formatted is gone again
    std::string version;
    // Any result but 1 will do: the value may be missing or, in the second case, the registry file
    // unreadable.
    EXPECT_NE(registry::ReadString(kRegKey, "ZUDE0001", version), 1) << c.name;
    auto after = Snapshot(central_);
    after.erase((central_ / "ca" / "serial.txt").string());  // a serial number may be used up
    auto expected = before;
    expected.erase((central_ / "ca" / "serial.txt").string());
    after.erase((central_ / "ca" / "serial.txt.lock").string());
    expected.erase((central_ / "ca" / "serial.txt.lock").string());
    EXPECT_EQ(after, expected) << c.name;
    for (const auto& [path, bytes] : Snapshot(prefix_))
      EXPECT_EQ(path.find(".~tevoinit"), std::string::npos) << c.name << ": " << path;
  }
}

TEST_F(TevoInitTest, SecretsCanComeFromFilesInsteadOfTheCommandLine) {
  const fs::path pinFile = root_ / "pin.txt";
  // The file ends in a Windows line end. Both characters have to be dropped for the PIN to be the
  // 8 characters checked below.
  std::ofstream(pinFile) << "FILEPIN1\r\n";
  RunResult r = Install({"--pin-file", pinFile.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "FILEPIN1"), security::kPinOk);
  // Install still passes --pin PIN12345 ahead of the file option, so this shows that the file's
  // PIN replaced it.
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), "PIN12345"), security::kPinWrong);
  EXPECT_EQ(r.out.find("FILEPIN1"), std::string::npos);  // never echoed
}

TEST_F(TevoInitTest, MissingUserPasswordsAreMadeAtRandomAndShownOnce) {
  // An empty value replaces the password from Install's defaults and counts as none given.
  RunResult r = Install({"--operator-password", "", "--leader-password", ""});
  ASSERT_EQ(r.status, 0) << r.out;
  auto shown = [&](const std::string& who) {
    std::size_t at = r.out.find("password of " + who + ": ");
    if (at == std::string::npos) return std::string();
    // Skips the marker: "password of " has 12 characters and ": " has 2, which makes 14 besides
    // the name. The password then runs to the end of the line.
    at += who.size() + 14;
    return r.out.substr(at, r.out.find('\n', at) - at);
  };
  const std::string oper = shown("operator OPER01"), leader = shown("group leader GROUP01");
  ASSERT_EQ(oper.size(), 8u) << r.out;
  ASSERT_EQ(leader.size(), 8u) << r.out;
  EXPECT_NE(oper, leader);
  store::TableSet set;
  ASSERT_EQ(LoadTables("PIN12345", set), 6);
  ASSERT_NE(store::FindUser(set.users, "OPER01"), nullptr);
  // The digest of the printed password must be the stored one, which proves that the text shown is
  // the password in force.
  EXPECT_EQ(std::string(store::FindUser(set.users, "OPER01")->Password), HexDigest(oper));
  EXPECT_EQ(std::string(store::FindGroup(set.groups, "GROUP01")->Password), HexDigest(leader));
}

TEST_F(TevoInitTest, DeviceWithoutPasswordHoldsNoKey) {
  RunResult r = Install({"--device-password", ""});
  ASSERT_EQ(r.status, 0) << r.out;
  void* lib = ::dlopen(Gate("lib\\libtevosoftdev.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto mRead = reinterpret_cast<CDIP_M_Read_Fn>(::dlsym(lib, CDIP_SYM_M_READ));
  ASSERT_NE(mRead, nullptr);
  std::vector<unsigned char> obj(4096);
  uint32_t len = 0;
  EXPECT_EQ(mRead(1, "", CDIP_OBJ_USER_CERT, obj.data(), 4096, &len), CDIP_OK);
  // The error is a missing object and not a bad password: the key was never put on the device,
  // whereas the certificate is there and can be read with an empty password.
  EXPECT_EQ(mRead(1, "", CDIP_OBJ_PRIVATE_KEY, obj.data(), 4096, &len), CDIP_ERR_NO_OBJECT);
  ::dlclose(lib);
}

TEST_F(TevoInitTest, BadCommandLinesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  } cases[] = {
      {"PIN too long", {"--pin", "123456789"}},
      {"bad port", {"--gate-port", "70000"}},
      {"unknown option", {"--colour", "blue"}},
      {"site code too long", {"--site", "S00000001"}},
      {"no simulator", {"--central", "/nonexistent/sim"}},
      {"missing PIN file", {"--pin-file", "/nonexistent/pin"}},
      {"no device library", {"--device-lib", "/nonexistent/lib.so"}},
  };
  for (const Case& c : cases) {
    // Install's valid options come first, so each case has just one thing wrong and the refusal
    // can be put down to it.
    RunResult r = Install(c.extra);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    // SetUp only names the prefix and does not create it, so a drive folder found here would be
    // the work of the refused run.
    EXPECT_FALSE(fs::exists(prefix_ / "drive_c")) << c.name;
    EXPECT_FALSE(fs::exists(prefix_ / "system.reg")) << c.name;
  }
  RunResult help = RunProgram({(fs::path(TEVO_BIN_DIR) / "tevoinit").string(), "--help"}, root_ / "help.out");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--force"), std::string::npos);
}

// Options also take "--opt=value"; the client library's values point at the gate port; an
// unknown option is named plainly; a failed install on a prefix that did not exist leaves
// no prefix behind.
TEST_F(TevoInitTest, OptionFormsClientValuesAndAFreshPrefixLeftClean) {
  // The joined form follows the default given as two words, so 19000 has to win over 18888.
  RunResult r = Install({"--gate-port=19000", "--site=S0000001"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string ip;
  std::uint32_t port = 0;
  EXPECT_EQ(registry::ReadString(kRegKey, "IpAddress", ip), 1);
  EXPECT_EQ(ip, "127.0.0.1");
  EXPECT_EQ(registry::ReadDword(kRegKey, "Port", port), 1);
  EXPECT_EQ(port, 19000u);

  RunResult unknown = Install({"--colour=blue"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.out.find("unknown option --colour"), std::string::npos) << unknown.out;

  const fs::path fresh = root_ / "fresh" / "machine";
  const std::string tool = (fs::path(TEVO_BIN_DIR) / "tevoinit").string();
  // Fails because the directory given to --central does not exist. Neither "fresh" nor "machine"
  // below it exists beforehand, so a prefix found afterwards was made by this run.
  RunResult failed = RunProgram({tool, "--prefix=" + fresh.string(), "--site", "S0000002", "--admin-password", "a",
                                 "--pin", "1", "--central", (root_ / "nosim").string()},
                                root_ / "fresh.out");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_FALSE(fs::exists(fresh)) << "a prefix made by a failed install stays behind";
}

}  // namespace
