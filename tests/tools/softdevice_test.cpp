// The software device library, loaded by path as the gateway and the manager load it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/cdip.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// The library's functions, looked up by name.
struct SoftDevice {
  // Stays null until Load succeeds, and TearDown reads it to decide whether there is anything to
  // close.
  void* lib = nullptr;
  // The c functions open a device area and work on the handle they return; the m functions below
  // take the device number, and the password where one is needed, on every call.
  CDIP_C_Init_Fn cInit = nullptr;
  CDIP_C_GetDeviceInfoEx_Fn cInfo = nullptr;
  CDIP_C_End_Fn cEnd = nullptr;
  CDIP_M_Init_Fn mInit = nullptr;
  CDIP_M_IsExist_Fn mIsExist = nullptr;
  CDIP_M_Format_Fn mFormat = nullptr;
  CDIP_M_ChangePass_Fn mChangePass = nullptr;
  CDIP_M_Read_Fn mRead = nullptr;
  CDIP_M_Write_Fn mWrite = nullptr;

  // Fn is deduced from the member passed in, so each pointer gets its own signature without a cast
  // at the call.
  template <typename Fn>
  void Find(Fn& fn, const char* name) {
    // dlsym returns an untyped pointer that nothing checks against Fn; the typedefs in cdip.h must
    // match what the library exports.
    fn = reinterpret_cast<Fn>(::dlsym(lib, name));
    ASSERT_NE(fn, nullptr) << name;
  }
  void Load() {
    // RTLD_NOW resolves every undefined function at load, so an unresolved one fails here and not
    // in the middle of a test. RTLD_LOCAL keeps the library's names out of later symbol lookups.
    lib = ::dlopen(TEVO_LIB_DIR "/libtevosoftdev.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // A failed ASSERT inside Find returns from Find alone, so the remaining names are still looked
    // up and each missing one is reported.
    Find(cInit, CDIP_SYM_C_INIT);
    Find(cInfo, CDIP_SYM_C_GETDEVICEINFOEX);
    Find(cEnd, CDIP_SYM_C_END);
    Find(mInit, CDIP_SYM_M_INIT);
    Find(mIsExist, CDIP_SYM_M_ISEXIST);
    Find(mFormat, CDIP_SYM_M_FORMAT);
    Find(mChangePass, CDIP_SYM_M_CHANGEPASS);
    Find(mRead, CDIP_SYM_M_READ);
    Find(mWrite, CDIP_SYM_M_WRITE);
  }
};

class SoftDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("TEVO_SOFTDEV_DIR");
    // A fatal failure in here makes gtest skip the test body, so the tests can use the function
    // pointers without checking them.
    dev_.Load();
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the library may not have been loaded.
    if (dev_.lib != nullptr) ::dlclose(dev_.lib);
  }

  // A formatted device 1 with password "devpw".
  void Formatted() {
    // mFormat answers CDIP_ERR_NOT_INITIALISED for a device that mInit has not prepared, so the
    // order matters.
    ASSERT_EQ(dev_.mInit(0, 1), CDIP_OK);
    ASSERT_EQ(dev_.mFormat(1, "devpw"), CDIP_OK);
  }

  // Reads one object of device 1. On success out holds exactly the object's bytes; on an error it
  // is emptied, so content from an earlier read cannot pass a later comparison.
  int Read(int obj, const char* pw, std::vector<unsigned char>& out) {
    out.assign(4096, 0);
    uint32_t len = 0;
    int r = dev_.mRead(1, pw, obj, out.data(), static_cast<uint32_t>(out.size()), &len);
    out.resize(r == CDIP_OK ? len : 0);
    return r;
  }

  // Opens area 1 of device 1 and returns its serial number. A refused open and a failed query both
  // give "", which lets a test check for refusal by comparing with "".
  std::string Serial(const char* pw) {
    CDIP_HANDLE h = nullptr;
    if (dev_.cInit(0, 1, 1, pw, &h) != CDIP_OK) return "";
    CDIP_DEVICE_INFO info{};
    info.size = sizeof info;
    int r = dev_.cInfo(h, &info);
    dev_.cEnd(h);
    return r == CDIP_OK ? std::string(info.serial) : "";
  }

  // Unless the environment names another folder, device n is kept under devices/soft/n below this
  // prefix.
  tevo::testing::TempPrefix prefix_;
  SoftDevice dev_;
};

TEST_F(SoftDeviceTest, FormatCreatesTheDeviceThatOpensUnderItsPasswordOnly) {
  ASSERT_EQ(dev_.mInit(0, 1), CDIP_OK);
  EXPECT_EQ(dev_.mIsExist(1), 0);
  // A non-null start value shows that a failed open sets the handle to null itself and does not
  // just leave it alone.
  CDIP_HANDLE h = reinterpret_cast<CDIP_HANDLE>(0x1);
  EXPECT_EQ(dev_.cInit(0, 1, 1, "devpw", &h), CDIP_ERR_NO_DEVICE);
  EXPECT_EQ(h, nullptr);

  ASSERT_EQ(dev_.mFormat(1, "devpw"), CDIP_OK);
  EXPECT_EQ(dev_.mIsExist(1), 1);
  EXPECT_TRUE(fs::is_directory(prefix_.path() / "devices" / "soft" / "1"));

  h = reinterpret_cast<CDIP_HANDLE>(0x1);
  EXPECT_EQ(dev_.cInit(0, 1, 1, "wrong", &h), CDIP_ERR_BAD_PASSWORD);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(dev_.cInit(0, 1, 1, nullptr, &h), CDIP_ERR_BAD_PASSWORD);
  EXPECT_EQ(dev_.cInit(1, 1, 1, "devpw", &h), CDIP_ERR_NO_DEVICE);  // not a soft device type
  // The second argument is the area: 1 and 2 open elsewhere in these tests, 3 is out of range and
  // is reported as a bad argument, not as a missing device.
  EXPECT_EQ(dev_.cInit(0, 3, 1, "devpw", &h), CDIP_ERR_BAD_ARGUMENT);
  EXPECT_EQ(dev_.cInit(0, 1, 2, "devpw", &h), CDIP_ERR_NO_DEVICE);  // another device number

  ASSERT_EQ(dev_.cInit(0, 1, 1, "devpw", &h), CDIP_OK);
  ASSERT_NE(h, nullptr);
  CDIP_DEVICE_INFO info{};
  // The caller states the size of its structure in info.size; even one byte less than the full
  // structure must be refused.
  info.size = sizeof info - 1;
  EXPECT_EQ(dev_.cInfo(h, &info), CDIP_ERR_BAD_ARGUMENT);
  info.size = sizeof info;
  ASSERT_EQ(dev_.cInfo(h, &info), CDIP_OK);
  // rfind with position 0 is a prefix test. With the 12 characters checked next, the serial is
  // "SOFT" and eight more.
  EXPECT_EQ(std::string(info.serial).rfind("SOFT", 0), 0u) << info.serial;
  EXPECT_EQ(std::string(info.serial).size(), 12u);
  EXPECT_STREQ(info.model, "soft");
  EXPECT_EQ(dev_.cEnd(h), CDIP_OK);
  EXPECT_EQ(dev_.cEnd(nullptr), CDIP_OK);
}

TEST_F(SoftDeviceTest, SerialNumberSurvivesAFormat) {
  Formatted();
  std::string first = Serial("devpw");
  ASSERT_FALSE(first.empty());
  // The second format uses a new password, so the test covers both the kept serial number and the
  // old password no longer opening the device.
  ASSERT_EQ(dev_.mFormat(1, "other"), CDIP_OK);
  EXPECT_EQ(Serial("other"), first);
  EXPECT_EQ(Serial("devpw"), "");
}

TEST_F(SoftDeviceTest, ObjectsRoundTripAndFormatErasesThem) {
  Formatted();
  // The zero byte and 0xff near the end would expose any handling of the object as a C string: the
  // copy would stop after eight bytes.
  const std::vector<unsigned char> cert = {0x30, 0x82, 0x01, 0x0a, 'C', 'E', 'R', 'T', 0x00, 0xff};
  std::vector<unsigned char> got;
  EXPECT_EQ(Read(CDIP_OBJ_USER_CERT, "devpw", got), CDIP_ERR_NO_OBJECT);

  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_USER_CERT, cert.data(),
                        static_cast<uint32_t>(cert.size())), CDIP_OK);
  ASSERT_EQ(Read(CDIP_OBJ_USER_CERT, "devpw", got), CDIP_OK);
  EXPECT_EQ(got, cert);
  EXPECT_EQ(Read(CDIP_OBJ_ROOT_CERT, "devpw", got), CDIP_ERR_NO_OBJECT);
  EXPECT_EQ(Read(CDIP_OBJ_USER_CERT, "wrong", got), CDIP_ERR_BAD_PASSWORD);
  EXPECT_EQ(Read(7, "devpw", got), CDIP_ERR_BAD_ARGUMENT);
  EXPECT_EQ(dev_.mWrite(1, "wrong", CDIP_OBJ_ROOT_CERT, cert.data(), 4), CDIP_ERR_BAD_PASSWORD);
  EXPECT_EQ(dev_.mWrite(1, "devpw", 0, cert.data(), 4), CDIP_ERR_BAD_ARGUMENT);

  // Replacing an object keeps the others.
  const std::vector<unsigned char> root(3000, 0xab);
  // 3000 bytes still fit the 4096-byte buffer of Read, and the size differs widely from the
  // certificate's ten, so mixed-up lengths or offsets would show.
  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_ROOT_CERT, root.data(), 3000), CDIP_OK);
  ASSERT_EQ(Read(CDIP_OBJ_USER_CERT, "devpw", got), CDIP_OK);
  EXPECT_EQ(got, cert);
  ASSERT_EQ(Read(CDIP_OBJ_ROOT_CERT, "devpw", got), CDIP_OK);
  EXPECT_EQ(got, root);

  ASSERT_EQ(dev_.mFormat(1, "devpw"), CDIP_OK);
  EXPECT_EQ(Read(CDIP_OBJ_USER_CERT, "devpw", got), CDIP_ERR_NO_OBJECT);
  EXPECT_EQ(Read(CDIP_OBJ_ROOT_CERT, "devpw", got), CDIP_ERR_NO_OBJECT);
}

TEST_F(SoftDeviceTest, SmallBufferGetsTheNeededLengthAndNothingWrittenPastIt) {
  Formatted();
  const std::vector<unsigned char> cert(100, 0x42);
  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_USER_CERT, cert.data(), 100), CDIP_OK);
  std::vector<unsigned char> buf(120, 0x00);
  uint32_t len = 0;
  // 99 is one byte short for a 100-byte object. The call fails but reports 100 in len, so a caller
  // can allocate that much and try again.
  EXPECT_EQ(dev_.mRead(1, "devpw", CDIP_OBJ_USER_CERT, buf.data(), 99, &len),
            CDIP_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(len, 100u);
  EXPECT_EQ(buf[99], 0x00);
  EXPECT_EQ(dev_.mRead(1, "devpw", CDIP_OBJ_USER_CERT, buf.data(), 100, &len), CDIP_OK);
  EXPECT_EQ(len, 100u);
  // Index 99 is the object's last byte and index 100 the first byte beyond the stated size: the
  // one must now be filled, the other still zero.
  EXPECT_EQ(buf[99], 0x42);
  EXPECT_EQ(buf[100], 0x00);
  EXPECT_EQ(dev_.mRead(1, "devpw", CDIP_OBJ_USER_CERT, buf.data(), 100, nullptr),
            CDIP_ERR_BAD_ARGUMENT);
}

TEST_F(SoftDeviceTest, PasswordChangeIsPerAreaAndKeepsTheObjects) {
  Formatted();
  const std::vector<unsigned char> key = {'K', 'E', 'Y', 1, 2, 3};
  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_PRIVATE_KEY, key.data(), 6), CDIP_OK);

  // The arguments are device, area, old password and new password.
  EXPECT_EQ(dev_.mChangePass(1, 1, "wrong", "newpw"), CDIP_ERR_BAD_PASSWORD);
  EXPECT_EQ(dev_.mChangePass(1, 5, "devpw", "newpw"), CDIP_ERR_BAD_ARGUMENT);
  std::vector<unsigned char> got;
  ASSERT_EQ(Read(CDIP_OBJ_PRIVATE_KEY, "devpw", got), CDIP_OK);  // a failed change keeps the old

  ASSERT_EQ(dev_.mChangePass(1, 1, "devpw", "newpw"), CDIP_OK);
  EXPECT_EQ(Read(CDIP_OBJ_PRIVATE_KEY, "devpw", got), CDIP_ERR_BAD_PASSWORD);
  ASSERT_EQ(Read(CDIP_OBJ_PRIVATE_KEY, "newpw", got), CDIP_OK);
  EXPECT_EQ(got, key);

  CDIP_HANDLE h = nullptr;
  // Each area checks its own password: after the change area 1 opens with "newpw" while area 2
  // still wants "devpw".
  EXPECT_EQ(dev_.cInit(0, 2, 1, "newpw", &h), CDIP_ERR_BAD_PASSWORD);  // area 2 unchanged
  ASSERT_EQ(dev_.cInit(0, 2, 1, "devpw", &h), CDIP_OK);
  dev_.cEnd(h);
  ASSERT_EQ(dev_.cInit(0, 1, 1, "newpw", &h), CDIP_OK);
  dev_.cEnd(h);
}

TEST_F(SoftDeviceTest, ManagementCallsNeedInitExceptRead) {
  Formatted();
  const std::vector<unsigned char> cert = {'C', 'E', 'R', 'T'};
  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_USER_CERT, cert.data(), 4), CDIP_OK);
  // Device 7 was never prepared in this process.
  EXPECT_EQ(dev_.mIsExist(7), CDIP_ERR_NOT_INITIALISED);
  EXPECT_EQ(dev_.mFormat(7, "x"), CDIP_ERR_NOT_INITIALISED);
  EXPECT_EQ(dev_.mChangePass(7, 1, "x", "y"), CDIP_ERR_NOT_INITIALISED);
  // The missing preparation is reported before anything is said about the password or the device
  // not existing.
  EXPECT_EQ(dev_.mWrite(7, "x", 3, cert.data(), 4), CDIP_ERR_NOT_INITIALISED);
  EXPECT_EQ(dev_.mInit(1, 7), CDIP_ERR_NO_DEVICE);  // only device type 0 is soft
  EXPECT_EQ(dev_.mInit(0, -1), CDIP_ERR_NO_DEVICE);
  // The certificate export of the gateway reads without a prior CDIP_M_Init.
  std::vector<unsigned char> got;
  ASSERT_EQ(Read(CDIP_OBJ_USER_CERT, "devpw", got), CDIP_OK);
  EXPECT_EQ(got, cert);
}

TEST_F(SoftDeviceTest, StoredObjectsAreNotInTheClearAndDamageIsAnError) {
  Formatted();
  const std::string secret = "PRIVATE-KEY-MATERIAL-0123456789";
  ASSERT_EQ(dev_.mWrite(1, "devpw", CDIP_OBJ_PRIVATE_KEY,
                        reinterpret_cast<const unsigned char*>(secret.data()),
                        static_cast<uint32_t>(secret.size())), CDIP_OK);
  fs::path dir = prefix_.path() / "devices" / "soft" / "1";
  fs::path area1;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string bytes = tevo::testing::ReadAll(e.path());
    EXPECT_EQ(bytes.find(secret), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find("devpw"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().filename().string().find(".~tmp"), std::string::npos) << e.path();
    // The size test comes first so that bytes[5] is in range. The four-letter mark and a 1 in byte
    // 5 pick out the file of area 1, which the rest of the test damages.
    if (bytes.size() > 100 && bytes.compare(0, 4, "TSDA") == 0 && bytes[5] == 1) area1 = e.path();
  }
  ASSERT_FALSE(area1.empty());

  // One flipped byte in the object's sealed bytes: the read fails, nothing crashes.
  const std::string bytes = tevo::testing::ReadAll(area1);
  std::string flipped = bytes;
  // XOR with 0x10 flips a single bit, 20 bytes before the end. The password still passes, so the
  // error is the general one and not CDIP_ERR_BAD_PASSWORD.
  flipped[flipped.size() - 20] = static_cast<char>(flipped[flipped.size() - 20] ^ 0x10);
  // The temporary stream is closed at the end of the statement, so the read that follows sees the
  // whole content.
  std::ofstream(area1, std::ios::binary | std::ios::trunc) << flipped;
  std::vector<unsigned char> got;
  EXPECT_EQ(Read(CDIP_OBJ_PRIVATE_KEY, "devpw", got), CDIP_ERR_GENERAL);

  // An area file cut anywhere, or with bytes after its end, does not open at all.
  for (std::size_t cut = 0; cut <= bytes.size(); cut += (cut < 120 ? 1 : 13)) {
    // A cut equal to the full size would give back the intact file, so a byte is added instead.
    std::string damaged = cut < bytes.size() ? bytes.substr(0, cut) : bytes + "x";
    std::ofstream(area1, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_NE(Read(CDIP_OBJ_PRIVATE_KEY, "devpw", got), CDIP_OK) << "cut at " << cut;
  }
  std::ofstream(area1, std::ios::binary | std::ios::trunc) << bytes.substr(0, 40);
  CDIP_HANDLE h = nullptr;
  EXPECT_NE(dev_.cInit(0, 1, 1, "devpw", &h), CDIP_OK);
  EXPECT_EQ(h, nullptr);
  // The intact file opens again.
  std::ofstream(area1, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(Read(CDIP_OBJ_PRIVATE_KEY, "devpw", got), CDIP_OK);
}

TEST_F(SoftDeviceTest, ConcurrentWritersNeverLeaveATornArea) {
  Formatted();
  // Each thread keeps replacing its own object; every read sees one whole version of it.
  auto worker = [this](int obj, unsigned char fill, int* failures) {
    for (int i = 0; i < 4; ++i) {
      // The size grows by one each round, 200 to 203 bytes, which lets the final check tell the
      // last version from the earlier ones.
      std::vector<unsigned char> data(200 + static_cast<std::size_t>(i), fill);
      if (dev_.mWrite(1, "devpw", obj, data.data(), static_cast<uint32_t>(data.size())) != CDIP_OK)
        ++*failures;
      std::vector<unsigned char> got(4096);
      uint32_t len = 0;
      // The length is tested before got[len - 1] is read, which would be out of range for a length
      // of 0. The first and last byte together show that the version is not a mix of two objects.
      if (dev_.mRead(1, "devpw", obj, got.data(), 4096, &len) != CDIP_OK || len < 200 ||
          got[0] != fill || got[len - 1] != fill)
        ++*failures;
    }
  };
  // Each thread counts in its own slot, so the counters need no lock; they are summed after the
  // joins.
  int failures[3] = {0, 0, 0};
  std::thread a(worker, 1, 0x11, &failures[0]);
  std::thread b(worker, 2, 0x22, &failures[1]);
  std::thread c(worker, 3, 0x33, &failures[2]);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures[0] + failures[1] + failures[2], 0);
  // No write was lost to another: every object holds its last version.
  for (int obj = 1; obj <= 3; ++obj) {
    std::vector<unsigned char> got;
    ASSERT_EQ(Read(obj, "devpw", got), CDIP_OK) << obj;
    // The last round has i = 3, so the last version is 200 + 3 bytes long.
    EXPECT_EQ(got.size(), 203u) << obj;
  }
}

TEST_F(SoftDeviceTest, DeviceFolderCanBeChosenByEnvironment) {
  fs::path other = prefix_.path() / "usbkey";
  ::setenv("TEVO_SOFTDEV_DIR", other.c_str(), 1);
  // SetUp loaded the library before the variable was set, so the folder has to be looked up when a
  // call needs it and not at load time.
  ASSERT_EQ(dev_.mInit(0, 3), CDIP_OK);
  ASSERT_EQ(dev_.mFormat(3, ""), CDIP_OK);
  EXPECT_TRUE(fs::is_directory(other / "3"));
  // The default location must not be created as a side effect when another folder is chosen.
  EXPECT_FALSE(fs::exists(prefix_.path() / "devices"));
  CDIP_HANDLE h = nullptr;
  ASSERT_EQ(dev_.cInit(0, 1, 3, nullptr, &h), CDIP_OK);  // a null password is ""
  dev_.cEnd(h);
  ::unsetenv("TEVO_SOFTDEV_DIR");
}

}  // namespace
