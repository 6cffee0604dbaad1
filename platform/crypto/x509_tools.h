#pragma once
// Certificate tools for the installer, the central-side simulator and tests: P-256 key
// pairs, a self-signed authority, certificates issued by it (site certificates whose
// commonName starts with the 8-character site code, server certificates for 127.0.0.1),
// DER and PEM files, PKCS#8 export. Texts are GBK bytes; failures give empty results.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/crypto/keys.h"

namespace tevo::crypto::x509 {

// A new P-256 key pair; empty on failure.
PrivateKey MakeKeyPair();

struct CertRequest {
  std::string commonName;    // a site certificate: the site code first (8 characters)
  std::string organization;  // subject's O
  std::string orgUnit;       // subject's OU (the remark); empty: none
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;
  std::uint64_t serial = 1;  // must be positive
  // Server certificate: subjectAltName IP:127.0.0.1 and serverAuth; otherwise a client
  // (site) certificate with clientAuth.
  bool server = false;
};

// A self-signed authority certificate: subject and issuer O = authority text, CN = name.
Certificate MakeAuthority(const PrivateKey& key, const std::string& authorityText,
                          const std::string& commonName, std::time_t notBefore,
                          std::time_t notAfter, std::uint64_t serial);

// A certificate for subjectKey signed by the authority (issuer = the authority's subject).
Certificate Issue(const CertRequest& request, const PublicKey& subjectKey,
                  const Certificate& authority, const PrivateKey& authorityKey);

// Files (Windows-form or native paths), replaced atomically. True on success.
bool WriteDer(const Certificate& cert, const std::string& path);
bool WritePem(const Certificate& cert, const std::string& path);
bool WriteBytes(const std::vector<unsigned char>& bytes, const std::string& path);

// The private key as unenciphered PKCS#8 DER (PrivateKeyInfo); empty on failure.
std::vector<unsigned char> ExportPkcs8Der(const PrivateKey& key);

}  // namespace tevo::crypto::x509
