#pragma once
// The extended file rights: for a service listed in ExtRightTable.dat, may the principal
// perform the listed file operation on the requested file of the requested mailbox? The
// group's file rights are a ceiling: an operator needs a passing record of its group and
// a passing record of its own.
//
// The request data is what follows the message head: the 14-byte transfer header and the
// two UTF-16LE names (mailbox\file name); an upload ("03") checks the second name, every
// other operation the first.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "gateway/admin/principal.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

// True when the granted mask allows everything the wanted mask asks for (one '0'/'1' per
// operation: upload, download, rename, delete). Always leaves a refusal text in message:
// "该操作员无此权限!", or "该操作员无此类文件的%s权限!" naming the first missing operation.
bool CheckFileOps(std::string_view granted, std::string_view wanted, std::string& message);

// The operator's file check (the principal's user code is the operator code): allowed, or
// refused with the refusal text in message. Sends nothing.
bool CheckOperFtpRight(const Principal& who, const protocol::RequestHead& head,
                       std::span<const unsigned char> data, const RightsContext& ctx,
                       std::string& message);

// The group leader's file check against its own group's file rights.
bool CheckGroupFtpRight(const Principal& who, const protocol::RequestHead& head,
                        std::span<const unsigned char> data, const RightsContext& ctx,
                        std::string& message);

// The note format with each "%s" replaced, in order, by the next argument (the arguments
// are never read as formats).
std::string FillNote(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace tevo::gateway::admin
