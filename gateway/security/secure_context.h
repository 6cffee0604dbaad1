#pragma once
// The secure context of the central link: the crypto engine opened on the configured
// device, the site's certificate checked against the site code and today's date, the
// private key (from the enciphered key file or from the device) and the one TLS client
// context that every connection to the central side uses. Built once at start-up.

#include <string>

#include "gateway/security/start_report.h"
#include "gateway/common/gate_config.h"
#include "platform/crypto/cdip.h"
#include "platform/crypto/engine.h"
#include "platform/crypto/keys.h"
#include "platform/crypto/ssl_ctx.h"

namespace tevo::gateway::security {

// What start-up keeps for the life of the service.
struct SecureContext {
  crypto::EnginePtr engine;      // ended at shutdown (EndSecureContext)
  crypto::PrivateKey key;        // also the signing key of the data signatures
  crypto::Certificate cert;      // the site's certificate ("signcert.der")
  crypto::SslContext ctx;        // verifies the server against the authority file
  std::string deviceName;        // [Default] device, at most 40 characters
  CDIP_DEVICE_INFO deviceInfo{};  // best effort; zero when it could not be read
  int certGeneration = 0;        // 0 with "root.pem", 1 with "root.der"
};

// Initialises the secure context with the site code (8 characters, space-padded), the
// running PIN, the device password (may be empty) and the configuration (GatePath). 0 on
// success with *out filled and *genFlag set; -1 on failure, with every step's log line
// and the reason handed to report. Nothing is kept on failure (the engine is ended).
int InitSecureContext(const char* siteCode, const char* pin, const char* devicePassword,
                      const GateConfig& config, SecureContext* out, int* genFlag,
                      const StartErrorReport& report);

// Ends the engine and frees the context and key (shutdown).
void EndSecureContext(SecureContext* sc);

// The library locks. OpenSSL 3 locks itself and takes no locking or thread-id
// callbacks, so these only mark the points where the system installs and removes them.
void InitSslLocks();
void ReleaseSslLocks();

}  // namespace tevo::gateway::security
