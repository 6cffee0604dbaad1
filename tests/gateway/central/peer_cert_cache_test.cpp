/*
 * Checks that a cache returns the parsed details of a peer certificate and recognises that
 * certificate when it comes back. The single test feeds one PeerCertCache a null pointer, two
 * objects with equal content and then a certificate with another serial, so the order of the calls
 * matters.
 */
#include "gateway/central/peer_cert_cache.h"

#include <gtest/gtest.h>

#include "platform/crypto/x509_tools.h"
#include "tests/support/calendar.h"

namespace tevo::gateway {
namespace {

crypto::Certificate Authority(const crypto::PrivateKey& key, long serial) {
  return crypto::x509::MakeAuthority(key, "HALVIK Clearing Authority", "halvik-server",
                                     testing::Utc(2026, 1, 1, 0, 0, 0), testing::Utc(2030, 1, 1, 0, 0, 0),
                                     serial);
}

TEST(PeerCertCacheTest, ReadsEachCertificateOnceAndNoticesAnother) {
  const crypto::PrivateKey key = crypto::x509::MakeKeyPair();
  const crypto::Certificate first = Authority(key, 1001);
  // Reading the DER back gives a separate object with the same bytes, so the later pointer match
  // cannot come from comparing object addresses.
  const crypto::Certificate same = crypto::Certificate::FromDer(first.ToDer().data(), first.ToDer().size());
  const crypto::Certificate other = Authority(crypto::x509::MakeKeyPair(), 2002);
  ASSERT_TRUE(first.valid() && same.valid() && other.valid());

  PeerCertCache cache;
  EXPECT_EQ(cache.InfoOf(nullptr), nullptr);
  const crypto::CertInfo* info = cache.InfoOf(first.get());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->serialIndex, 1001u);
  EXPECT_TRUE(info->publicKey.valid());
  // The same certificate in another object (a new SSL session to the same server) is kept.
  EXPECT_EQ(cache.InfoOf(same.get()), info);
  EXPECT_EQ(info->serialIndex, 1001u);

  const crypto::CertInfo* next = cache.InfoOf(other.get());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->serialIndex, 2002u);
  // The serial is compared here rather than the pointer, and info is not read again once another
  // certificate has been looked up.
  EXPECT_EQ(cache.InfoOf(first.get())->serialIndex, 1001u);
}

}  // namespace
}  // namespace tevo::gateway
