#pragma once
// The layouts of the log files the gateway writes and the manager reads while it does:
// the fixed-record database of the transaction log (".zdb": header, field descriptors,
// records), the transaction log's fields, and the signature log's index record.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tevo::protocol {

namespace zdb {
// Data file: a header of four 32-bit little-endian numbers, one descriptor per field, then
// the records in time order, each followed by a trailer of spaces.
inline constexpr std::int32_t kMagic = 2000;
inline constexpr std::size_t kHeaderLen = 16;
inline constexpr std::size_t kMagicAt = 0, kFieldCountAt = 4, kRecordSizeAt = 8, kKeyFieldAt = 12;
// A descriptor: width and offset (32-bit little-endian), then the NUL-filled name.
inline constexpr std::size_t kFieldLen = 68;
inline constexpr std::size_t kFieldWidthAt = 0, kFieldOffsetAt = 4, kFieldNameAt = 8;
inline constexpr std::size_t kFieldNameLen = 60;
inline constexpr std::size_t kRecordTrailerLen = 4;

// A field of a database: its name and width in bytes.
struct FieldSpec {
  std::string_view name;
  std::int32_t width;
};
}  // namespace zdb

namespace translog {
// The transaction log's fields, in record order.
enum Field : int {
  kTransId, kClientTransId, kServiceDomain, kServiceName, kServiceType, kUserId, kOperatorId,
  kDataSize, kSigFlag, kNote, kDateTime, kMsgType, kRetCode, kNote1, kFieldCount
};
inline constexpr zdb::FieldSpec kFields[kFieldCount] = {
    {"TransId", 16},    {"ClientTransId", 10}, {"ServiceDomain", 16}, {"ServiceName", 16},
    {"ServiceType", 2}, {"UserId", 8},         {"OperatorId", 8},     {"DataSize", 9},
    {"SigFlag", 1},     {"Note", 40},          {"DateTime", 14},      {"MSGTYPE", 2},
    {"RETCODE", 4},     {"Note1", 52}};

// Offset of field `index` in a record, and its width.
constexpr std::size_t FieldAt(int index) {
  std::size_t at = 0;
  for (int i = 0; i < index; ++i) at += static_cast<std::size_t>(kFields[i].width);
  return at;
}
constexpr std::size_t FieldWidth(int index) { return static_cast<std::size_t>(kFields[index].width); }
inline constexpr std::size_t kRecordLen = FieldAt(kFieldCount);
}  // namespace translog

namespace sigindex {
// Signature log index record: the time (14 digits), the TransId (16), then the signer
// certificate's number, the entry's offset in the data file and its length, nine digits
// each.
inline constexpr std::size_t kTimeLen = 14;
inline constexpr std::size_t kTransIdLen = 16;
inline constexpr std::size_t kNumberLen = 9;
inline constexpr std::size_t kCertAt = kTimeLen + kTransIdLen;
inline constexpr std::size_t kOffsetAt = kCertAt + kNumberLen;
inline constexpr std::size_t kLengthAt = kOffsetAt + kNumberLen;
inline constexpr std::size_t kRecordLen = kLengthAt + kNumberLen;
}  // namespace sigindex

}  // namespace tevo::protocol
