#include "gateway/central/peer_cert_cache.h"

namespace tevo::gateway {

const crypto::CertInfo* PeerCertCache::InfoOf(const X509* cert) {
  if (cert == nullptr) return nullptr;
  // X509_cmp compares the certificates' digests (computed once per certificate object),
  // so a new server certificate after a reconnect is never mistaken for the old one.
  if (cert_.valid() && X509_cmp(cert_.get(), cert) == 0) return &info_;
  cert_ = crypto::Certificate();
  crypto::CertInfo info;
  if (crypto::ASIP_GetCertInfoEx(cert, &info) != 1) return nullptr;
  info_ = std::move(info);
  cert_ = crypto::Certificate::Share(const_cast<X509*>(cert));
  return cert_.valid() ? &info_ : nullptr;
}

}  // namespace tevo::gateway
