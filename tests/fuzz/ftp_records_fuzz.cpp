// Transfer headers, file names and directory listings as they come back from the central
// side or from a client.
#include <cstring>
#include <string>
#include <vector>

#include "protocol/ftp_records.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevo::protocol;
  const std::span<const unsigned char> bytes(data, size);
  std::string error;
  unsigned char head[kFtpHeaderLen] = {};
  std::memcpy(head, data, std::min<std::size_t>(size, sizeof head));
  (void)DecodeFtpHeader(head);
  FtpData parsed;
  (void)ParseFtpData(bytes, parsed, &error);
  std::vector<FtpDirEntry> entries;
  (void)ParseDirEntries(bytes, entries, &error);
  std::string gbk;
  (void)DecodeFtpName(bytes, gbk, &error);
  // What was read must write back without fault.
  std::string utf16;
  (void)EncodeFtpName(gbk, utf16, &error);
  return 0;
}
