#pragma once
// Faults that a run can be told to commit, per server or for all, from the command line
// or the control socket: "SERVER KIND [type=TT] [count=N] [key=value ...]".

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tools::halvik {

enum class FaultKind {
  kRefuseLogon,
  kDelay,
  kCloseMidFrame,
  kBadSignature,
  kBadZip,
  kOversize,
  kTruncated,
  kSilent,
  kResetRefuse,
  kFail,           // the reply carries retcode and message instead of the service's answer
  kRefuseConnect,  // accepted connections are closed before the handshake
  kRestart,        // a fast download is answered with "6008" (start again)
  kTrickle,        // the reply goes out in small pieces with pauses between them
  kResetInterleave,  // an unsolicited message goes out between "20" and "21"
  kStallHandshake,   // accepted connections never get a handshake
  kUserChangeResult,  // a reported user change ("14") is answered with result (1910 etc. applied)
  kYytResult,         // a business-hall request ("08") is answered with result, nothing stored
  kKeyUpdate,        // a TLS key update and a new ticket in the middle of the reply
  kBadDigest,        // a file digest reply carries a damaged digest
  kRefuseName,       // a file request is refused as a bad name ("2002")
  kBadListing,       // a listing ends in an entry that claims more bytes than it carries
};

struct Fault {
  std::string server = "*";  // a server id or "*"
  FaultKind kind = FaultKind::kDelay;
  std::string type;          // request code it applies to; empty = every request
  int count = -1;            // remaining uses; -1 = until cleared
  int ms = 0;                // kDelay, kTrickle (pause between pieces)
  int bytes = 7;             // kTrickle (piece size)
  char status = 'F';         // kRefuseLogon
  std::string retCode = "9999";  // kFail
  std::string message;       // kRefuseLogon, kFail, kUserChangeResult, kYytResult
  std::string result = "1999";  // kUserChangeResult, kYytResult
};

const char* FaultName(FaultKind kind);
// Parses the command text; false with a reason on a bad command.
bool ParseFault(std::string_view text, Fault& out, std::string& why);

class FaultTable {
 public:
  void Add(const Fault& f);
  // Removes the faults of a server ("*" or empty: all of them).
  void Clear(std::string_view server);
  // The first fault of kind that applies to server and requestCode, its use counted.
  std::optional<Fault> Take(std::string_view server, FaultKind kind, std::string_view requestCode);
  // Whether Take would find one, nothing counted.
  bool Has(std::string_view server, FaultKind kind, std::string_view requestCode);
  std::size_t Size();

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;  // guarded by mutex_
};

}  // namespace tevo::tools::halvik
