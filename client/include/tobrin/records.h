#pragma once
// The records that ShareClass's request functions take and return: C structures whose
// text fields are one byte longer than on the wire and NUL-terminated. Their layouts are
// those of the record tables the library converts them with; the library checks each
// against its table when it is built.

#include <cstdint>

namespace tevo::client {

// One field descriptor of the record converter (ShareClass::Convert), 12 bytes. A table is
// an array of them ended by a zero width.
struct struct_comfmt {
  std::uint32_t width;
  std::uint32_t reserved;
  char source;
  char target;
  char pad[2];
};

// Request message head (126 bytes on the wire after the message type).
struct tagHalvikApplicationRequest {
  char TransId[17];
  char ClientTransId[11];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char UserId[9];
  char OperatorId[9];
  char DataSize[10];
  char SigFlag;
  char Note[41];
};

// Reply message head.
struct tagHalvikApplicationReply {
  char TransId[17];
  char ClientTransId[11];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RETCODE[5];
  char DataSize[10];
  char SigFlag;
  char Note[53];
};

// Transaction-id reply.
struct tagClientTransIdReply {
  char UserFlag[9];
  char RETCODE[5];
  char TransId[17];
  char SecurityType;
  char Count[5];
  char Message[94];
};

// Operator management request body (UserId is the group code).
struct CliOperRequest {
  char UnitName[41];
  char UserId[9];
  char OperatorId[9];
  char Password[33];
  char OperName[11];
  char OldPassword[33];
  char NewPassword[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightAttr[4];
  char RightKind;
};

// An operator (UserId is the group code).
struct CliOperInfo {
  char UnitName[41];
  char UserId[9];
  char OperatorId[9];
  char OperName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
};

struct CliSystemRight {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char Description[61];
  char RightKind;
};

struct tagUserRightTable {
  char UserId[9];
  char OperatorId[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightAttr[4];
  char RightKind;
};

struct tagGroupTable {
  char UnitName[41];
  char IpAddress[16];
  char GroupId[9];
  char LeaderName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
};

// Group management request body: a group record, a second 32-character field, a right.
struct TevoGroupRequest {
  char UnitName[41];
  char IpAddress[16];
  char GroupId[9];
  char LeaderName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
  char Password2[33];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightKind;
};

struct tagGroupRightTable {
  char GroupId[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightKind;
};

// One online session of the gateway.
struct tagManagerOnLine {
  char UserId[9];
  char ConnectTime[15];
  char LastTime[15];
  char ClientAddr[21];
  char ClientPort[6];
  char SessionId[10];
};

struct tagPinRequest {
  char OldPin[9];
  char NewPin[9];
};

// Gate information: the gateway's version and its network type digit.
struct tagGateInfoReply {
  char GateVersion[9];
  char NetType;
};

// Site-user request: site user id, password, a 9-character text, one character.
struct TevoUserRequest {
  char UserId[9];
  char Password[9];
  char CertText[10];
  char CertFlag;
};

// The site's own information held by the central side.
struct GetUserInfo {
  char UserId[9];
  char ShortName[11];
  char FullName[41];
  char Address[41];
  char PostCode[7];
  char UserType[3];
  char MailBox[9];
  char CertDate[9];
  char Status;
  char CertType;
  char Contact[21];
  char Phone[21];
  char Email[41];
};

struct TevoHaveRightReply {
  char RightKind;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
};

struct TevoAllRightReply {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char Description[41];
  char OpenFlag;
  char SecurityLevel;
  char StartDate[9];
};

struct tagCheckData {
  char Field1[9];
  char Field2[17];
  char Field3[9];
  char Field4[21];
  char Field5[17];
};

// What GetSessionInfo fills.
struct tagSessionInfo {
  char UserId[9];
  char UserField1[9];
  char UserName[33];
};

// The query of QueryMx; the library sends nothing for it.
struct tagClientReqCheck {
  char UserId[9];
  char Account[17];
  char BeginDate[9];
  char EndDate[9];
};

}  // namespace tevo::client
