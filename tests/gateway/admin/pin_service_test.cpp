/*
 * Drives a PIN change through PinService against a small site built on disk, then checks the files
 * and the running PIN. The fixture writes the PIN file, device settings, key file and tables under
 * one PIN, and its helpers send a change request, decipher the key file and load the tables again.
 * What the tests compare is which PIN opens each file afterwards: the new one after a success, the
 * old one after a refusal, and exactly one of the two after a kill and recovery. The observer
 * passed with a request is called at numbered steps, which lets a test start a thread or kill the
 * process in the middle of a change.
 */
#include "gateway/admin/pin_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "gateway/security/pin_file.h"
#include "gateway/store/table_serial.h"
#include "platform/crypto/asip.h"
#include "platform/path.h"
#include "tests/gateway/admin/rights_fixture.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::gateway::admin::testing {
namespace {

namespace fs = std::filesystem;
// Ends in a backslash because names below the gate folder are appended to it directly.
constexpr char kGatePath[] = "c:\\Tevo2000\\";
// Both PINs are exactly eight characters, so each fills its half of the request body with no
// padding.
constexpr char kOldPin[] = "OLDPIN01";
constexpr char kNewPin[] = "newpin02";
const std::string kKey = "the private key bytes of the site, as DER";

// The service is given backslash paths under c:\; the tests reach the same files through the
// native form of those paths.
fs::path Native(const std::string& underGate) { return platform::NativePath(kGatePath + underGate); }

// A file that cannot be opened reads as an empty string, so comparisons with expected content fail
// without a separate check.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Seal(const std::string& pin, const std::string& plain) {
  // len goes in as the room in out and comes back as the length of the enciphered text. EXPECT is
  // used because ASSERT cannot return from a function with a result.
  unsigned char out[2048];
  int len = sizeof out;
  EXPECT_EQ(crypto::ASIP_PasswordEncrypt(pin.c_str(), reinterpret_cast<const unsigned char*>(plain.data()),
                                         static_cast<int>(plain.size()), out, &len),
            1);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
}

// The key file's content deciphered under pin; "" when it does not decipher.
std::string Unseal(const std::string& pin, const std::string& sealed) {
  unsigned char out[2048];
  int len = sizeof out;
  if (crypto::ASIP_PasswordDecrypt(pin.c_str(), reinterpret_cast<const unsigned char*>(sealed.data()),
                                   static_cast<int>(sealed.size()), out, &len) != 1)
    return "";
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
}

// Each test starts from the site MakeSite builds; a test that needs another variant calls MakeSite
// again, which wipes the folder and sets the old PIN as the running one.
class PinServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeSite("1", true); }

  // A site under kOldPin: PIN file, device settings, key file (when keyFile) and tables.
  void MakeSite(const std::string& priKeyFromFile, bool keyFile) {
    std::error_code ec;
    fs::remove_all(Native(""), ec);
    // The x is a dummy last part: parent_path drops it and leaves the folder to create.
    fs::create_directories(Native("Data\\x").parent_path());
    fs::create_directories(Native("ssl\\SOFT\\x").parent_path());
    fs::create_directories(Native("localpub\\x").parent_path());
    ASSERT_EQ(security::WritePinFile(security::PinFilePath(kGatePath), kOldPin), 1);
    std::ofstream(Native("localpub\\cdip.conf"))
        << "[Default]\ndevice=SOFT\n[SOFT]\nPriKeyFromFile=" << priKeyFromFile << "\n";
    if (keyFile) std::ofstream(Native("ssl\\SOFT\\signkey.der"), std::ios::binary) << Seal(kOldPin, kKey);
    // A fresh table set replaces the previous one, so calling MakeSite twice in a test does not
    // double the records.
    tables = std::make_unique<store::TableSet>();
    tables->users.AddHead(User("G1", "OP1"));
    tables->users.AddHead(User("G1", "OP2"));
    tables->groups.AddHead(Group("G1"));
    tables->groupRights.AddHead(GroupRight("G1", "X", "Y", "**"));
    tables->userRights.AddHead(UserRight("G1", "OP1", "X", "Y", "01", "111"));
    files.gatePath = kGatePath;
    files.serial = &serial;
    // Six tables are saved, but the two file right tables are empty. The files must be written
    // under the same PIN that is set as the running one below.
    store::SaveUserTable(tables->users, kOldPin, files);
    store::SaveGroupTable(tables->groups, kOldPin, files);
    store::SaveGroupRightTable(tables->groupRights, kOldPin, files);
    store::SaveUserRightTable(tables->userRights, kOldPin, files);
    store::SaveUserFtpRightTable(tables->userFileRights, kOldPin, files);
    store::SaveGroupFtpRightTable(tables->groupFileRights, kOldPin, files);
    pin.Set(kOldPin);
  }

  ServiceReply Change(std::string_view oldPin, std::string_view newPin, std::string_view type = "00",
                      security::SwitchObserver observe = {}) {
    // The request body is 16 bytes: old PIN in bytes 0 to 7, new PIN in bytes 8 to 15. Shorter
    // PINs stay padded with spaces and longer ones are cut at eight.
    std::vector<unsigned char> body(16, ' ');
    std::copy(oldPin.begin(), oldPin.begin() + std::min<std::size_t>(8, oldPin.size()), body.begin());
    std::copy(newPin.begin(), newPin.begin() + std::min<std::size_t>(8, newPin.size()), body.begin() + 8);
    const PinChangeContext ctx{kGatePath, pin, *tables, files, std::move(observe)};
    return PinService(ctx, Head("GATE_MANAGER", "PIN_SERVICE", type), body);
  }

  // The tables as the next start loads them under p: users, groups, group rights, user rights.
  std::string LoadedCounts(const std::string& p) {
    // Loads into separate tables with only the gate path set, so the result depends on the files
    // and not on the tables in memory. The digits are joined and a sign tells whether OP1 was
    // found: two users, one group, one group right and one user right give "2111+".
    store::TableSet t;
    store::TableFiles f;
    f.gatePath = kGatePath;
    std::string counts = std::to_string(store::LoadUserTable(t.users, p, f));
    counts += std::to_string(store::LoadGroupTable(t.groups, p, f));
    counts += std::to_string(store::LoadGroupRightTable(t.groupRights, p, f));
    counts += std::to_string(store::LoadUserRightTable(t.userRights, p, f));
    counts += store::FindUser(t.users, "OP1") != nullptr ? "+" : "-";
    return counts;
  }

  // Declared first, so it is in place before serial and the other members are built and outlives
  // them.
  tevo::testing::TempPrefix prefix;
  store::TableSerial serial{std::string(kGatePath) + "data\\Serial.dat"};
  store::TableFiles files;
  std::unique_ptr<store::TableSet> tables;
  security::RunningPin pin;
};

TEST_F(PinServiceTest, ChangeReenciphersEveryFileAndKeepsTheOldPinFileAsBackup) {
  // Taken before the change, because the backup must match the former PIN file byte for byte.
  const std::string oldPinFile = ReadAll(Native("Data\\GatePin.dat"));
  const int serialBefore = serial.Value();
  const ServiceReply r = Change(kOldPin, kNewPin);
  ASSERT_EQ(r.retCode, "0000") << r.note;
  EXPECT_TRUE(pin.Equals(kNewPin));
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), kNewPin), security::kPinOk);
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), kOldPin), security::kPinWrong);
  EXPECT_EQ(ReadAll(Native("Data\\GatePin.dat.old")), oldPinFile);
  EXPECT_EQ(Unseal(kNewPin, ReadAll(Native("ssl\\SOFT\\signkey.der"))), kKey);
  EXPECT_EQ(LoadedCounts(kNewPin), "2111+");
  // Proves the tables were really enciphered again: the old PIN no longer yields the full set.
  EXPECT_NE(LoadedCounts(kOldPin), "2111+");
  EXPECT_EQ(serial.Value(), serialBefore + 4);  // the four tables that hold records
  EXPECT_FALSE(fs::exists(PinSwitchJournal(kGatePath)));
}

TEST_F(PinServiceTest, RefusalsLeaveEverythingAsItWas) {
  const std::string before = ReadAll(Native("Data\\GatePin.dat"));
  EXPECT_EQ(Change("oldpin01", kNewPin).retCode, "E113");  // letter case counts
  EXPECT_EQ(Change(kOldPin, kNewPin, "01").retCode, "E888");
  EXPECT_EQ(Change(kOldPin, kNewPin, "02").retCode, "E112");
  // Opening the stream truncates the settings file, so the device is still named but its own
  // section with the key storage type is gone. The next rewrite removes the default device too.
  std::ofstream(Native("localpub\\cdip.conf")) << "[Default]\ndevice=SOFT\n";
  EXPECT_EQ(Change(kOldPin, kNewPin).note, "从配置文件读取私钥存储类型错误!");
  std::ofstream(Native("localpub\\cdip.conf")) << "[Other]\n";
  EXPECT_EQ(Change(kOldPin, kNewPin).note, "从配置文件读取默认加密设备错误!");
  // A key file that does not decipher under the running PIN.
  MakeSite("1", false);
  // MakeSite has just restored valid settings, so the request gets as far as the key file and is
  // refused there.
  std::ofstream(Native("ssl\\SOFT\\signkey.der"), std::ios::binary) << Seal("OTHERPIN", kKey);
  EXPECT_EQ(Change(kOldPin, kNewPin).note, "解密私钥文件失败!");
  EXPECT_TRUE(pin.Equals(kOldPin));
  EXPECT_EQ(security::CheckPin(security::PinFilePath(kGatePath), kOldPin), security::kPinOk);
  EXPECT_EQ(LoadedCounts(kOldPin), "2111+");
}

TEST_F(PinServiceTest, KeyFileIsLeftAloneWhenTheKeyIsNotInAFile) {
  // With PriKeyFromFile=0 the key file on disk is not part of the change and must still open with
  // the old PIN.
  MakeSite("0", true);
  ASSERT_EQ(Change(kOldPin, kNewPin).retCode, "0000");
  EXPECT_EQ(Unseal(kOldPin, ReadAll(Native("ssl\\SOFT\\signkey.der"))), kKey);
  MakeSite("1", false);  // in a file, but there is none: the change succeeds without it
  EXPECT_EQ(Change(kOldPin, kNewPin).retCode, "0000");
  EXPECT_FALSE(fs::exists(Native("ssl\\SOFT\\signkey.der")));
}

TEST_F(PinServiceTest, ATableWriteDuringTheChangeWaitsAndGetsTheNewPin) {
  std::thread writer;
  std::string seen;
  // The observer only starts the writer and does not join it: WithPin is expected to wait for the
  // change, so a join inside the observer would wait on itself.
  const ServiceReply r = Change(kOldPin, kNewPin, "00", [&](int step) {
    if (step == 1) writer = std::thread([&] { seen = pin.WithPin([](const std::string& p) { return p; }); });
  });
  ASSERT_EQ(r.retCode, "0000");
  // The join comes before seen is read, since the writer thread assigns it.
  writer.join();
  EXPECT_EQ(seen, kNewPin);
}

// The process is killed after each step of the change; the next start's recovery then
// leaves every file under one PIN: the old one before the commit, the new one after it.
TEST_F(PinServiceTest, KilledAtAnyStepTheFilesStayUnderOnePin) {
  int killedSteps = 0;
  // There is no upper bound in the loop; it ends at the first step number the change never
  // reaches.
  for (int step = 1;; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    MakeSite("1", true);
    // The child works on a copy of the fixture's memory but on the same files, so the parent keeps
    // its own objects and sees on disk what the child left. MakeSite rebuilds the files for the
    // next round.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const ServiceReply r = Change(kOldPin, kNewPin, "00", [step](int at) {
        // SIGKILL cannot be caught, so no destructor or cleanup of the child runs.
        if (at == step) ::raise(SIGKILL);
      });
      ::_exit(r.ok() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;  // the change ran to its end before this step
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    ++killedSteps;
    // The parent plays the next start here: it knows only the journal and the files on disk.
    security::RecoverFileSwitch(PinSwitchJournal(kGatePath));
    const bool oldValid = security::CheckPin(security::PinFilePath(kGatePath), kOldPin) == security::kPinOk;
    const bool newValid = security::CheckPin(security::PinFilePath(kGatePath), kNewPin) == security::kPinOk;
    // The two flags must differ: both false would mean an unreadable PIN file, and both true that
    // the check does not tell the PINs apart.
    ASSERT_NE(oldValid, newValid);
    // Step 1 is the journal, steps 2 to 10 are the new files and step 11 is the commit. A kill
    // after step 10 therefore rolls back to the old PIN, and one after step 11 goes forward to the
    // new.
    EXPECT_EQ(newValid, step > 10);  // the journal and nine new files come before the commit
    const std::string valid = oldValid ? kOldPin : kNewPin;
    EXPECT_EQ(LoadedCounts(valid), "2111+");
    EXPECT_EQ(Unseal(valid, ReadAll(Native("ssl\\SOFT\\signkey.der"))), kKey);
    EXPECT_FALSE(fs::exists(PinSwitchJournal(kGatePath)));
    for (const auto& e : fs::recursive_directory_iterator(Native("")))
      EXPECT_EQ(e.path().string().find(security::kSwitchSuffix), std::string::npos) << e.path();
  }
  // Journal, nine new files, commit, nine renames, journal removed.
  EXPECT_EQ(killedSteps, 21);
}

}  // namespace
}  // namespace tevo::gateway::admin::testing
