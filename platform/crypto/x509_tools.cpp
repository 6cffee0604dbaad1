/*
 * Creates P-256 keys and X.509 certificates and writes them to files. MakeAuthority and Issue
 * follow the same sequence: build the name, set the common fields, add the extensions, sign last.
 * They chain these steps with ||, so the first failure skips the rest and an empty Certificate is
 * returned. The order matters, because some extensions are computed from fields set earlier and
 * the signature covers everything before it. WriteDer and WritePem both end in WriteBytes, which
 * writes a temporary file and then renames it.
 */
#include "platform/crypto/x509_tools.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/gbk.h"
#include "platform/path.h"

namespace tevo::crypto::x509 {
namespace {

struct NameFree {
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
using Name = std::unique_ptr<X509_NAME, NameFree>;

// Appends one attribute to the name. Empty text adds nothing and still succeeds, which makes the
// attribute optional. The arguments -1 and 0 append it as a separate component, so the order of
// calls is the order in the name. OpenSSL applies its length limits, such as 64 characters for CN,
// and a longer text fails.
bool AddEntry(X509_NAME* name, const char* field, const std::string& gbk) {
  if (gbk.empty()) return true;
  std::string utf8;
  if (!platform::GbkToUtf8(gbk, utf8)) return false;
  return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(utf8.data()),
                                    static_cast<int>(utf8.size()), -1, 0) == 1;
}

// Builds an extension from OpenSSL's textual syntax. The context supplies the certificates that
// values such as "hash" and "keyid" are computed from; a self-signed certificate is passed as its
// own issuer.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so values cannot refer to configuration sections.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stored a copy, so the original is freed on success and failure alike.
  X509_EXTENSION_free(ext);
  return ok;
}

// Sets the fields both kinds of certificate share. The subject key must be in place before the
// extensions, since the subject key identifier is a hash of it. Equal start and end times are
// accepted.
bool SetCommon(X509* cert, std::uint64_t serial, std::time_t notBefore, std::time_t notAfter,
               EVP_PKEY* subjectKey) {
  if (serial == 0 || notAfter < notBefore) return false;
  // Going through a BIGNUM treats the serial as unsigned, so values with the top bit set stay
  // positive.
  BIGNUM* bn = BN_new();
  bool ok = bn != nullptr && BN_set_word(bn, serial) == 1;
  // Writes into the integer the certificate already owns, so there is nothing to hand over or
  // free.
  ok = ok && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
  BN_free(bn);
  // Extensions are only allowed in version 3 certificates.
  return ok && X509_set_version(cert, X509_VERSION_3) == 1 &&
         ASN1_TIME_set(X509_getm_notBefore(cert), notBefore) != nullptr &&
         ASN1_TIME_set(X509_getm_notAfter(cert), notAfter) != nullptr &&
         X509_set_pubkey(cert, subjectKey) == 1;
}

}  // namespace

PrivateKey MakeKeyPair() { return PrivateKey(EVP_EC_gen("P-256")); }

// Subject and issuer get the same name, and the key that is certified also signs. The subject key
// identifier added here is what Issue later refers to through "keyid:always".
Certificate MakeAuthority(const PrivateKey& key, const std::string& authorityText,
                          const std::string& commonName, std::time_t notBefore,
                          std::time_t notAfter, std::uint64_t serial) {
  if (!key.valid()) return Certificate();
  Certificate cert(X509_new());
  Name name(X509_NAME_new());
  if (!cert.valid() || !name || !AddEntry(name.get(), "O", authorityText) ||
      !AddEntry(name.get(), "CN", commonName) ||
      !SetCommon(cert.get(), serial, notBefore, notAfter, key.get()) ||
      X509_set_subject_name(cert.get(), name.get()) != 1 ||
      X509_set_issuer_name(cert.get(), name.get()) != 1 ||
      !AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return Certificate();
  return cert;
}

// authorityKey must be the private key belonging to authority: the issuer name and key identifier
// are taken from the certificate, the signature from the key.
Certificate Issue(const CertRequest& request, const PublicKey& subjectKey,
                  const Certificate& authority, const PrivateKey& authorityKey) {
  if (!subjectKey.valid() || !authority.valid() || !authorityKey.valid() ||
      request.commonName.empty())
    return Certificate();
  Certificate cert(X509_new());
  Name name(X509_NAME_new());
  // X509_sign comes last in the chain because later changes would not be covered by the signature.
  // It returns the signature's length, so success is any positive value.
  if (!cert.valid() || !name || !AddEntry(name.get(), "O", request.organization) ||
      !AddEntry(name.get(), "OU", request.orgUnit) ||
      !AddEntry(name.get(), "CN", request.commonName) ||
      !SetCommon(cert.get(), request.serial, request.notBefore, request.notAfter,
                 subjectKey.get()) ||
      X509_set_subject_name(cert.get(), name.get()) != 1 ||
      X509_set_issuer_name(cert.get(), X509_get_subject_name(authority.get())) != 1 ||
      !AddExtension(cert.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(cert.get(), authority.get(), NID_key_usage,
                    "critical,digitalSignature,keyAgreement") ||
      !AddExtension(cert.get(), authority.get(), NID_ext_key_usage,
                    request.server ? "serverAuth" : "clientAuth") ||
      !AddExtension(cert.get(), authority.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), authority.get(), NID_authority_key_identifier, "keyid:always") ||
      (request.server &&
       !AddExtension(cert.get(), authority.get(), NID_subject_alt_name, "IP:127.0.0.1")) ||
      X509_sign(cert.get(), authorityKey.get(), EVP_sha256()) <= 0)
    return Certificate();
  return cert;
}

bool WriteBytes(const std::vector<unsigned char>& bytes, const std::string& path) {
  if (bytes.empty() || path.empty()) return false;
  const std::filesystem::path target = platform::NativePath(path);
  std::filesystem::path temp = target;
  // The temporary file sits beside the target, "a.der.tmp" for "a.der", so the rename stays within
  // one file system.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered data may fail only when it is pushed out, so the flush precedes the check. A failed
    // open is caught by the same check. The enclosing block closes the stream before the rename.
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

// An empty encoding is refused by WriteBytes before any file is touched.
bool WriteDer(const Certificate& cert, const std::string& path) {
  return WriteBytes(cert.ToDer(), path);
}

bool WritePem(const Certificate& cert, const std::string& path) {
  const std::string pem = cert.ToPem();
  return WriteBytes(std::vector<unsigned char>(pem.begin(), pem.end()), path);
}

// The result is the key in plain form, so the caller must handle the vector as a secret.
std::vector<unsigned char> ExportPkcs8Der(const PrivateKey& key) {
  std::vector<unsigned char> out;
  if (!key.valid()) return out;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key.get());
  if (info == nullptr) return out;
  unsigned char* der = nullptr;
  int len = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (len > 0) out.assign(der, der + len);
  // Wipes OpenSSL's buffer before releasing it, so that this copy of the key does not linger in
  // freed memory. If encoding failed, the length passed is 0.
  OPENSSL_clear_free(der, len > 0 ? static_cast<std::size_t>(len) : 0);
  return out;
}

}  // namespace tevo::crypto::x509
