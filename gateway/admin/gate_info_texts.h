#pragma once
// Texts and fixed values of the gate-information, mailbox-list and online-user services:
// registry and file names, defaults and the log lines of these services. The refusal
// notes are rows of the reply-code table (protocol/reply_codes.h).

#include <string_view>

namespace tevo::gateway::admin::text {

// Registry value holding the gateway's installed version, named after its product id,
// and the version sent when the value is missing.
inline constexpr const char* kGateProductId = "ZUDE0001";
inline constexpr std::string_view kNoVersion = "0.00.00";

// ExtFtpRight as sent when the value is missing.
inline constexpr char kExtFtpRightOff = '0';

// The site's certificate, under "%s\ssl\%s\%s" (GatePath, device name, this name).
inline constexpr std::string_view kSignCertFile = "signcert.der";

// The mailbox list: "%sdata\mailbox.dat" filled with GatePath, section and count key.
inline constexpr const char* kMailboxFileFormat = "%sdata\\mailbox.dat";
inline constexpr const char* kMailboxSection = "MailBox";
inline constexpr const char* kMailboxCountKey = "Number";

// Log lines.
inline constexpr const char* kLogVersionUnreadable =
    "GateInfo: registry value ZUDE0001 unreadable (%s), version 0.00.00!\r\n";
inline constexpr const char* kLogNoDefaultDevice = "GateInfo: no default device in %s!\r\n";
inline constexpr const char* kLogCertInfoFailed = "GateInfo: ASIP_GetCertInfo(%s) error!\r\n";
inline constexpr const char* kLogMailboxCountCut =
    "MailBox: Number=%d in %s is more than %d, list cut to %d!\r\n";
inline constexpr const char* kLogReplyTooLarge =
    "GateInfo: reply of %zu bytes cannot be built!\r\n";

}  // namespace tevo::gateway::admin::text
