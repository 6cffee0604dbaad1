#pragma once
// Records the gateway exchanges with the central side to keep itself current: the device
// report and the user lists of the central manager service, and the logon, version entries
// and block-size message of the fast file channel. Offsets are those of the wire.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/central_records.h"
#include "protocol/comfmt_layout.h"

namespace tevo::protocol {

// --- Central manager ("TEVO_MANAGER") ---------------------------------------------------

inline constexpr int kDeviceInfoRecordLen = 186;
inline constexpr int kDeviceInfoReplyLen = 230;  // the record, return code (4), text (40)
inline constexpr int kUserInfoVersionLen = 20;
inline constexpr int kUserInfoVersionReplyLen = 28;  // site code (8), version (20)
inline constexpr int kSvrUserInfoRecordLen = static_cast<int>(kSvrUserInfoLen);

// What the device report carries besides the site code.
struct DeviceReport {
  std::string_view siteCode;
  std::string_view deviceName;  // the default device of the device settings
  std::string_view text1;       // the device information's texts
  std::string_view text2;
  std::string_view text3;
  std::uint32_t number = 0;     // the number that ends the device information
};
// The 186-byte DeviceInfoRecord, blank-padded.
std::string MakeDeviceInfoRecord(const DeviceReport& report);

// One field of a SvrUserInfoRecord, where comfmt_SvrUserInfo places it on the wire.
struct WireField {
  int offset;
  int width;
};
namespace svruser {
constexpr WireField Field(std::size_t index) {
  return {static_cast<int>(layout::WireOffset(comfmt_SvrUserInfo, index)),
          static_cast<int>(comfmt_SvrUserInfo[index].width)};
}
inline constexpr WireField kRecordType = Field(1);
inline constexpr WireField kUnitName = Field(2);
inline constexpr WireField kIpAddress = Field(3);
inline constexpr WireField kOperatorId = Field(4);
inline constexpr WireField kUserId = Field(5);
inline constexpr WireField kOperName = Field(6);
inline constexpr WireField kPassword = Field(7);
inline constexpr WireField kExtra1 = Field(8);
inline constexpr WireField kExtra2 = Field(9);
inline constexpr WireField kExtra3 = Field(10);
inline constexpr WireField kStatusFlag = Field(11);
inline constexpr WireField kServiceDomain = Field(12);
inline constexpr WireField kServiceName = Field(13);
inline constexpr WireField kServiceType = Field(14);
inline constexpr WireField kRightAttr = Field(15);
inline constexpr WireField kRightKind = Field(16);
inline constexpr WireField kMailBox = Field(17);
inline constexpr WireField kFileType = Field(18);
inline constexpr WireField kFileOps = Field(19);
}  // namespace svruser

// The bytes of a field of a record (record.size() must be kSvrUserInfoRecordLen).
inline std::string_view FieldOf(std::string_view record, WireField f) {
  return record.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width));
}

// --- Fast file channel ------------------------------------------------------------------

inline constexpr int kFastKeyLen = 16;        // one key name, "%-16s"
inline constexpr int kFastEntryLen = 32;      // version entry: name (16), value (16)
inline constexpr int kFastMaxEntries = 8;     // entries taken from a logon reply
inline constexpr int kFastLogonBodyLen = 126;  // after the 2-character code
inline constexpr int kFastRefusalTextMax = 52;  // longer texts are cut to 48 and "..."

// The "80" body: FastFtpLogonRequest, then one key name per key.
std::string MakeFastLogonRequest(std::string_view siteCode, std::string_view gatePassword,
                                 std::string_view productId, const std::vector<std::string>& keys);

// The fields of FastFtpLogonReply the gateway reads.
struct FastLogonReply {
  char status = 'F';    // 'S' or 's' success
  int count = 0;        // bytes of version entries after the 128-byte message; -1 unreadable
  std::string message;  // reason of a refusal, trailing blanks removed
};
FastLogonReply ParseFastLogonReply(const unsigned char* body);  // kFastLogonBodyLen bytes

// The refusal to a fast-port client: blank fields, the raw byte 0, status 'F' and the
// text (52 characters or more: its first 48 and "...").
std::string MakeFastLogonRefusal(std::string_view text);

// The "83" body: blanks with the new block size as nine digits at offset 56.
std::string MakeBlockSizeMessage(int blockSize);

// One version entry of a logon reply (entry points at kFastEntryLen bytes).
struct FastVersionEntry {
  std::string name;   // trailing blanks removed
  std::string value;  // trailing blanks removed
};
FastVersionEntry ParseFastVersionEntry(const unsigned char* entry);

}  // namespace tevo::protocol
