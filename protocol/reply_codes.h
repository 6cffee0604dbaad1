#pragma once
// The reply codes (RETCODE) with the note texts the gateway sends with them: one row per
// code and text, in one table. "EEO1" (capital O, unknown message type) and "EE01" (zero,
// unknown online-service type) are two different codes. "TM01" never travels on the
// wire: the client library reports it for a wait that timed out or was cancelled.

#include <span>
#include <string_view>

namespace tevo::protocol {

inline constexpr int kRetCodeLen = 4;

// One row of the table: the code and the note text sent with it (a printf format where
// the text has %s; empty for success and for "E011", whose text comes from the central
// side).
struct ReplyText {
  std::string_view code;
  std::string_view note;
};

enum class Reply {
  kSuccess,  // "0000"
  kNoRightOperator,  // "E001"
  kNoRightBusiness,  // "E001"
  kLeaderOnly,  // "E001"
  kAdminOnly,  // "E001"
  kFileRightsOff,  // "E001"
  kNoRightFileType,  // "E001"
  kNoRightFile,  // "E001"
  kNoRightMailbox,  // "E001"
  kLeaderNoBusiness,  // "E001"
  kNoMemoryYytQx,  // "E001"
  kUserMissing,  // "E002"
  kOperatorCodeHanzi,  // "E002"
  kOperatorCodeIsSite,  // "E002"
  kUserExists,  // "E002"
  kRightExists,  // "E002"
  kOperatorNoSuchRight,  // "E002"
  kAddUserFailed,  // "E003"
  kAddGroupFailed,  // "E003"
  kUserNotFound,  // "E004"
  kDeleteUserFailed,  // "E005"
  kOldPasswordWrong,  // "E006"
  kRightMissing,  // "E007"
  kDefaultDeviceFailed,  // "E008"
  kCertInfoFailed,  // "E008"
  kGroupCodeHanzi,  // "E008"
  kNameUsedByOperator,  // "E008"
  kGroupMissing,  // "E009"
  kDeleteGroupFailed,  // "E010"
  kCentralRefused,  // "E011"
  kGroupRightExists,  // "E012"
  kKeyFileEncipherFailed,  // "E018"
  kKeyFileWriteFailed,  // "E019"
  kSignNoMemory,  // "E020"
  kSignOpenTempFailed,  // "E020"
  kSignReadTempFailed,  // "E020"
  kSignFailed,  // "E020"
  kNoServer,  // "E100"
  kBadDataSize,  // "E111"
  kGateSigFlagWrong,  // "E111"
  kVerifyFailed,  // "E111"
  kPinTypeUndefined,  // "E112"
  kOldPinWrong,  // "E113"
  kCancelled,  // "E888"
  kCannotConnect,  // "E998"
  kReconnected,  // "E999"
  kBadServiceDomain,  // "EA01"
  kBadBusinessType,  // "EA01"
  kBadServiceName,  // "EA02"
  kBadOnlineServiceType,  // "EE01"
  kBadMsgType,  // "EEO1"
  kDeviceSettingsUnreadable,  // "EEEE"
  kKeyStoreTypeUnreadable,  // "EEEE"
  kKeyFileDecipherFailed,  // "EEEE"
  kBadSessionId,  // "EF00"
  kTimedOut,  // "TM01"
};

// The row of one reply.
const ReplyText& ReplyOf(Reply reply);

// Every row, in table order.
std::span<const ReplyText> ReplyTable();

// True when the code is one of the table's codes.
bool IsReplyCode(std::string_view code);

}  // namespace tevo::protocol
