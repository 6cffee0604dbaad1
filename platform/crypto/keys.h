#pragma once
// Owned handles of keys and certificates (RAII over OpenSSL objects). An empty handle
// stands for "no key"; every function that takes one refuses an empty handle.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tevo::crypto {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};

// True when key is an EC key on the P-256 curve.
bool IsP256(const EVP_PKEY* key);

// A public key (from a certificate).
class PublicKey {
 public:
  PublicKey() = default;
  explicit PublicKey(EVP_PKEY* adopt) : key_(adopt) {}
  // Takes a new reference to a key owned elsewhere.
  static PublicKey Share(EVP_PKEY* key) {
    return key != nullptr && EVP_PKEY_up_ref(key) == 1 ? PublicKey(key) : PublicKey();
  }
  bool valid() const { return key_ != nullptr; }
  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

// A private key (signing key of the site, or a key made by the certificate tools).
class PrivateKey {
 public:
  PrivateKey() = default;
  explicit PrivateKey(EVP_PKEY* adopt) : key_(adopt) {}
  // Takes a new reference to a key owned elsewhere.
  static PrivateKey Share(EVP_PKEY* key) {
    return key != nullptr && EVP_PKEY_up_ref(key) == 1 ? PrivateKey(key) : PrivateKey();
  }
  // Parses PKCS#8 DER (unenciphered PrivateKeyInfo); empty on failure.
  static PrivateKey FromPkcs8Der(const unsigned char* der, std::size_t len);
  bool valid() const { return key_ != nullptr; }
  EVP_PKEY* get() const { return key_.get(); }
  // The matching public key (a new handle); empty when this one is.
  PublicKey Public() const;

 private:
  std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

// An X.509 certificate.
class Certificate {
 public:
  Certificate() = default;
  explicit Certificate(X509* adopt) : cert_(adopt) {}
  // Parses DER bytes; empty on failure.
  static Certificate FromDer(const unsigned char* der, std::size_t len);
  // Parses the first certificate of PEM text; empty on failure.
  static Certificate FromPem(const unsigned char* pem, std::size_t len);
  // Reads a certificate file (Windows-form or native path), DER or PEM; empty on failure.
  static Certificate ReadFile(const std::string& path);
  // Takes a new reference to a certificate owned elsewhere (an SSL session's).
  static Certificate Share(X509* cert);

  bool valid() const { return cert_ != nullptr; }
  X509* get() const { return cert_.get(); }
  std::vector<unsigned char> ToDer() const;
  std::string ToPem() const;
  PublicKey PublicKeyOf() const;

 private:
  std::unique_ptr<X509, X509Free> cert_;
};

// Reads a whole file (Windows-form or native path) of at most maxLen bytes; false when it
// cannot be opened or read, or is longer.
bool ReadFileBytes(const std::string& path, std::size_t maxLen, std::vector<unsigned char>* out);

}  // namespace tevo::crypto
