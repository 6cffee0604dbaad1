#pragma once
// What the services of one simulated server share: the run, the server, one connection's
// logon state, and what a service hands back to the connection loop.

#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/faults.h"
#include "tools/halvik-sim/journal.h"
#include "tools/halvik-sim/pki.h"
#include "tools/halvik-sim/zip.h"

namespace tevo::tools::halvik {

class TransIdIssuer;

// The whole run. Constant after start-up except the fault table, the stop flag and the
// site files.
struct SimRun {
  SimConfig cfg;
  Journal journal;
  FaultTable faults;
  std::atomic<bool> stop{false};
  std::mutex siteFilesMutex;  // one read-modify-write of a site's user lists at a time
  // zlib level of the frames sent (control "zip LEVEL"; 0 sends every frame plain).
  std::atomic<int> zipLevel{kDefaultZipLevel};
};

// What the control socket may hand to one live TLS connection: requests to push to a
// logged-on service session, and what that session is.
struct Mailbox {
  std::mutex mutex;
  std::deque<std::string> requests;  // guarded by mutex
  bool service = false;              // guarded by mutex: a logged-on service session
  std::string siteCode, userCode;    // guarded by mutex
};

// One simulated server. Constant after start-up except the counters and the mailboxes.
struct ServerRuntime {
  ServerConf serverConf;
  PkeyPtr key;
  X509Ptr cert;
  std::unique_ptr<TransIdIssuer> issuer;
  std::atomic<unsigned> userFlags{0};
  std::atomic<unsigned> connections{0};
  std::mutex mailboxesMutex;
  std::map<unsigned, std::shared_ptr<Mailbox>> mailboxes;  // guarded by mailboxesMutex
};

// The logon of one TLS connection.
struct SessionState {
  bool loggedOn = false;
  bool service = false;
  std::string siteCode;  // trimmed
  std::string userCode;  // trimmed
  std::string userFlag;  // 8 characters
};

struct ConnContext {
  SimRun& run;
  ServerRuntime& server;
  unsigned conn = 0;
  X509* peer = nullptr;  // client certificate of the current TLS session (borrowed)
  SessionState session;
};

struct Outgoing {
  std::string message;  // code, head, data; a signature is appended when sign is set
  bool sign = false;
};

struct Outcome {
  std::vector<Outgoing> replies;
  bool close = false;  // end the connection after the replies
  bool reset = false;  // renew the TLS session after the replies
};

}  // namespace tevo::tools::halvik
