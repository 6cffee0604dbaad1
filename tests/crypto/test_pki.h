#pragma once
// A small certificate world for the tests: an authority, a site certificate and a server
// certificate issued by it, and a foreign authority with its own server certificate.

#include <ctime>
#include <string>

#include "platform/crypto/keys.h"
#include "tests/support/calendar.h"

namespace tevo::crypto::test {

struct Issued {
  PrivateKey key;
  Certificate cert;
};

struct TestPki {
  static constexpr const char* kAuthorityText = "HALVIK Clearing Authority";  // 25 characters
  static constexpr const char* kSiteCode = "S0000001";

  Issued authority;
  Issued site;    // CN "S0000001 Test Site", OU "test remark", clientAuth
  Issued server;  // CN "halvik-server", 127.0.0.1, serverAuth
  Issued foreignAuthority;
  Issued foreignServer;
  std::time_t notBefore = 0;
  std::time_t notAfter = 0;

  // Builds everything; check ok() afterwards.
  TestPki();
  bool ok() const;
};

// Seconds of a UTC calendar time.
using tevo::testing::Utc;

}  // namespace tevo::crypto::test
