/*
 * Converts keys and certificates between DER, PEM and files and the owning handles. The parsers
 * check size and form, then give OpenSSL's object to a handle that frees it; a failure yields an
 * empty handle instead of an error code. ReadFile joins the parts: ReadFileBytes loads the bytes,
 * and their start decides between FromPem and FromDer.
 */
#include "platform/crypto/keys.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/path.h"

namespace tevo::crypto {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

constexpr std::size_t kMaxCertFile = 1 << 20;

}  // namespace

// Compares the numeric id of the curve and not its name, since OBJ_txt2nid maps short names, long
// names and dotted OIDs to the same id. An unknown name gives NID_undef and so false.
bool IsP256(const EVP_PKEY* key) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {};
  std::size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &len) !=
      1)
    return false;
  return OBJ_txt2nid(group) == NID_X9_62_prime256v1;
}

PrivateKey PrivateKey::FromPkcs8Der(const unsigned char* der, std::size_t len) {
  // The 65536-byte limit also keeps the cast to long below in range.
  if (der == nullptr || len == 0 || len > 1 << 16) return PrivateKey();
  const unsigned char* p = der;
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(len));
  if (info == nullptr) return PrivateKey();
  // Trailing bytes after the structure mean a damaged key buffer.
  EVP_PKEY* key = p == der + len ? EVP_PKCS82PKEY(info) : nullptr;
  PKCS8_PRIV_KEY_INFO_free(info);
  return PrivateKey(key);
}

// Encodes only the public part and parses it back, giving a separate key object without the
// private value. Sharing key_ by reference would carry the private key along.
PublicKey PrivateKey::Public() const {
  if (!key_) return PublicKey();
  unsigned char* der = nullptr;
  int len = i2d_PUBKEY(key_.get(), &der);
  if (len <= 0) return PublicKey();
  // d2i_PUBKEY advances the pointer it is given, so it gets a copy; der must still point to the
  // start when it is freed.
  const unsigned char* p = der;
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, len);
  OPENSSL_free(der);
  return PublicKey(pub);
}

Certificate Certificate::FromDer(const unsigned char* der, std::size_t len) {
  if (der == nullptr || len == 0 || len > kMaxCertFile) return Certificate();
  const unsigned char* p = der;
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(len));
  // The parser stops at the end of the certificate, so p falling short of the end means extra
  // bytes follow, and the input is refused.
  if (cert != nullptr && p != der + len) {
    X509_free(cert);
    cert = nullptr;
  }
  return Certificate(cert);
}

Certificate Certificate::FromPem(const unsigned char* pem, std::size_t len) {
  if (pem == nullptr || len == 0 || len > kMaxCertFile) return Certificate();
  // The BIO reads pem in place without copying it, so the bytes must outlive the BIO, which they
  // do within this call. The size limit above keeps the cast to int in range.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem, static_cast<int>(len)));
  if (!bio) return Certificate();
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Certificate Certificate::ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (!ReadFileBytes(path, kMaxCertFile, &bytes) || bytes.empty()) return Certificate();
  static constexpr char kPemStart[] = "-----BEGIN";
  // sizeof counts the terminating NUL, so it is 11 and the comparison covers 10 characters. The
  // marker must stand at the very start; a DER certificate begins with 0x30 and cannot match '-'.
  const bool pem = bytes.size() > sizeof(kPemStart) &&
                   std::equal(kPemStart, kPemStart + sizeof(kPemStart) - 1, bytes.begin());
  return pem ? FromPem(bytes.data(), bytes.size()) : FromDer(bytes.data(), bytes.size());
}

Certificate Certificate::Share(X509* cert) {
  // The handle releases one reference when destroyed, so it must first gain one of its own;
  // otherwise the owner's certificate would be freed early.
  if (cert == nullptr || X509_up_ref(cert) != 1) return Certificate();
  return Certificate(cert);
}

std::vector<unsigned char> Certificate::ToDer() const {
  std::vector<unsigned char> out;
  if (!cert_) return out;
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer itself, hence the copy and the OPENSSL_free
  // below.
  int len = i2d_X509(cert_.get(), &der);
  if (len > 0) out.assign(der, der + len);
  OPENSSL_free(der);
  return out;
}

std::string Certificate::ToPem() const {
  std::string out;
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!cert_ || !bio || PEM_write_bio_X509(bio.get(), cert_.get()) != 1) return out;
  char* data = nullptr;
  // data points into the BIO's own memory, so the text is copied before bio is destroyed.
  long len = BIO_get_mem_data(bio.get(), &data);
  if (len > 0) out.assign(data, static_cast<std::size_t>(len));
  return out;
}

PublicKey Certificate::PublicKeyOf() const {
  if (!cert_) return PublicKey();
  return PublicKey(X509_get_pubkey(cert_.get()));
}

bool ReadFileBytes(const std::string& path, std::size_t maxLen, std::vector<unsigned char>* out) {
  if (out == nullptr || path.empty()) return false;
  std::ifstream in(platform::NativePath(path), std::ios::binary);
  if (!in) return false;
  std::vector<unsigned char> bytes;
  char buf[8192];
  // A short read sets the fail state but still delivers bytes, which gcount reports. A 10000-byte
  // file gives 8192, then 1808 from the failing read, then 0, which ends the loop.
  while (in.read(buf, sizeof(buf)) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    // Checked per chunk, so a huge file is given up at most 8192 bytes past the limit and not read
    // to its end.
    if (bytes.size() > maxLen) return false;
  }
  // End of file also ends the loop, so bad() is what tells a real read error apart. An empty file
  // is a success with no bytes.
  if (in.bad()) return false;
  *out = std::move(bytes);
  return true;
}

}  // namespace tevo::crypto
