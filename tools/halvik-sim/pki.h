#pragma once
// Keys, certificates and the 128-byte data signature of the simulated central side, over
// OpenSSL: P-256 keys, X.509 v3 certificates issued by the simulator's authority.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tevo::tools::halvik {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct CertRequest {
  std::string commonName;
  std::string organization;
  std::string unit;  // organizationalUnitName; empty = none
  long serial = 1;
  int days = 3650;
  bool authority = false;
  bool server = false;  // serverAuth, else clientAuth (authority: neither)
};

PkeyPtr NewP256Key();
// Issues a certificate for key; issuer == nullptr makes it self-signed with key.
X509Ptr IssueCertificate(const CertRequest& req, EVP_PKEY* key, X509* issuer,
                         EVP_PKEY* issuerKey);

bool WriteCertPem(const std::filesystem::path& p, X509* cert);
bool WriteCertDer(const std::filesystem::path& p, X509* cert);
// PKCS#8 PEM, not enciphered, file mode 0600.
bool WriteKeyPem(const std::filesystem::path& p, EVP_PKEY* key);
X509Ptr ReadCertPem(const std::filesystem::path& p);
PkeyPtr ReadKeyPem(const std::filesystem::path& p);

// The first 8 characters of the certificate subject's commonName (the owner code).
std::string OwnerCode(X509* cert);

inline constexpr std::size_t kSignatureLen = 128;
using Signature = std::array<unsigned char, kSignatureLen>;

// The crypto layer's data signature (ECDSA P-256 over SHA-256; r and s, 32 bytes each,
// big-endian, then 64 zero bytes), so both ends of the link agree on the form.
bool SignData(EVP_PKEY* key, std::string_view data, Signature& sig);
// Verifies a 128-byte field of that form; anything else (non-zero tail) is refused.
bool VerifyData(EVP_PKEY* pub, std::string_view data, const unsigned char* sig);

}  // namespace tevo::tools::halvik
