#pragma once
// What the relay reads of a central server's certificate (its public key and serial
// index), read once per certificate instead of once per signed message. One per session,
// used on the session's thread only.

#include <openssl/x509.h>

#include "platform/crypto/cert_info.h"
#include "platform/crypto/keys.h"

namespace tevo::gateway {

class PeerCertCache {
 public:
  PeerCertCache() = default;
  PeerCertCache(const PeerCertCache&) = delete;
  PeerCertCache& operator=(const PeerCertCache&) = delete;

  // The information of cert: the kept one when cert is the same certificate as last time,
  // otherwise read afresh. Null when it cannot be read (nothing is kept then).
  const crypto::CertInfo* InfoOf(const X509* cert);

 private:
  crypto::Certificate cert_;  // a reference to the certificate the information is of
  crypto::CertInfo info_;
};

}  // namespace tevo::gateway
