#pragma once
// Transaction ids: the issuer of one server ("22" requests answered with "23") and the
// check that a business request carries an id this server granted.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/halvik-sim/session.h"

namespace tevo::tools::halvik {

class TransIdIssuer {
 public:
  // Reads the last counter of state/transid_ID.txt (absent: 0).
  bool Open(const std::filesystem::path& file, const std::string& prefix, std::string& why);
  // Grants count consecutive ids; the counter file is rewritten before the ids are given.
  bool Grant(int count, char securityType, std::string& firstId);
  // True when id was granted by this server; securityType is '?' for ids of earlier runs.
  bool Known(std::string_view id, char& securityType);

 private:
  struct Range {
    std::uint64_t first, last;
    char securityType;
  };
  std::mutex mutex_;
  std::filesystem::path file_;
  std::string prefix_;
  std::uint64_t last_ = 0;          // guarded by mutex_
  std::uint64_t lastAtOpen_ = 0;
  std::vector<Range> granted_;      // guarded by mutex_
};

// A "23" message: UserFlag, RETCODE, first id, SecurityType, Count, Message.
std::string TransIdReply(std::string_view userFlag, std::string_view retCode,
                         std::string_view transId, char securityType, int count,
                         std::string_view message);

// "22": the transaction-id request of a logged-on session.
Outcome HandleTransId(ConnContext& ctx, std::string_view msg);

}  // namespace tevo::tools::halvik
