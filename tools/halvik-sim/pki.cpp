/*
 * Creates P-256 keys, issues certificates, moves both to and from files, and signs and verifies
 * data. Results come back in owning pointers, while raw pointer arguments are borrowed and stay
 * with the caller. Failures are reported as null, false or an empty string, without the OpenSSL
 * reason. For a new authority, a key is made first and then certified with a null issuer; that
 * certificate and key can then sign others.
 */
#include "tools/halvik-sim/pki.h"

#include "platform/crypto/sign.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace tevo::tools::halvik {
namespace {

// unique_ptr does not call the deleter for null, so a failed fopen needs no special case.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

FilePtr Open(const std::filesystem::path& p, const char* mode) {
  return FilePtr(std::fopen(p.c_str(), mode));
}

bool AddName(X509_NAME* name, const char* field, const std::string& value) {
  // An empty value leaves the attribute out of the name and counts as success.
  if (value.empty()) return true;
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                    -1, 0) == 1;
}

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The "hash" key identifier is computed from the subject certificate in this context, so the
  // public key must be set before that extension is added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not the call succeeded.
  X509_EXTENSION_free(ext);
  return ok;
}


}  // namespace

PkeyPtr NewP256Key() { return PkeyPtr(EVP_EC_gen("P-256")); }

X509Ptr IssueCertificate(const CertRequest& req, EVP_PKEY* key, X509* issuer,
                         EVP_PKEY* issuerKey) {
  X509Ptr cert(X509_new());
  if (!cert || key == nullptr) return nullptr;
  // The field counts from zero, so 2 means version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), req.serial);
  // Starting an hour in the past lets a peer whose clock is slightly behind accept a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // The L makes the product a long: 3650 days are 315360000 seconds, but beyond 24855 days a
  // 32-bit int would overflow.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * req.days);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!AddName(name, "CN", req.commonName) || !AddName(name, "O", req.organization) ||
      !AddName(name, "OU", req.unit))
    return nullptr;
  // When self-signed, the certificate is its own signer, so its subject must be complete before it
  // is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  EVP_PKEY* signerKey = issuer != nullptr ? issuerKey : key;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (req.authority) {
    ok = AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement") &&
         AddExt(cert.get(), signer, NID_ext_key_usage, req.server ? "serverAuth" : "clientAuth") &&
         (!req.server || AddExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1"));
  }
  ok = ok && AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all fields and extensions set above.
  if (!ok || X509_sign(cert.get(), signerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

bool WriteCertPem(const std::filesystem::path& p, X509* cert) {
  auto f = Open(p, "wb");
  return f && PEM_write_X509(f.get(), cert) == 1;
}

bool WriteCertDer(const std::filesystem::path& p, X509* cert) {
  auto f = Open(p, "wb");
  return f && i2d_X509_fp(f.get(), cert) == 1;
}

bool WriteKeyPem(const std::filesystem::path& p, EVP_PKEY* key) {
  // An existing file would keep its old mode when reopened for writing, so it is removed to make
  // the umask apply.
  std::filesystem::remove(p);
  // Turns the default 0666 of fopen into 0600. The umask belongs to the whole process, so it is
  // restored right after the open.
  mode_t old = umask(077);
  auto f = Open(p, "wb");
  umask(old);
  return f && PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

X509Ptr ReadCertPem(const std::filesystem::path& p) {
  auto f = Open(p, "rb");
  return f ? X509Ptr(PEM_read_X509(f.get(), nullptr, nullptr, nullptr)) : nullptr;
}

PkeyPtr ReadKeyPem(const std::filesystem::path& p) {
  auto f = Open(p, "rb");
  return f ? PkeyPtr(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr)) : nullptr;
}

std::string OwnerCode(X509* cert) {
  if (cert == nullptr) return {};
  char cn[256] = {};
  // Writes at most 255 characters and a NUL; a subject without a commonName gives a negative
  // result and so an empty code.
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) <= 0)
    return {};
  return std::string(cn).substr(0, 8);
}

bool SignData(EVP_PKEY* key, std::string_view data, Signature& sig) {
  // The extra reference is for the wrapper k, so the caller's key outlives it.
  if (key == nullptr || EVP_PKEY_up_ref(key) != 1) return false;
  crypto::PrivateKey k(key);
  // Holds the buffer size going in and the signature length coming out; anything but 128 is a
  // failure.
  int len = static_cast<int>(sig.size());
  return crypto::ASIP_Sign(crypto::kAlgSign, k, reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()), sig.data(), &len) == 1 &&
         len == static_cast<int>(kSignatureLen);
}

bool VerifyData(EVP_PKEY* pub, std::string_view data, const unsigned char* sig) {
  // Takes its own reference as SignData does; a missing key or signature counts as not verified.
  if (pub == nullptr || sig == nullptr || EVP_PKEY_up_ref(pub) != 1) return false;
  crypto::PublicKey k(pub);
  return crypto::ASIP_Verify(crypto::kAlgVerify, k,
                             reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()), sig,
                             static_cast<int>(kSignatureLen)) == 1;
}

}  // namespace tevo::tools::halvik
