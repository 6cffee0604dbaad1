#pragma once
// The mailbox list (OPERATOR_MANAGER "17"): the names of the site's mailboxes, the
// mailboxes of the file rights, for a group leader. Read from "%sdata\mailbox.dat"
// (GatePath): section MailBox, key Number (the count, 0 when missing) and keys "1" to
// Number, each a name of at most 8 characters.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/admin/gate_service_reply.h"
#include "gateway/admin/principal.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

inline constexpr std::size_t kMailboxNameLen = 8;
// The most entries one list carries; a larger Number is cut to it (logged).
inline constexpr int kMailboxListMax = 1000;

// "%sdata\mailbox.dat" filled with GatePath (which ends in a backslash).
std::string MailboxFilePath(std::string_view gatePath);

// The list body: one 8-byte entry per key 1 .. Number in key order, the name's bytes
// padded with NUL bytes (a longer name cut to 8 bytes, on a character boundary), 8 blanks
// for a missing key.
std::vector<unsigned char> MailboxListBody(const std::string& mailboxFile);

// "17": group leaders only (E001 "只有组长才有此权限!" for every other principal),
// then the list. Request data, if any, is not looked at.
ServiceReply MailboxList(const Principal& who, const protocol::RequestHead& head,
                         std::span<const unsigned char> body, std::string_view gatePath);

}  // namespace tevo::gateway::admin
