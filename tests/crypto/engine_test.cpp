// The crypto engine: private key from a key buffer or from a device library, certificate
// from a file; and the device library loader.

#include "platform/crypto/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/crypto/asip.h"
#include "platform/crypto/cdip.h"
#include "platform/crypto/crypto_state.h"
#include "platform/crypto/device_lib.h"
#include "platform/crypto/sign.h"
#include "platform/crypto/x509_tools.h"
#include "tests/crypto/test_pki.h"
#include "tests/crypto/test_util.h"

namespace tevo::crypto {
namespace {

using test::Bytes;

// Each test gets a new fixture object, so it starts with its own keys, certificates and device
// directory. The device is nothing but files: SetUp writes the password and the site's private key
// where the library from fake_cdip.cpp looks for them, and a test changes the device by changing
// those files.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki_.ok());
    deviceDir_ = prefix_.path() / "device";
    std::filesystem::create_directories(deviceDir_);
    // Dir() in fake_cdip.cpp reads this variable at each call and keeps no copy, so a library that
    // stays loaded still follows the directory of the current test.
    setenv("TEVO_FAKE_CDIP_DIR", deviceDir_.c_str(), 1);
    // The library compares the file with the given password byte for byte, so nothing may follow
    // the text, not even a line end.
    test::WriteAll((deviceDir_ / "password").string(), test::FromText("devpass"));
    test::WriteAll((deviceDir_ / ("obj" + std::to_string(CDIP_OBJ_PRIVATE_KEY))).string(),
                   x509::ExportPkcs8Der(pki_.site.key));
  }
  void TearDown() override { unsetenv("TEVO_FAKE_CDIP_DIR"); }

  // Makes an engine bound to the fake library. A wrong password is not noticed here: Open("other")
  // meets both expectations, and the refusal comes when the key is fetched. EXPECT is used because
  // ASSERT cannot leave a function that returns a value.
  EnginePtr Open(const char* password) {
    DeviceSettings dev;
    dev.libPath = TEVO_FAKE_CDIP;
    dev.devNum = 1;
    dev.devType = DeviceTypeFor("usbkey", 1);
    EnginePtr engine;
    EXPECT_EQ(ASIP_E_Init_Engine("usbkey", password, 1, &engine, &dev), 1);
    EXPECT_EQ(ASIP_E_Set_Default(engine.get(), kAllAlgorithms), 1);
    return engine;
  }

  // The key signs something that the site certificate's key verifies.
  bool SignsForSite(const PrivateKey& key) {
    // The text has 7 bytes, the length passed to both calls. Verification uses the certificate's
    // public key, so the result is true only when the key is the private half of that
    // certificate's pair.
    const Bytes msg = test::FromText("message");
    unsigned char sig[128];
    // Goes in as the capacity of sig. ASIP_Sign refuses 127, as sign_test.cpp shows.
    int len = 128;
    return ASIP_Sign(kAlgSign, key, msg.data(), 7, sig, &len) == 1 &&
           ASIP_Verify(kAlgVerify, pki_.site.cert.PublicKeyOf(), msg.data(), 7, sig, 128) == 1;
  }

  test::TempPrefix prefix_;
  test::TestPki pki_;
  // Lies below prefix_, so it goes away with that directory and TearDown has only the variable to
  // undo.
  std::filesystem::path deviceDir_;
};

TEST_F(EngineTest, InitChecksTheDeviceNameAndNamesTheDeviceModel) {
  EnginePtr engine;
  EXPECT_EQ(ASIP_E_Init_Engine("", "", 1, &engine), 0);
  EXPECT_EQ(ASIP_E_Init_Engine(std::string(41, 'd').c_str(), "", 1, &engine), 0);
  EXPECT_EQ(ASIP_E_Set_Default(nullptr, kAllAlgorithms), 0);
  ASSERT_EQ(ASIP_E_Init_Engine("soft", nullptr, 1, &engine), 1);
  EXPECT_EQ(engine->deviceName(), "soft");
  // DeviceModel() takes no engine: initialising one also sets this name outside the object.
  EXPECT_EQ(DeviceModel(), "soft");
  // The call takes the address of the owner because it also resets it to null, which is what the
  // second call then meets.
  EXPECT_EQ(ASIP_E_End_Engine(&engine), 1);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(ASIP_E_End_Engine(&engine), 1) << "ending twice is harmless";
}

TEST_F(EngineTest, KeyFromBuffer) {
  EnginePtr engine = Open("");
  const Bytes der = x509::ExportPkcs8Der(pki_.site.key);
  PrivateKey key;
  ASSERT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, der.data(),
                              static_cast<int>(der.size()), &key),
            1);
  EXPECT_TRUE(SignsForSite(key));

  PrivateKey bad;
  // The length must fit the DER exactly. One byte less is refused here, and one extra byte after a
  // complete key is refused below.
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, der.data(),
                              static_cast<int>(der.size()) - 1, &bad),
            0);
  Bytes longer = der;
  longer.push_back(0);
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, longer.data(),
                              static_cast<int>(longer.size()), &bad),
            0);
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, nullptr, 0, &bad), 0);
  // A well-formed PKCS#8 key on another curve, so the refusal is about the curve and not the
  // encoding.
  PrivateKey p384(EVP_EC_gen("P-384"));
  const Bytes der384 = x509::ExportPkcs8Der(p384);
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, der384.data(),
                              static_cast<int>(der384.size()), &bad),
            0);
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), 0x999, der.data(), static_cast<int>(der.size()), &bad),
            0);
  // The refused calls all shared this object, so one check shows that none of them left a key in
  // it.
  EXPECT_FALSE(bad.valid());
}

TEST_F(EngineTest, KeyFromDeviceThroughItsLibrary) {
  EnginePtr engine = Open("devpass");
  PrivateKey key;
  ASSERT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromDevice, nullptr, 0, &key), 1)
      << LastErrorText();
  EXPECT_TRUE(SignsForSite(key));

  // Opening succeeds with the wrong password; the device checks it when the key object is read.
  EnginePtr wrong = Open("other");
  PrivateKey none;
  EXPECT_EQ(ASIP_E_Get_PriKey(wrong.get(), kKeyFromDevice, nullptr, 0, &none), 0);
  EXPECT_STREQ(LastErrorText(), "engine: wrong device password");

  // The first engine already delivered this key once. The refusal after the file is gone shows
  // that each request reads the device again.
  std::filesystem::remove(deviceDir_ / ("obj" + std::to_string(CDIP_OBJ_PRIVATE_KEY)));
  EXPECT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromDevice, nullptr, 0, &none), 0)
      << "no key object";

  EnginePtr noLib;
  // Without DeviceSettings the engine is still created, and the lack of a library shows only when
  // a device key is asked for.
  ASSERT_EQ(ASIP_E_Init_Engine("usbkey", "devpass", 1, &noLib), 1);
  EXPECT_EQ(ASIP_E_Get_PriKey(noLib.get(), kKeyFromDevice, nullptr, 0, &none), 0) << "no library";
  EXPECT_FALSE(none.valid());
}

// The site key's way from the installer to the secure context: PKCS#8 DER sealed with the
// password cipher under the PIN in a file of at most 2048 bytes, opened, handed to the
// engine, and bound to the certificate.
TEST_F(EngineTest, EncipheredKeyFileChain) {
  const Bytes der = x509::ExportPkcs8Der(pki_.site.key);
  unsigned char sealed[2048];
  // In and out: the capacity of the buffer before the call, the number of bytes written after it.
  int sealedLen = sizeof(sealed);
  ASSERT_EQ(ASIP_PasswordEncrypt("12345678", der.data(), static_cast<int>(der.size()), sealed,
                                 &sealedLen),
            1);
  ASSERT_LE(sealedLen, 2048);
  unsigned char plain[2048];
  int plainLen = sizeof(plain);
  ASSERT_EQ(ASIP_PasswordDecrypt("12345678", sealed, sealedLen, plain, &plainLen), 1);
  EnginePtr engine = Open("");
  PrivateKey key;
  ASSERT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromBuffer, plain, plainLen, &key), 1);
  EXPECT_EQ(X509_check_private_key(pki_.site.cert.get(), key.get()), 1);
  // The first decryption replaced the capacity with the length of the key, so it is set again.
  // Otherwise the next call could fail for lack of room instead of the wrong PIN.
  plainLen = sizeof(plain);
  // A wrong PIN gives -1, not the 0 that the engine calls use for a refusal.
  EXPECT_EQ(ASIP_PasswordDecrypt("87654321", sealed, sealedLen, plain, &plainLen), -1);
}

TEST_F(EngineTest, CertificateFromFile) {
  EnginePtr engine = Open("");
  const std::string file = prefix_.File("signcert.der");
  ASSERT_TRUE(x509::WriteDer(pki_.site.cert, file));
  Certificate cert;
  ASSERT_EQ(ASIP_E_Get_Cert(engine.get(), kCertFromFile, file.c_str(), &cert), 1);
  EXPECT_EQ(X509_cmp(cert.get(), pki_.site.cert.get()), 0);
  Certificate none;
  const std::string missing = prefix_.File("none.der");
  EXPECT_EQ(ASIP_E_Get_Cert(engine.get(), kCertFromFile, missing.c_str(), &none), 0);
  // The file exists and was just read, so only the unknown source kind can cause this refusal.
  EXPECT_EQ(ASIP_E_Get_Cert(engine.get(), 0x101, file.c_str(), &none), 0);
  EXPECT_FALSE(none.valid());
}

TEST_F(EngineTest, DeviceTypes) {
  EXPECT_EQ(DeviceTypeFor("soft", 2), 0);
  // For "usbkey" 2 gives 4, while 7 gets the same type as 1. "soft" stays 0 even with 2.
  EXPECT_EQ(DeviceTypeFor("usbkey", 2), 4);
  EXPECT_EQ(DeviceTypeFor("usbkey", 1), 1);
  EXPECT_EQ(DeviceTypeFor("usbkey", 7), 1);
}

TEST_F(EngineTest, DeviceLibraryLoaderFindsTheExportedFunctions) {
  std::string why;
  EXPECT_EQ(DeviceLibrary::Load(prefix_.File("missing.so"), &why), nullptr);
  EXPECT_FALSE(why.empty());
  auto lib = DeviceLibrary::Load(TEVO_FAKE_CDIP, &why);
  ASSERT_NE(lib, nullptr) << why;
  ASSERT_NE(lib->CInit(), nullptr);
  ASSERT_NE(lib->CGetDeviceInfoEx(), nullptr);
  ASSERT_NE(lib->CEnd(), nullptr);
  EXPECT_NE(lib->MRead(), nullptr);
  // A function the library lacks does not make loading fail; its accessor returns null, so a
  // caller must test it before use.
  EXPECT_EQ(lib->MFormat(), nullptr) << "not exported by this library";
  CDIP_HANDLE h = nullptr;
  // The arguments are device type, flag and device number. The fake library ignores the type and
  // accepts a flag of 1 or 2.
  EXPECT_EQ(lib->CInit()(1, 1, 1, "nope", &h), CDIP_ERR_BAD_PASSWORD);
  ASSERT_EQ(lib->CInit()(1, 1, 1, "devpass", &h), CDIP_OK);
  CDIP_DEVICE_INFO info{};
  // The caller states the size of its structure first; the library refuses any other value.
  info.size = sizeof(info);
  EXPECT_EQ(lib->CGetDeviceInfoEx()(h, &info), CDIP_OK);
  EXPECT_STREQ(info.serial, "FAKE0001");
  // Frees the session behind the handle, so h must not be used afterwards.
  EXPECT_EQ(lib->CEnd()(h), CDIP_OK);
}

#ifdef TEVO_SOFT_CDIP
// The engine against the project's software device "soft" (device type 0).
TEST_F(EngineTest, KeyFromTheSoftDevice) {
  setenv("TEVO_SOFTDEV_DIR", (prefix_.path() / "softdev").c_str(), 1);
  std::string why;
  auto lib = DeviceLibrary::Load(TEVO_SOFT_CDIP, &why);
  ASSERT_NE(lib, nullptr) << why;
  ASSERT_NE(lib->MWrite(), nullptr);
  const int soft = DeviceTypeFor("soft", 1);
  // The order matters: the device is initialised, then formatted with the password, and only then
  // can an object be written under that password.
  ASSERT_EQ(lib->MInit()(soft, 1), CDIP_OK);
  ASSERT_EQ(lib->MFormat()(1, "devpass"), CDIP_OK);
  const Bytes der = x509::ExportPkcs8Der(pki_.site.key);
  ASSERT_EQ(lib->MWrite()(1, "devpass", CDIP_OBJ_PRIVATE_KEY, der.data(),
                          static_cast<std::uint32_t>(der.size())),
            CDIP_OK);

  DeviceSettings dev{TEVO_SOFT_CDIP, 1, soft};
  EnginePtr engine;
  ASSERT_EQ(ASIP_E_Init_Engine("soft", "devpass", 1, &engine, &dev), 1);
  PrivateKey key;
  ASSERT_EQ(ASIP_E_Get_PriKey(engine.get(), kKeyFromDevice, nullptr, 0, &key), 1)
      << LastErrorText();
  EXPECT_TRUE(SignsForSite(key));

  EnginePtr wrong;
  // As with the fake device, a wrong password passes initialisation and is refused when the key is
  // read.
  ASSERT_EQ(ASIP_E_Init_Engine("soft", "nope", 1, &wrong, &dev), 1);
  PrivateKey none;
  EXPECT_EQ(ASIP_E_Get_PriKey(wrong.get(), kKeyFromDevice, nullptr, 0, &none), 0);
  unsetenv("TEVO_SOFTDEV_DIR");
}
#endif

}  // namespace
}  // namespace tevo::crypto
