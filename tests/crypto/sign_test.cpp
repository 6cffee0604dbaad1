// Data signatures: ECDSA P-256 / SHA-256 with the 128-byte r | s | zeros field.

#include "platform/crypto/sign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/crypto/x509_tools.h"
#include "tests/crypto/test_util.h"

namespace tevo::crypto {
namespace {

using test::Bytes;
using test::FromHex;
using test::FromText;

// Made with the openssl command line:
//   openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -outform DER -out key.der
//   openssl pkcs8 -topk8 -nocrypt -inform DER -in key.der -outform DER -out key8.der
//   printf 'TEVO signed message' > msg
//   openssl dgst -sha256 -sign key8.der -keyform DER -out sig.der msg
//   openssl asn1parse -inform DER -in sig.der        # r and s
const char kKeyPkcs8[] =
    "308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420c9f5a2945c343bac"
    "92d91d9e83e3b27b48b950bb0959e14a0b437719fc2528dea144034200045e3dafaf978c2c2aec48ea0e0bd0"
    "5f5de9480869487670ba37806ddf15b32aacb188e2a4e903436c90574f0c372141e4c1d81f34fc2b55e7e4bb"
    "af6443d2f168";
// r and s as 64 hex digits each, so 32 bytes each, in the order the signature field holds them.
const char kR[] = "3CCA4F36E2C7ACDC35C09B2276AD984E47342C45795D9C986B43C684F09B79A5";
const char kS[] = "3A866DD75E640FC3137A2913E18CA5C3552F723BC503D870FC78B11B440507B2";
const char kMessage[] = "TEVO signed message";

// Holds one fixed key pair and a signature made outside this code, so that verification is tested
// against something other than the library's own signer.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Bytes der = FromHex(kKeyPkcs8);
    key_ = PrivateKey::FromPkcs8Der(der.data(), der.size());
    ASSERT_TRUE(key_.valid());
    pub_ = key_.Public();
    ASSERT_TRUE(pub_.valid());
    // Joining the two strings gives 128 hex digits, which are 64 bytes. The resize appends 64
    // zeros and brings the field to 128.
    fixed_ = FromHex(std::string(kR) + kS);
    fixed_.resize(128, 0);
  }
  int Verify(const Bytes& msg, const Bytes& sig) const {
    return ASIP_Verify(kAlgVerify, pub_, msg.data(), static_cast<int>(msg.size()), sig.data(),
                       static_cast<int>(sig.size()));
  }
  Bytes Sign(const Bytes& msg) const {
    // The buffer starts as 0xEE, so zeros found after r | s must have been written by ASIP_Sign
    // and cannot be left over from here.
    Bytes sig(128, 0xEE);
    int len = 128;
    EXPECT_EQ(ASIP_Sign(kAlgSign, key_, msg.data(), static_cast<int>(msg.size()), sig.data(), &len),
              1);
    EXPECT_EQ(len, 128);
    return sig;
  }
  PrivateKey key_;
  PublicKey pub_;
  Bytes fixed_;
  const Bytes msg_ = FromText(kMessage);
};

TEST_F(SignatureTest, VerifiesSignatureMadeByOpenssl) { EXPECT_EQ(Verify(msg_, fixed_), 1); }

TEST_F(SignatureTest, SignsInTheFieldLayout) {
  Bytes sig = Sign(msg_);
  EXPECT_EQ(Bytes(sig.begin() + 64, sig.end()), Bytes(64, 0)) << "64 zero bytes after r | s";
  EXPECT_EQ(Verify(msg_, sig), 1);
  // A message of length zero can be signed and verified, although data() of an empty vector may be
  // null.
  const Bytes empty;
  EXPECT_EQ(Verify(empty, Sign(empty)), 1);
}

TEST_F(SignatureTest, RefusesEveryOtherForm) {
  // One damaged byte: its index in the 128-byte field and the bits to flip. Bytes 0 to 31 are r,
  // 32 to 63 are s, and 64 to 127 must be zero.
  struct Case {
    const char* what;
    int index;
    unsigned char xorMask;
  };
  const Case damages[] = {
      {"bit in r", 0, 0x80},
      {"bit in r's last byte", 31, 0x01},
      {"bit in s", 32, 0x01},
      {"bit in s's last byte", 63, 0x40},
      {"first padding byte", 64, 0x01},
      {"last padding byte", 127, 0x80},
  };
  for (const Case& c : damages) {
    // A new copy for each case keeps the damages from adding up, so each one must be refused by
    // itself. The padding cases matter because r and s are intact there: a check of only the first
    // 64 bytes would accept them.
    Bytes sig = fixed_;
    sig[static_cast<std::size_t>(c.index)] ^= c.xorMask;
    EXPECT_EQ(Verify(msg_, sig), 0) << c.what;
  }
  Bytes msg = msg_;
  msg[3] ^= 0x01;
  EXPECT_EQ(Verify(msg, fixed_), 0) << "changed message";
  EXPECT_EQ(Verify(msg_, Bytes(fixed_.begin(), fixed_.end() - 1)), 0) << "127 bytes";
  Bytes longer = fixed_;
  longer.push_back(0);
  EXPECT_EQ(Verify(msg_, longer), 0) << "129 bytes";
  // This has the right length and padding, but r and s are both zero, while ECDSA needs them from
  // 1 to n - 1.
  EXPECT_EQ(Verify(msg_, Bytes(128, 0)), 0) << "all zero";
  // s replaced by the group order n: out of range.
  Bytes rn =
      FromHex(std::string(kR) + "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  rn.resize(128, 0);
  EXPECT_EQ(Verify(msg_, rn), 0) << "s = n";
  // Signing and verifying have separate algorithm ids, and a good signature is refused under the
  // wrong one.
  EXPECT_EQ(
      ASIP_Verify(kAlgSign, pub_, msg_.data(), static_cast<int>(msg_.size()), fixed_.data(), 128),
      0)
      << "sign algorithm id for verify";
  PublicKey other = x509::MakeKeyPair().Public();
  EXPECT_EQ(ASIP_Verify(kAlgVerify, other, msg_.data(), static_cast<int>(msg_.size()),
                        fixed_.data(), 128),
            0)
      << "another key";
  EXPECT_EQ(ASIP_Verify(kAlgVerify, PublicKey(), msg_.data(), static_cast<int>(msg_.size()),
                        fixed_.data(), 128),
            0)
      << "no key";
}

TEST_F(SignatureTest, SignRefusesBadArguments) {
  unsigned char sig[128];
  int len = 127;
  EXPECT_EQ(ASIP_Sign(kAlgSign, key_, msg_.data(), 3, sig, &len), 0) << "small buffer";
  // The capacity is made sufficient again, so the refusals below come from the id or the key and
  // not from the buffer.
  len = 128;
  EXPECT_EQ(ASIP_Sign(kAlgVerify, key_, msg_.data(), 3, sig, &len), 0) << "wrong id";
  EXPECT_EQ(ASIP_Sign(kAlgSign, PrivateKey(), msg_.data(), 3, sig, &len), 0) << "no key";
  PrivateKey p384(EVP_EC_gen("P-384"));
  ASSERT_TRUE(p384.valid());
  EXPECT_EQ(ASIP_Sign(kAlgSign, p384, msg_.data(), 3, sig, &len), 0) << "not P-256";
}

TEST_F(SignatureTest, FilesSignAndVerifyLikeMemory) {
  test::TempPrefix prefix;
  const std::string file = prefix.File("message.sig");
  Bytes big(200000);
  // The product is cut to its low byte, giving 0, 31, 62 and so on. As 31 is odd, the pattern
  // repeats only after 256 bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 31);
  test::WriteAll(file, big);
  Bytes sig(128);
  int len = 128;
  ASSERT_EQ(ASIP_SignFile(kAlgSign, key_, file.c_str(), sig.data(), &len), 1);
  // Crosses the two interfaces: the file's signature is verified from memory here, and one made in
  // memory is verified against the file next.
  EXPECT_EQ(Verify(big, sig), 1) << "a file signature is one of its content";
  EXPECT_EQ(ASIP_VerifyFile(kAlgVerify, pub_, file.c_str(), Sign(big).data(), 128), 1);
  // The changed byte lies far inside the file, so verification must hash all the way to it to
  // notice the change.
  big[150000] ^= 1;
  test::WriteAll(file, big);
  EXPECT_EQ(ASIP_VerifyFile(kAlgVerify, pub_, file.c_str(), sig.data(), 128), 0);
  const std::string missing = prefix.File("none.sig");
  EXPECT_EQ(ASIP_VerifyFile(kAlgVerify, pub_, missing.c_str(), sig.data(), 128), 0);
  // A missing file gives 0 from both calls, the same result as a signature that does not match.
  EXPECT_EQ(ASIP_SignFile(kAlgSign, key_, missing.c_str(), sig.data(), &len), 0);
}

}  // namespace
}  // namespace tevo::crypto
