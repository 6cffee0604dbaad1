#pragma once
// Reading the day's signature log: "<GatePath>Log\<yyyymmdd>SigIndex.dat" (57-byte index
// records: time 14, TransId 16, certificate number 9, offset 9, length 9) and
// "<yyyymmdd>SigData.dat" (each signed message followed by its 128-byte signature).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/log_files.h"

namespace tevo::manager::logread {

inline constexpr std::size_t kSigIndexLen = protocol::sigindex::kRecordLen;

struct SigIndexEntry {
  std::string time;     // 14 digits
  std::string transId;  // 16 bytes as stored
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

std::string SigIndexFile(std::string_view gatePath, std::string_view day);
std::string SigDataFile(std::string_view gatePath, std::string_view day);

struct SigIndexResult {
  std::string error;  // empty on success
  std::vector<SigIndexEntry> entries;
};

// Every index record of the day, in file order.
SigIndexResult ReadSigIndex(std::string_view gatePath, std::string_view day);

// Exports the signed message of transId logged on the day of dateTime's first 8
// characters: the index is searched for the first record whose TransId equals transId
// (16 bytes, blank-padded), the data file positioned at its offset, then chooseOutput is
// asked for the output file (a native path; "" cancels) and the entry's bytes are copied
// there in pieces of at most 65536 until its length or the end of the data. Returns the
// error text ("" on success or cancel); *written gets the bytes copied.
std::string ExportSignature(std::string_view gatePath, std::string_view transId, std::string_view dateTime,
                            const std::function<std::string()>& chooseOutput, std::int64_t* written = nullptr);

}  // namespace tevo::manager::logread
