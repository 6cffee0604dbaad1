#pragma once
// The records of the gateway's tables. The five enciphered record kinds have the wire
// layouts of the administration records, so they are those structures; EXT_RIGHT is read
// from the extended-rights text file.

#include <cstddef>

#include "protocol/admin_records.h"
#include "protocol/comfmt_layout.h"

namespace tevo::gateway::store {

using USER_TABLE = protocol::CliOperInfo;              // key OperatorId; group UserId
using USERRIGHTTABLE = protocol::tagUserRightTable;    // key OperatorId; group UserId
using GROUPTABLE = protocol::tagGroupTable;            // key GroupId
using GROUPRIGHTTABLE = protocol::tagGroupRightTable;  // key GroupId
using FTP_RIGHT_TABLE = protocol::FTP_RIGHT_TABLE;     // key OwnerId

// Record lengths on disk (before and after enciphering).
inline constexpr int USER_TABLE_LEN = 123;
inline constexpr int USERRIGHTTABLE_LEN = 54;
inline constexpr int GROUPTABLE_LEN = 130;
inline constexpr int GROUPRIGHTTABLE_LEN = 43;
inline constexpr int FTP_RIGHT_TABLE_LEN = 70;
static_assert(protocol::layout::WireSize(protocol::comfmt_OperInfo) == USER_TABLE_LEN);
static_assert(protocol::layout::WireSize(protocol::comfmt_UserRight) == USERRIGHTTABLE_LEN);
static_assert(protocol::layout::WireSize(protocol::comfmt_Group) == GROUPTABLE_LEN);
static_assert(protocol::layout::WireSize(protocol::comfmt_GroupRight) == GROUPRIGHTTABLE_LEN);
static_assert(protocol::layout::WireSize(protocol::comfmt_FileRight) == FTP_RIGHT_TABLE_LEN);

// One service whose file operations the extended file rights check, and which operation:
// FileOp '0' upload, '1' download, '2' rename, '3' delete.
struct EXT_RIGHT {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char FileOp;
};

}  // namespace tevo::gateway::store
