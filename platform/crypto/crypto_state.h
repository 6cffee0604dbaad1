#pragma once
// The crypto layer's process-wide state, all in one place: the derived-key caches of the
// record and password ciphers, the fetched cipher implementations, the name of the crypto
// device in use (the "device model" of certificate information) and the thread-local text
// of the last failure. Everything here is safe to use from any thread.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tevo::crypto {

// A 64-byte key derived with PBKDF2-HMAC-SHA256 (100000 iterations).
using DerivedKey = std::array<unsigned char, 64>;

// Which salt a derived key was made with.
enum class KeyPurpose { kRecordCipher, kPasswordCipher };

// Returns the key derived from secret for purpose, from the cache when it was derived
// before. False only when the derivation itself fails.
bool DeriveKeyCached(KeyPurpose purpose, std::string_view secret, DerivedKey* out);

// Drops every cached key (wiping it). For tests and for a PIN change that wants the old
// keys gone.
void ClearKeyCache();

// Number of keys currently cached (for tests).
std::size_t KeyCacheSize();

// Cipher implementations fetched once from the default provider (nullptr if unavailable).
const EVP_CIPHER* SessionCipher();   // DES-EDE-CBC
const EVP_CIPHER* RecordCipher();    // AES-256-XTS
const EVP_CIPHER* PasswordCipher();  // AES-256-SIV

// The name of the crypto device in use, reported as the device model of certificate
// information. Set by ASIP_E_Init_Engine; programs without an engine set it themselves.
void SetDeviceModel(std::string_view name);
std::string DeviceModel();

// The text of the last failure on this thread ("" when none), for the callers that log
// "...error: %s". Each failing call of the layer sets it.
void SetLastErrorText(std::string_view text);
const char* LastErrorText();

// Sets the text of the last failure and gives 0, the failure result of the layer's calls.
inline int Fail(std::string_view why) {
  SetLastErrorText(why);
  return 0;
}

}  // namespace tevo::crypto
