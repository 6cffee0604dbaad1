/*
 * Keeps the crypto layer's shared state behind accessor functions: a bounded cache of derived
 * keys, the fetched ciphers and the device name, each a function-local static built on first use,
 * plus an error text per thread. DeriveKeyCached looks a key up by digest, derives it on a miss
 * with the lock released, then locks again to store it. The key cache and the device name each
 * have their own mutex, and no function here holds both.
 */
#include "platform/crypto/crypto_state.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tevo::crypto {
namespace {

// The iteration count and the salts are part of the key: changing one of them yields different
// keys from the same secret, and data enciphered under the former keys would no longer decrypt.
constexpr int kPbkdf2Iterations = 100000;
constexpr std::string_view kRecordSalt = "TEVO record cipher";
constexpr std::string_view kPasswordSalt = "TEVO password cipher";
// A gateway uses one PIN and one or two stored-password keys; a few more slots cover a
// PIN change and tests without letting the cache grow without bound.
constexpr std::size_t kCacheSlots = 16;

// Entries are found by a digest of purpose and secret, so the cache never holds the
// secret itself.
struct CacheEntry {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> id{};
  DerivedKey key{};
  // Value of the cache's clock at the last hit or at insertion; the smallest one marks the entry
  // to evict.
  unsigned long long lastUse = 0;
};

struct KeyCache {
  std::mutex mutex;
  std::vector<CacheEntry> entries;  // Protected by mutex.
  // Goes up by one on each hit and each insertion, so no two entries share a lastUse and the order
  // of use is unambiguous.
  unsigned long long clock = 0;     // Protected by mutex.
};

KeyCache& Cache() {
  static KeyCache cache;
  return cache;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> EntryId(KeyPurpose purpose,
                                                        std::string_view secret) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> id{};
  // Hashed ahead of the secret, so that one secret used for both purposes gets two ids and the
  // record key is not returned for the password cipher.
  unsigned char tag = purpose == KeyPurpose::kRecordCipher ? 'R' : 'P';
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned int len = 0;
  bool ok = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(md, &tag, 1) == 1 &&
            EVP_DigestUpdate(md, secret.data(), secret.size()) == 1 &&
            EVP_DigestFinal_ex(md, id.data(), &len) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) id.fill(0);
  return id;
}

// Fills the whole of out, 64 bytes, which is the key length of both AES-256-XTS and AES-256-SIV.
// The purpose picks the salt, so equal secrets still give unrelated keys.
bool Derive(KeyPurpose purpose, std::string_view secret, DerivedKey* out) {
  std::string_view salt = purpose == KeyPurpose::kRecordCipher ? kRecordSalt : kPasswordSalt;
  return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()),
                           static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                           static_cast<int>(out->size()), out->data()) == 1;
}

// The handles live until the static object is destroyed at exit. A failed fetch leaves nullptr,
// which EVP_CIPHER_free accepts.
struct FetchedCiphers {
  EVP_CIPHER* session = EVP_CIPHER_fetch(nullptr, "DES-EDE-CBC", nullptr);
  EVP_CIPHER* record = EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr);
  EVP_CIPHER* password = EVP_CIPHER_fetch(nullptr, "AES-256-SIV", nullptr);
  ~FetchedCiphers() {
    EVP_CIPHER_free(session);
    EVP_CIPHER_free(record);
    EVP_CIPHER_free(password);
  }
};

const FetchedCiphers& Ciphers() {
  static FetchedCiphers ciphers;
  return ciphers;
}

struct DeviceName {
  std::mutex mutex;
  std::string name;  // Protected by mutex.
};

DeviceName& Device() {
  static DeviceName device;
  return device;
}

thread_local std::string t_lastError;

}  // namespace

bool DeriveKeyCached(KeyPurpose purpose, std::string_view secret, DerivedKey* out) {
  if (out == nullptr) return false;
  const auto id = EntryId(purpose, secret);
  KeyCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (CacheEntry& e : cache.entries) {
      if (e.id == id) {
        e.lastUse = ++cache.clock;
        *out = e.key;
        return true;
      }
    }
  }
  // Derive outside the lock: 100000 iterations must not stall other threads' lookups.
  DerivedKey key{};
  if (!Derive(purpose, secret, &key)) {
    OPENSSL_cleanse(key.data(), key.size());
    return false;
  }
  *out = key;
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Another thread may have derived and stored the same key while the lock was released; looking
  // again avoids a duplicate entry.
  auto same = std::find_if(cache.entries.begin(), cache.entries.end(),
                           [&](const CacheEntry& e) { return e.id == id; });
  if (same == cache.entries.end()) {
    if (cache.entries.size() >= kCacheSlots) {
      // With 16 entries in use, a 17th key replaces the one with the lowest lastUse, so the cache
      // stays at 16.
      auto oldest = std::min_element(
          cache.entries.begin(), cache.entries.end(),
          [](const CacheEntry& a, const CacheEntry& b) { return a.lastUse < b.lastUse; });
      OPENSSL_cleanse(oldest->key.data(), oldest->key.size());
      cache.entries.erase(oldest);
    }
    cache.entries.push_back(CacheEntry{id, key, ++cache.clock});
  }
  OPENSSL_cleanse(key.data(), key.size());
  return true;
}

void ClearKeyCache() {
  KeyCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // clear() destroys the entries without overwriting their bytes, so the keys are wiped
  // beforehand.
  for (CacheEntry& e : cache.entries) OPENSSL_cleanse(e.key.data(), e.key.size());
  cache.entries.clear();
}

std::size_t KeyCacheSize() {
  KeyCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.entries.size();
}

// These three lend out pointers that the static object owns; callers must not free them.
const EVP_CIPHER* SessionCipher() { return Ciphers().session; }
const EVP_CIPHER* RecordCipher() { return Ciphers().record; }
const EVP_CIPHER* PasswordCipher() { return Ciphers().password; }

void SetDeviceModel(std::string_view name) {
  DeviceName& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.name.assign(name);
}

// Returns a copy made under the lock, so a later SetDeviceModel cannot change a name already
// handed out.
std::string DeviceModel() {
  DeviceName& d = Device();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.name;
}

void SetLastErrorText(std::string_view text) { t_lastError.assign(text); }
// The pointer holds only until this thread sets another text or ends; copy the text to keep it
// longer.
const char* LastErrorText() { return t_lastError.c_str(); }

}  // namespace tevo::crypto
