#pragma once
// Reading a day's transaction log ("<GatePath>log\<yyyymmdd>AppLog.zdb") while the
// gateway may be appending to it: the record count is taken at open, each field's width
// and offset come from the descriptors at the head of the file, and every value is
// trimmed of blanks at both ends.

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/log_files.h"

namespace tevo::manager::logread {

// Field indexes of a transaction-log record.
using TransField = protocol::translog::Field;
using enum protocol::translog::Field;
inline constexpr int kTransFieldCount = protocol::translog::kFieldCount;

// The field names as the gateway writes them, by index.
const std::array<const char*, kTransFieldCount>& TransFieldNames();

using TransRecord = std::array<std::string, kTransFieldCount>;

// The day's database name, "%slog\%sAppLog" with GatePath and the day (yyyymmdd).
std::string TransLogName(std::string_view gatePath, std::string_view day);

class TransLogFile {
 public:
  // Opens the day's data file; nullptr when it does not exist or its header is not that
  // of a transaction log (magic, 14 fields within the record size).
  static std::unique_ptr<TransLogFile> Open(std::string_view gatePath, std::string_view day);

  std::int64_t recordCount() const { return count_; }
  // Record i (0-based, below recordCount()); nullopt when it cannot be read.
  std::optional<TransRecord> Read(std::int64_t i);

 private:
  struct Field {
    std::int32_t width = 0;
    std::int32_t offset = 0;
  };
  std::ifstream in_;
  std::int32_t recordSize_ = 0;
  std::int64_t dataStart_ = 0;
  std::int64_t count_ = 0;
  std::array<Field, kTransFieldCount> fields_{};
};

// A query of the log viewer. Times are 14 digits (yyyymmddhhmmss), compared as text.
struct TransQuery {
  std::string start;
  std::string end;
  std::string operFrom;
  std::string operTo;
  int maxRows = 100;        // rows shown at most (the viewer's "显示数量", 0 to 2000); < 0: all
  std::string serviceName;  // empty: any (the terminal tool's --service)
};

inline constexpr int kMaxViewerRows = 2000;

struct TransQueryResult {
  std::string error;  // the text to show; empty on success
  std::vector<TransRecord> rows;
};

// Checks the bounds, opens the day of the start's first 8 characters, and lists the
// records in file order that lie in both ranges, up to maxRows (the viewer: at most 2000).
TransQueryResult QueryTransLog(std::string_view gatePath, const TransQuery& query);

}  // namespace tevo::manager::logread
