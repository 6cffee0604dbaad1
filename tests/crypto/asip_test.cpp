// Ciphers, digest and random bytes of the crypto support layer.

#include "platform/crypto/asip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/crypto_state.h"
#include "tests/crypto/test_util.h"

namespace tevo::crypto {
namespace {

using test::Bytes;
using test::FromHex;
using test::FromText;
using test::ToHex;

// Checks the session cipher, the record cipher, the password cipher, the digest, the random bytes
// and the cache of derived keys. Fixed vectors made with other tools pin the exact output, round
// trips cover the lengths, and the refusal tests cover capacity, key and input errors. Encrypt and
// Decrypt wrap the two cipher calls for the session and record tests, while the password tests
// call their functions directly because those report failure as -1 instead of 0. The key cache is
// shared by the whole process, so the tests that count its entries clear it first.
const Bytes kSessionKey = FromHex("0123456789abcdeffedcba9876543210");
const unsigned char kPin[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};

// The direction is part of the key block, so enciphering and deciphering need separate blocks made
// from the same 16 bytes.
KeyBlock SessionKey(std::uint32_t direction) {
  return MakeKeyBlock(kSessionKey.data(), 16, direction);
}
// Unlike the session key, this block carries no direction; the tests use it both ways.
KeyBlock RecordKey() { return MakeKeyBlock(kPin, 8, kAlgRecord); }

// Hands back the enciphered bytes, or an empty vector when the call fails, so a caller has to look
// at rc to tell a failure from an empty result.
Bytes Encrypt(std::uint32_t alg, const KeyBlock& key, const Bytes& in, int capacity, int* rc) {
  Bytes out(static_cast<std::size_t>(capacity) + 1, 0xEE);
  // The length works in both directions: it goes in as the room available and comes out as the
  // number of bytes produced.
  int len = capacity;
  *rc = ASIP_Encrypt(alg, key, in.data(), static_cast<int>(in.size()), out.data(), &len);
  out.resize(*rc == 1 ? static_cast<std::size_t>(len) : 0);
  return out;
}

// Same contract as Encrypt. For an enciphered empty text, rc is 1 and the vector is empty, which
// is why rc is checked as well as the bytes.
Bytes Decrypt(std::uint32_t alg, const KeyBlock& key, const Bytes& in, int capacity, int* rc) {
  Bytes out(static_cast<std::size_t>(capacity) + 1, 0xEE);
  int len = capacity;
  *rc = ASIP_Decrypt(alg, key, in.data(), static_cast<int>(in.size()), out.data(), &len);
  out.resize(*rc == 1 ? static_cast<std::size_t>(len) : 0);
  return out;
}

// Expected bytes made with the openssl command line:
//   printf 'TEVO session test' | openssl enc -des-ede-cbc
//     -K 0123456789abcdeffedcba9876543210 -iv 0000000000000000 | xxd -p   (one line)
TEST(SessionCipher, MatchesOpensslCommandLine) {
  int rc = 0;
  // The text has 17 bytes, so padding adds 7 and the result is 24 bytes, or 48 hex digits.
  Bytes ct =
      Encrypt(kAlgSessionDes, SessionKey(kEncipher), FromText("TEVO session test"), 16392, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(ToHex(ct), "67f832c68916b8fd77ce6c10ff0f2046f0be79ed4d60f1d3");
  Bytes pt = Decrypt(kAlgSessionDes, SessionKey(kDecipher), ct, 16384, &rc);
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(pt, FromText("TEVO session test"));
}

// Every call stands alone: n bytes become n + 8 - n % 8, and come back whole.
TEST(SessionCipher, LengthRuleAndRoundTrip) {
  struct Case {
    int clear;
    int enciphered;
  };
  // A length that is already a multiple of 8 still gains a full block of padding: 8 becomes 16 and
  // 16384 becomes 16392. The last case fills both capacities used below, 16392 for the enciphered
  // form and 16384 for the clear one.
  const Case cases[] = {{0, 8},     {1, 8},         {7, 8},        {8, 16},
                        {100, 104}, {16383, 16384}, {16384, 16392}};
  for (const Case& c : cases) {
    Bytes clear(static_cast<std::size_t>(c.clear));
    for (std::size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<unsigned char>(i * 7);
    int rc = 0;
    Bytes ct = Encrypt(kAlgSessionDes, SessionKey(kEncipher), clear, 16392, &rc);
    ASSERT_EQ(rc, 1) << c.clear;
    EXPECT_EQ(static_cast<int>(ct.size()), c.enciphered) << c.clear;
    Bytes back = Decrypt(kAlgSessionDes, SessionKey(kDecipher), ct, 16384, &rc);
    ASSERT_EQ(rc, 1) << c.clear;
    EXPECT_EQ(back, clear) << c.clear;
  }
}

TEST(SessionCipher, RefusesWhatDoesNotFit) {
  int rc = 0;
  // Output capacity one byte short: nothing written, failure.
  Bytes out(104, 0xEE);
  // 100 clear bytes need 100 + 8 - 4 = 104, so 103 is the largest capacity that must fail. The
  // first byte of the filler shows whether output was begun.
  int len = 103;
  Bytes clear(100, 1);
  EXPECT_EQ(
      ASIP_Encrypt(kAlgSessionDes, SessionKey(kEncipher), clear.data(), 100, out.data(), &len), 0);
  EXPECT_EQ(out[0], 0xEE);
  // Clear text longer than the decipher capacity.
  Bytes ct = Encrypt(kAlgSessionDes, SessionKey(kEncipher), clear, 16392, &rc);
  // The enciphered input is intact here; only the room for its 100 clear bytes is one short.
  Decrypt(kAlgSessionDes, SessionKey(kDecipher), ct, 99, &rc);
  EXPECT_EQ(rc, 0);
  // Not a whole number of blocks, empty, wrong key length, damaged padding.
  Decrypt(kAlgSessionDes, SessionKey(kDecipher), Bytes(ct.begin(), ct.end() - 1), 16384, &rc);
  EXPECT_EQ(rc, 0);
  Decrypt(kAlgSessionDes, SessionKey(kDecipher), Bytes{}, 16384, &rc);
  EXPECT_EQ(rc, 0);
  // The session cipher takes 16 key bytes; the same key cut to 8 has to be refused.
  Encrypt(kAlgSessionDes, MakeKeyBlock(kSessionKey.data(), 8, kEncipher), clear, 16392, &rc);
  EXPECT_EQ(rc, 0);
  Bytes other = FromHex("00000000000000000000000000000000");
  // The inner Encrypt runs first, as an argument, and also writes rc; the outer Decrypt overwrites
  // it, so the check below sees the result of deciphering. Key and text are fixed, which keeps the
  // outcome the same on each run.
  Decrypt(kAlgSessionDes, MakeKeyBlock(other.data(), 16, kDecipher),
          Encrypt(kAlgSessionDes, SessionKey(kEncipher), Bytes(8, 8), 16, &rc), 16384, &rc);
  EXPECT_EQ(rc, 0) << "a wrong key almost always breaks the padding";
  EXPECT_STRNE(LastErrorText(), "");
}

// Expected bytes made with Python's hashlib and the cryptography package:
//   k = hashlib.pbkdf2_hmac('sha256', b'12345678', b'TEVO record cipher', 100000, 64)
//   Cipher(algorithms.AES(k), modes.XTS(b'\0' * 16)).encryptor().update(bytes(range(43)))
// (the key also equals `openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt pass:12345678
//  -kdfopt 'salt:TEVO record cipher' -kdfopt iter:100000 PBKDF2`).
TEST(RecordCipher, MatchesIndependentXts) {
  struct Case {
    Bytes clear;
    const char* expected;
  };
  // 43 bytes are two whole blocks of 16 and 11 bytes more, so this case goes through the
  // ciphertext stealing of XTS. The other case is exactly one block.
  Bytes seq(43);
  for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<unsigned char>(i);
  const Case cases[] = {
      {seq,
       "14fb5190ca439294d13f0198b068731493c499c2ccaeca51ac927896b58d010d5f3fa0b90fb1aad48538bd"},
      {FromText("0123456789ABCDEF"), "3d5a74e0687b2ba457bc87169955dcae"},
  };
  for (const Case& c : cases) {
    int rc = 0;
    // The record cipher keeps the length, so the input length serves as the capacity in both
    // directions.
    const int n = static_cast<int>(c.clear.size());
    Bytes ct = Encrypt(kAlgRecord, RecordKey(), c.clear, n, &rc);
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(ToHex(ct), c.expected);
    EXPECT_EQ(Decrypt(kAlgRecord, RecordKey(), ct, n, &rc), c.clear);
    EXPECT_EQ(rc, 1);
  }
}

TEST(RecordCipher, RecordLengthsRoundTripAndShortInputFails) {
  // 16 is the smallest length accepted. The others all leave a partial last block, from 1 byte
  // over (17) to 11 bytes over (43).
  for (int n : {16, 17, 43, 70, 130, 1000}) {
    Bytes clear(static_cast<std::size_t>(n), static_cast<unsigned char>(n));
    int rc = 0;
    Bytes ct = Encrypt(kAlgRecord, RecordKey(), clear, n, &rc);
    ASSERT_EQ(rc, 1) << n;
    EXPECT_EQ(static_cast<int>(ct.size()), n);
    EXPECT_NE(ct, clear);
    EXPECT_EQ(Decrypt(kAlgRecord, RecordKey(), ct, n, &rc), clear) << n;
  }
  int rc = 1;
  // XTS needs at least one whole block of 16 bytes, so 15 is refused both ways.
  Encrypt(kAlgRecord, RecordKey(), Bytes(15, 1), 15, &rc);
  EXPECT_EQ(rc, 0);
  Decrypt(kAlgRecord, RecordKey(), Bytes(15, 1), 15, &rc);
  EXPECT_EQ(rc, 0);
  Encrypt(kAlgRecord, RecordKey(), Bytes(43, 1), 42, &rc);
  EXPECT_EQ(rc, 0) << "capacity below the record length";
  Encrypt(kAlgRecord, MakeKeyBlock(kPin, 7, kAlgRecord), Bytes(43, 1), 43, &rc);
  EXPECT_EQ(rc, 0) << "key length other than 8";
  Encrypt(0x1234, RecordKey(), Bytes(43, 1), 43, &rc);
  EXPECT_EQ(rc, 0) << "unknown algorithm";
}

TEST(RecordCipher, AnotherPinGivesOtherBytes) {
  const unsigned char pin2[8] = {'1', '2', '3', '4', '5', '6', '7', '9'};
  Bytes clear(43, 'x');
  int rc = 0;
  Bytes a = Encrypt(kAlgRecord, RecordKey(), clear, 43, &rc);
  Bytes b = Encrypt(kAlgRecord, MakeKeyBlock(pin2, 8, kAlgRecord), clear, 43, &rc);
  EXPECT_NE(a, b);
  // The result code is not checked here: XTS output carries no tag that could reveal a wrong key,
  // so the difference shows in the bytes.
  EXPECT_NE(Decrypt(kAlgRecord, MakeKeyBlock(pin2, 8, kAlgRecord), a, 43, &rc), clear);
}

TEST(KeyCache, DerivedKeysAreCachedAndSharedAcrossThreads) {
  // Entries left by earlier tests would upset the counts below.
  ClearKeyCache();
  EXPECT_EQ(KeyCacheSize(), 0u);
  std::vector<std::thread> threads;
  // Sized before the threads start, so the vector does not move and each thread writes its own
  // element without a lock.
  std::vector<Bytes> results(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&results, t] {
      int rc = 0;
      results[static_cast<std::size_t>(t)] =
          Encrypt(kAlgRecord, RecordKey(), Bytes(43, 5), 43, &rc);
    });
  }
  // The results and the cache size may be read only after all the writers have finished.
  for (auto& th : threads) th.join();
  for (const Bytes& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_EQ(KeyCacheSize(), 1u) << "one PIN, one cached key";
  DerivedKey record{};
  DerivedKey password{};
  // This text equals the bytes of kPin, so the call finds the entry the threads left. The next
  // call uses the same text for another purpose and adds the second entry.
  ASSERT_TRUE(DeriveKeyCached(KeyPurpose::kRecordCipher, "12345678", &record));
  ASSERT_TRUE(DeriveKeyCached(KeyPurpose::kPasswordCipher, "12345678", &password));
  EXPECT_NE(record, password) << "the salts keep the purposes apart";
  EXPECT_EQ(KeyCacheSize(), 2u);
}

TEST(KeyCache, StaysBoundedAndEvictedKeysComeBackTheSame) {
  ClearKeyCache();
  DerivedKey first{};
  ASSERT_TRUE(DeriveKeyCached(KeyPurpose::kPasswordCipher, "secret-0", &first));
  // With "secret-0" this makes 17 different passwords, one more than the 16 entries the cache
  // keeps.
  for (int i = 1; i <= 16; ++i) {
    DerivedKey k{};
    ASSERT_TRUE(DeriveKeyCached(KeyPurpose::kPasswordCipher, "secret-" + std::to_string(i), &k));
  }
  EXPECT_EQ(KeyCacheSize(), 16u);
  DerivedKey again{};
  // The key must be the same whether it is still cached or derived again, and asking for it must
  // not push the cache past its bound.
  ASSERT_TRUE(DeriveKeyCached(KeyPurpose::kPasswordCipher, "secret-0", &again));
  EXPECT_EQ(again, first);
  EXPECT_EQ(KeyCacheSize(), 16u);
  ClearKeyCache();
}

// Expected bytes made with Python's cryptography package:
//   k = hashlib.pbkdf2_hmac('sha256', b'12345678', b'TEVO password cipher', 100000, 64)
//   AESSIV(k).encrypt(b'TEVO PIN CHECK', None)   # synthetic IV first
TEST(PasswordCipher, MatchesIndependentSiv) {
  const Bytes clear = FromText("TEVO PIN CHECK");
  unsigned char out[64];
  int len = sizeof(out);
  ASSERT_EQ(ASIP_PasswordEncrypt("12345678", clear.data(), 14, out, &len), 1);
  // The 16 bytes of the synthetic IV come first, followed by as many bytes as the clear text: 16 +
  // 14 = 30.
  ASSERT_EQ(len, 30);
  EXPECT_EQ(ToHex(out, 30), "3bbfa16ed838efbbb79b442ebfbbff2fe1544b58da9797a20e3b5e877b5e");
  unsigned char back[64];
  int backLen = sizeof(back);
  ASSERT_EQ(ASIP_PasswordDecrypt("12345678", out, 30, back, &backLen), 1);
  EXPECT_EQ(Bytes(back, back + backLen), clear);
}

class PasswordCipherFailure : public ::testing::Test {
 protected:
  // Seals the clear text anew for each test. The 40 clear bytes give 56 sealed ones, and len_
  // changes from the capacity to that length.
  void SetUp() override {
    len_ = sizeof(sealed_);
    ASSERT_EQ(ASIP_PasswordEncrypt("12345678", clear_.data(), static_cast<int>(clear_.size()),
                                   sealed_, &len_),
              1);
  }
  // Resets the length and refills the buffer before each call, because the call uses the length
  // both ways and an earlier result could hide bytes released by a failure.
  int Open(const char* password, const unsigned char* in, int inLen, int capacity = 2048) {
    outLen_ = capacity;
    std::memset(out_, 0xEE, sizeof(out_));
    return ASIP_PasswordDecrypt(password, in, inLen, out_, &outLen_);
  }
  const Bytes clear_ = FromText("a private key of some length, 0123456789");
  unsigned char sealed_[2048];
  int len_ = 0;
  unsigned char out_[2048];
  int outLen_ = 0;
};

TEST_F(PasswordCipherFailure, WrongPasswordFails) {
  EXPECT_EQ(Open("12345679", sealed_, len_), -1);
  EXPECT_EQ(Open("1234567", sealed_, len_), -1);
  EXPECT_EQ(Open("", sealed_, len_), -1);
  EXPECT_EQ(out_[0], 0xEE) << "nothing released on failure";
}

TEST_F(PasswordCipherFailure, AnyDamagedByteFails) {
  // Covers the synthetic IV as well as the enciphered text, since a change in either has to be
  // noticed. Each round starts from a fresh copy, so only one byte differs.
  for (int i = 0; i < len_; ++i) {
    unsigned char damaged[2048];
    std::memcpy(damaged, sealed_, static_cast<std::size_t>(len_));
    damaged[i] ^= 0x01;
    EXPECT_EQ(Open("12345678", damaged, len_), -1) << "byte " << i;
  }
  EXPECT_EQ(Open("12345678", sealed_, len_ - 1), -1) << "truncated";
  EXPECT_EQ(Open("12345678", sealed_, 15), -1) << "shorter than the synthetic IV";
  // 56 - 17 = 39, one byte less than the clear text needs.
  EXPECT_EQ(Open("12345678", sealed_, len_, len_ - 17), -1) << "capacity too small";
  // The untouched input still opens, so the failures above come from the changes made and not from
  // the fixture.
  EXPECT_EQ(Open("12345678", sealed_, len_), 1);
  EXPECT_EQ(outLen_, static_cast<int>(clear_.size()));
}

TEST(PasswordCipher, EncipherRefusesSmallCapacityAndIsDeterministic) {
  const Bytes clear = FromText("proxy password");
  unsigned char a[64];
  unsigned char b[64];
  int la = 29;  // one short of 14 + 16
  EXPECT_EQ(ASIP_PasswordEncrypt("{kta}+=?;^8|~", clear.data(), 14, a, &la), -1);
  la = sizeof(a);
  int lb = sizeof(b);
  ASSERT_EQ(ASIP_PasswordEncrypt("{kta}+=?;^8|~", clear.data(), 14, a, &la), 1);
  ASSERT_EQ(ASIP_PasswordEncrypt("{kta}+=?;^8|~", clear.data(), 14, b, &lb), 1);
  // SIV derives its IV from the key and the text, so equal input gives equal output. Stored values
  // can be compared, but equal texts under one password also look equal.
  EXPECT_EQ(Bytes(a, a + la), Bytes(b, b + lb));
  EXPECT_EQ(ASIP_PasswordEncrypt(nullptr, clear.data(), 14, a, &la), -1);
}

TEST(PasswordCipher, EmptyClearTextIsRefused) {
  unsigned char sealed[32];
  int len = sizeof(sealed);
  const unsigned char none = 0;
  // The pointer is valid, so it is the zero length that is refused.
  EXPECT_EQ(ASIP_PasswordEncrypt("12345678", &none, 0, sealed, &len), -1);
  // Sixteen bytes would be a synthetic IV alone.
  const Bytes clear = FromText("x");
  len = sizeof(sealed);
  ASSERT_EQ(ASIP_PasswordEncrypt("12345678", clear.data(), 1, sealed, &len), 1);
  unsigned char out[4];
  int outLen = sizeof(out);
  // One clear byte gives 17 sealed ones; passing 16 leaves out the enciphered text and keeps just
  // the IV.
  EXPECT_EQ(ASIP_PasswordDecrypt("12345678", sealed, 16, out, &outLen), -1);
}

// SHA-256 of "abc" from `printf abc | openssl dgst -sha256`, first 16 bytes.
TEST(AsipHash, IsSha256CutTo16) {
  unsigned char out[32];
  int len = sizeof(out);
  const Bytes abc = FromText("abc");
  ASSERT_EQ(ASIP_HASH(kAlgHash1, abc.data(), 3, out, &len), 1);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(ToHex(out, 16), "ba7816bf8f01cfea414140de5dae2223");
  // The digest needs room for 16 bytes, so 15 fails. The capacity is then put back to 16 so that
  // the next refusal is due to the algorithm number.
  len = 15;
  EXPECT_EQ(ASIP_HASH(kAlgHash1, abc.data(), 3, out, &len), 0);
  len = 16;
  EXPECT_EQ(ASIP_HASH(2, abc.data(), 3, out, &len), 0);
}

TEST(AsipRandom, FillsAndDiffers) {
  unsigned char a[8] = {};
  unsigned char b[8] = {};
  ASSERT_EQ(ASIP_GenRandData(a, 8), 1);
  ASSERT_EQ(ASIP_GenRandData(b, 8), 1);
  // Two independent draws of 8 random bytes agree with a chance of 1 in 2^64, so a match points to
  // a generator that repeats itself.
  EXPECT_NE(std::memcmp(a, b, 8), 0);
  EXPECT_EQ(ASIP_GenRandData(nullptr, 8), 0);
}

}  // namespace
}  // namespace tevo::crypto
