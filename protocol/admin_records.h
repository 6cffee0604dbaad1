/*
 * Pairs each record's C struct with a table that lists its fields in the same order, so that a
 * body can be converted between packed wire bytes and zero-terminated text in memory. Replies are
 * described first in the In direction (wire to memory) and requests first in the Out direction
 * (memory to wire), which is the asking side's view; a mirrored table serves the answering side.
 * The registration lines under each pair tie struct, table and wire length together, so a change
 * to one field has to be made in the struct, the table, the total and the field indexes alike.
 */
#pragma once
// Records of the local administration and site services and their descriptor tables:
// operators, groups, rights, file rights, online users, PIN change, gate information and
// the site's own records held by the central side. The gateway's record tables store
// operators, groups and rights in these same layouts.

#include <cstddef>

#include "protocol/comfmt.h"
#include "protocol/comfmt_layout.h"
#include "protocol/link_records.h"  // TEVO_COMFMT_FIELD, TEVO_COMFMT_RECORD

namespace tevo::protocol {

// Account detail record of a check query.
struct tagCheckData {
  // Throughout these records a text of n characters is held in n + 1 bytes, the extra one for the
  // terminating zero, which does not travel. This struct therefore takes 73 bytes in memory for 68
  // on the wire, and the two must not be copied onto each other byte for byte.
  char Field1[9];
  char Field2[17];
  char Field3[9];
  char Field4[21];
  char Field5[17];
};
// The lengths here are wire lengths, one less than the arrays above. kEnd closes the table and
// stands for no field. Being inline constexpr, the table can sit in a header that many sources
// include and still be one object.
inline constexpr struct_comfmt comfmt_CheckData[] = {InText(8),  InText(16), InText(8),
                                                     InText(20), InText(16), kEnd};
// Derived from the table above rather than written out again, so the two directions cannot drift
// apart when a field changes.
inline constexpr auto comfmt_CheckDataOut = layout::Mirror(comfmt_CheckData);
// The last argument is the wire length, the sum of the table's entries: 8 + 16 + 8 + 20 + 16 = 68.
TEVO_COMFMT_RECORD(tagCheckData, comfmt_CheckData, 68);
// The number is the field's position in the table, counted from 0. A field inserted in the middle
// shifts the numbers of those after it.
TEVO_COMFMT_FIELD(tagCheckData, comfmt_CheckData, 0, Field1);
TEVO_COMFMT_FIELD(tagCheckData, comfmt_CheckData, 1, Field2);
TEVO_COMFMT_FIELD(tagCheckData, comfmt_CheckData, 2, Field3);
TEVO_COMFMT_FIELD(tagCheckData, comfmt_CheckData, 3, Field4);
TEVO_COMFMT_FIELD(tagCheckData, comfmt_CheckData, 4, Field5);

// One service right of one operator (UserId is the operator's group code).
struct tagUserRightTable {
  // The group code comes first, then the operator. Both are 8 characters, so exchanging them would
  // leave the total at 54 while giving each value the other's meaning.
  char UserId[9];
  char OperatorId[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  // Three characters that a group's right (tagGroupRightTable) does not have, so the two right
  // records differ by more than their owner columns.
  char RightAttr[4];
  char RightKind;
};
// InChar stands for a single byte without a terminator, so RightKind is one byte both in memory
// and on the wire and must not be read as a string.
inline constexpr struct_comfmt comfmt_UserRight[] = {InText(8), InText(8), InText(16), InText(16),
                                                     InText(2), InText(3), InChar(),   kEnd};
inline constexpr auto comfmt_UserRightOut = layout::Mirror(comfmt_UserRight);
// 8 + 8 + 16 + 16 + 2 + 3 + 1 = 54. Offsets drift by one for each text passed: ServiceDomain
// starts at 16 on the wire but at 18 in the struct.
TEVO_COMFMT_RECORD(tagUserRightTable, comfmt_UserRight, 54);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 0, UserId);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 1, OperatorId);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 2, ServiceDomain);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 3, ServiceName);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 4, ServiceType);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 5, RightAttr);
TEVO_COMFMT_FIELD(tagUserRightTable, comfmt_UserRight, 6, RightKind);

// One online session of the gateway.
struct tagManagerOnLine {
  // Six texts and no single characters, so the struct is 76 bytes for 70 on the wire. The port is
  // text too, and its five characters are enough for 65535.
  char UserId[9];
  char ConnectTime[15];
  char LastTime[15];
  char ClientAddr[21];
  char ClientPort[6];
  char SessionId[10];
};
inline constexpr struct_comfmt comfmt_OnLine[] = {InText(8), InText(14), InText(14), InText(20),
                                                  InText(5), InText(9),  kEnd};
inline constexpr auto comfmt_OnLineOut = layout::Mirror(comfmt_OnLine);
// 8 + 14 + 14 + 20 + 5 + 9 = 70.
TEVO_COMFMT_RECORD(tagManagerOnLine, comfmt_OnLine, 70);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 0, UserId);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 1, ConnectTime);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 2, LastTime);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 3, ClientAddr);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 4, ClientPort);
TEVO_COMFMT_FIELD(tagManagerOnLine, comfmt_OnLine, 5, SessionId);

// Site-user request to the central manager service: site user id, password, a 9-character
// text and one character (certificate change).
struct TevoUserRequest {
  char UserId[9];
  char Password[9];
  // Nine characters on the wire, hence ten bytes here; its neighbours above carry eight in nine.
  char CertText[10];
  char CertFlag;
};
// A request, so the written-out table is the sender's, memory to wire. The receiver uses the
// mirrored In table below.
inline constexpr struct_comfmt comfmt_UserReq[] = {OutText(8), OutText(8), OutText(9), OutChar(),
                                                   kEnd};
inline constexpr auto comfmt_UserReqIn = layout::Mirror(comfmt_UserReq);
// 8 + 8 + 9 + 1 = 26, with CertFlag as the last byte.
TEVO_COMFMT_RECORD(TevoUserRequest, comfmt_UserReq, 26);
TEVO_COMFMT_FIELD(TevoUserRequest, comfmt_UserReq, 0, UserId);
TEVO_COMFMT_FIELD(TevoUserRequest, comfmt_UserReq, 1, Password);
TEVO_COMFMT_FIELD(TevoUserRequest, comfmt_UserReq, 2, CertText);
TEVO_COMFMT_FIELD(TevoUserRequest, comfmt_UserReq, 3, CertFlag);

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
  // Status and CertType are single bytes between texts, at wire offsets 122 and 123; Contact
  // follows at 124.
  char Status;
  char CertType;
  char Contact[21];
  char Phone[21];
  char Email[41];
};
// Thirteen entries before kEnd, laid out seven to the first row. Their order is the struct's, and
// several neighbours share a length (FullName and Address, MailBox and CertDate, Contact and
// Phone), so a swap among them would not show in the total.
inline constexpr struct_comfmt comfmt_UserInfo[] = {
    InText(8), InText(10), InText(40), InText(40), InText(6),  InText(2),  InText(8),
    InText(8), InChar(),   InChar(),   InText(20), InText(20), InText(40), kEnd};
inline constexpr auto comfmt_UserInfoOut = layout::Mirror(comfmt_UserInfo);
// The eleven texts make up 202 bytes and the two single characters the rest, 204 in all; in memory
// the struct is 215.
TEVO_COMFMT_RECORD(GetUserInfo, comfmt_UserInfo, 204);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 0, UserId);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 1, ShortName);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 2, FullName);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 3, Address);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 4, PostCode);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 5, UserType);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 6, MailBox);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 7, CertDate);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 8, Status);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 9, CertType);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 10, Contact);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 11, Phone);
TEVO_COMFMT_FIELD(GetUserInfo, comfmt_UserInfo, 12, Email);

// A right the central side grants to the site.
struct TevoHaveRightReply {
  // Here the kind leads the record, while in the other right records of this header it comes last.
  // The fields have to be moved one by one between them, not as a block.
  char RightKind;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
};
inline constexpr struct_comfmt comfmt_HaveRight[] = {InChar(), InText(16), InText(16), InText(2),
                                                     kEnd};
inline constexpr auto comfmt_HaveRightOut = layout::Mirror(comfmt_HaveRight);
// 1 + 16 + 16 + 2 = 35, so ServiceDomain starts at wire offset 1.
TEVO_COMFMT_RECORD(TevoHaveRightReply, comfmt_HaveRight, 35);
TEVO_COMFMT_FIELD(TevoHaveRightReply, comfmt_HaveRight, 0, RightKind);
TEVO_COMFMT_FIELD(TevoHaveRightReply, comfmt_HaveRight, 1, ServiceDomain);
TEVO_COMFMT_FIELD(TevoHaveRightReply, comfmt_HaveRight, 2, ServiceName);
TEVO_COMFMT_FIELD(TevoHaveRightReply, comfmt_HaveRight, 3, ServiceType);

// A right of the platform: description, open flag, security level and start date.
struct TevoAllRightReply {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  // Forty characters, against sixty in CliSystemRight; a description taken from there may have to
  // be cut to fit.
  char Description[41];
  char OpenFlag;
  char SecurityLevel;
  char StartDate[9];
};
inline constexpr struct_comfmt comfmt_AllRight[] = {InText(16), InText(16), InText(2), InText(40),
                                                    InChar(),   InChar(),   InText(8), kEnd};
inline constexpr auto comfmt_AllRightOut = layout::Mirror(comfmt_AllRight);
// 16 + 16 + 2 + 40 + 1 + 1 + 8 = 84. The two flags lie at offsets 74 and 75, and the date fills
// the last eight bytes.
TEVO_COMFMT_RECORD(TevoAllRightReply, comfmt_AllRight, 84);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 0, ServiceDomain);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 1, ServiceName);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 2, ServiceType);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 3, Description);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 4, OpenFlag);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 5, SecurityLevel);
TEVO_COMFMT_FIELD(TevoAllRightReply, comfmt_AllRight, 6, StartDate);

// Operator management request body (UserId is the group code).
struct CliOperRequest {
  // One layout holds the operator's own data, up to StatusFlag, and one right, from ServiceDomain
  // on.
  char UnitName[41];
  char UserId[9];
  char OperatorId[9];
  // Password stands before OperName here but after it in CliOperInfo. Copying between the two
  // records must go field by field.
  char Password[33];
  char OperName[11];
  char OldPassword[33];
  char NewPassword[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
  // From here to the end the fields have the lengths and order of a tagUserRightTable without its
  // two owner codes: 16, 16, 2, 3 and 1 characters, starting at wire offset 187.
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightAttr[4];
  char RightKind;
};
// Sixteen entries, six to a row; the three 32-character ones are Password, OldPassword and
// NewPassword, at positions 3, 5 and 6.
inline constexpr struct_comfmt comfmt_OperReq[] = {
    OutText(40), OutText(8), OutText(8), OutText(32), OutText(10), OutText(32),
    OutText(32), OutText(8), OutText(8), OutText(8),  OutChar(),   OutText(16),
    OutText(16), OutText(2), OutText(3), OutChar(),   kEnd};
inline constexpr auto comfmt_OperReqIn = layout::Mirror(comfmt_OperReq);
// 187 bytes of operator data and 38 of right data make 225.
TEVO_COMFMT_RECORD(CliOperRequest, comfmt_OperReq, 225);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 0, UnitName);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 1, UserId);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 2, OperatorId);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 3, Password);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 4, OperName);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 5, OldPassword);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 6, NewPassword);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 7, Extra1);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 8, Extra2);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 9, Extra3);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 10, StatusFlag);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 11, ServiceDomain);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 12, ServiceName);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 13, ServiceType);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 14, RightAttr);
TEVO_COMFMT_FIELD(CliOperRequest, comfmt_OperReq, 15, RightKind);

// An operator (UserId is the group code); also the user table's record.
struct CliOperInfo {
  // This layout is also what the user table stores, so a changed length or order affects stored
  // records as well as the wire.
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
inline constexpr struct_comfmt comfmt_OperInfo[] = {InText(40), InText(8), InText(8), InText(10),
                                                    InText(32), InText(8), InText(8), InText(8),
                                                    InChar(),   kEnd};
inline constexpr auto comfmt_OperInfoOut = layout::Mirror(comfmt_OperInfo);
// 40 + 8 + 8 + 10 + 32 + 3 x 8 + 1 = 123, against 131 bytes in memory.
TEVO_COMFMT_RECORD(CliOperInfo, comfmt_OperInfo, 123);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 0, UnitName);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 1, UserId);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 2, OperatorId);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 3, OperName);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 4, Password);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 5, Extra1);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 6, Extra2);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 7, Extra3);
TEVO_COMFMT_FIELD(CliOperInfo, comfmt_OperInfo, 8, StatusFlag);

// A right of the site list, with its description.
struct CliSystemRight {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  // The longest text of this record, sixty characters and the terminator.
  char Description[61];
  char RightKind;
};
inline constexpr struct_comfmt comfmt_SystemRight[] = {InText(16), InText(16), InText(2),
                                                       InText(60), InChar(),   kEnd};
inline constexpr auto comfmt_SystemRightOut = layout::Mirror(comfmt_SystemRight);
// 16 + 16 + 2 + 60 + 1 = 95.
TEVO_COMFMT_RECORD(CliSystemRight, comfmt_SystemRight, 95);
TEVO_COMFMT_FIELD(CliSystemRight, comfmt_SystemRight, 0, ServiceDomain);
TEVO_COMFMT_FIELD(CliSystemRight, comfmt_SystemRight, 1, ServiceName);
TEVO_COMFMT_FIELD(CliSystemRight, comfmt_SystemRight, 2, ServiceType);
TEVO_COMFMT_FIELD(CliSystemRight, comfmt_SystemRight, 3, Description);
TEVO_COMFMT_FIELD(CliSystemRight, comfmt_SystemRight, 4, RightKind);

// A group; doubles as its leader's login record. Also the group table's record.
struct tagGroupTable {
  // Shared by the wire and the group table, so a change here reaches stored groups too. The order
  // has to stay in step with the first nine fields of TevoGroupRequest.
  char UnitName[41];
  // Fifteen characters hold the longest dotted IPv4 address, such as 255.255.255.255.
  char IpAddress[16];
  char GroupId[9];
  char LeaderName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
};
inline constexpr struct_comfmt comfmt_Group[] = {InText(40), InText(15), InText(8), InText(10),
                                                 InText(32), InText(8),  InText(8), InText(8),
                                                 InChar(),   kEnd};
inline constexpr auto comfmt_GroupOut = layout::Mirror(comfmt_Group);
// 40 + 15 + 8 + 10 + 32 + 3 x 8 + 1 = 130. That is an operator record (123) with a 15-character
// address added and one 8-character code fewer.
TEVO_COMFMT_RECORD(tagGroupTable, comfmt_Group, 130);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 0, UnitName);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 1, IpAddress);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 2, GroupId);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 3, LeaderName);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 4, Password);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 5, Extra1);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 6, Extra2);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 7, Extra3);
TEVO_COMFMT_FIELD(tagGroupTable, comfmt_Group, 8, StatusFlag);

// Group management request body: a group record followed by a right record. Password2 is
// the second 32-character field, filled by the client for a password change.
struct TevoGroupRequest {
  // The fields down to StatusFlag repeat tagGroupTable in order and length, so the first 130 wire
  // bytes of a request are laid out as a group record.
  char UnitName[41];
  char IpAddress[16];
  char GroupId[9];
  char LeaderName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
  // Lies between the group part and the right part, at wire offsets 130 to 161, so the right does
  // not follow the group directly.
  char Password2[33];
  // The right carries no owner code of its own, and unlike the operator request it has no
  // RightAttr.
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightKind;
};
inline constexpr struct_comfmt comfmt_GroupReq[] = {
    OutText(40), OutText(15), OutText(8), OutText(10), OutText(32),
    OutText(8),  OutText(8),  OutText(8), OutChar(),   OutText(32),
    OutText(16), OutText(16), OutText(2), OutChar(),   kEnd};
inline constexpr auto comfmt_GroupReqIn = layout::Mirror(comfmt_GroupReq);
// 130 for the group, 32 for Password2 and 16 + 16 + 2 + 1 = 35 for the right give 197.
TEVO_COMFMT_RECORD(TevoGroupRequest, comfmt_GroupReq, 197);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 0, UnitName);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 1, IpAddress);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 2, GroupId);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 3, LeaderName);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 4, Password);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 5, Extra1);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 6, Extra2);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 7, Extra3);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 8, StatusFlag);
// Position 9 is the first one past the group part; the right takes 10 to 13.
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 9, Password2);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 10, ServiceDomain);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 11, ServiceName);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 12, ServiceType);
TEVO_COMFMT_FIELD(TevoGroupRequest, comfmt_GroupReq, 13, RightKind);

// One right that a group may grant; also the group-right table's record.
struct tagGroupRightTable {
  // One owner code is enough here, where an operator's right needs two. After it come the same
  // four fields that end a TevoGroupRequest.
  char GroupId[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightKind;
};
inline constexpr struct_comfmt comfmt_GroupRight[] = {InText(8), InText(16), InText(16),
                                                      InText(2), InChar(),   kEnd};
inline constexpr auto comfmt_GroupRightOut = layout::Mirror(comfmt_GroupRight);
// 8 + 16 + 16 + 2 + 1 = 43, and 47 bytes in memory.
TEVO_COMFMT_RECORD(tagGroupRightTable, comfmt_GroupRight, 43);
TEVO_COMFMT_FIELD(tagGroupRightTable, comfmt_GroupRight, 0, GroupId);
TEVO_COMFMT_FIELD(tagGroupRightTable, comfmt_GroupRight, 1, ServiceDomain);
TEVO_COMFMT_FIELD(tagGroupRightTable, comfmt_GroupRight, 2, ServiceName);
TEVO_COMFMT_FIELD(tagGroupRightTable, comfmt_GroupRight, 3, ServiceType);
TEVO_COMFMT_FIELD(tagGroupRightTable, comfmt_GroupRight, 4, RightKind);

// PIN change request: old and new PIN, 8 characters each.
struct tagPinRequest {
  char OldPin[9];
  char NewPin[9];
};
// Both entries have the same length, so their order alone tells the old PIN from the new one: the
// old takes bytes 0 to 7, the new 8 to 15.
inline constexpr struct_comfmt comfmt_PinReq[] = {OutText(8), OutText(8), kEnd};
inline constexpr auto comfmt_PinReqIn = layout::Mirror(comfmt_PinReq);
TEVO_COMFMT_RECORD(tagPinRequest, comfmt_PinReq, 16);
TEVO_COMFMT_FIELD(tagPinRequest, comfmt_PinReq, 0, OldPin);
TEVO_COMFMT_FIELD(tagPinRequest, comfmt_PinReq, 1, NewPin);

// Gate information reply: gateway version and the network type digit.
struct tagGateInfoReply {
  char GateVersion[9];
  // A single character, so the digit arrives as text: '1' and not the number 1.
  char NetType;
};
inline constexpr struct_comfmt comfmt_GateInfo[] = {InText(8), InChar(), kEnd};
inline constexpr auto comfmt_GateInfoOut = layout::Mirror(comfmt_GateInfo);
// 8 + 1 = 9. The extended reply below begins with these same nine bytes.
TEVO_COMFMT_RECORD(tagGateInfoReply, comfmt_GateInfo, 9);
TEVO_COMFMT_FIELD(tagGateInfoReply, comfmt_GateInfo, 0, GateVersion);
TEVO_COMFMT_FIELD(tagGateInfoReply, comfmt_GateInfo, 1, NetType);

// Extended gate information reply: version, network type digit, the certificate's last
// valid day and today ("%04d%02d%02d", local time), the default crypto device, the
// certificate generation flag and ExtFtpRight.
inline constexpr std::size_t kGateInfoExLen = 47;
struct tagGateInfoExReply {
  // The first two fields match tagGateInfoReply, so version and network type lie at the same
  // offsets in both replies.
  char GateVersion[9];
  char NetType;
  // Eight digits, year first: 5 March 2031 is "20310305". Dates in this form sort as text in
  // calendar order, so this field and CurrentDate can be compared as strings.
  char CertEndDate[9];
  char CurrentDate[9];
  char DeviceName[21];
  char CertGeneration;
  char ExtFtpRight;
};
inline constexpr struct_comfmt comfmt_GateInfoEx[] = {InText(8),  InChar(), InText(8), InText(8),
                                                     InText(20), InChar(), InChar(),  kEnd};
inline constexpr auto comfmt_GateInfoExOut = layout::Mirror(comfmt_GateInfoEx);
// 8 + 1 + 8 + 8 + 20 + 1 + 1 = 47, the value of kGateInfoExLen. The last two bytes, at offsets 45
// and 46, are the flags.
TEVO_COMFMT_RECORD(tagGateInfoExReply, comfmt_GateInfoEx, kGateInfoExLen);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 0, GateVersion);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 1, NetType);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 2, CertEndDate);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 3, CurrentDate);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 4, DeviceName);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 5, CertGeneration);
TEVO_COMFMT_FIELD(tagGateInfoExReply, comfmt_GateInfoEx, 6, ExtFtpRight);

// One file-service right of an operator or a group: owner code, mailbox ("********" for
// every mailbox), file kind or path pattern, and one character per operation (upload,
// download, rename, delete). Also the record of both file-right tables.
struct FTP_RIGHT_TABLE {
  // Holds an operator's or a group's code, and nothing in the record says which; the reader has to
  // know it from the table or request the record belongs to.
  char OwnerId[9];
  // Eight asterisks fill the field exactly, so the value for every mailbox is a full-length text
  // like an eight-character code.
  char MailBox[9];
  char FileType[51];
  // The place in the text carries the meaning: index 0 is upload, 1 download, 2 rename and 3
  // delete. A shorter text would leave the later operations without a character.
  char FileOps[5];
};
inline constexpr struct_comfmt comfmt_FileRight[] = {InText(8), InText(8), InText(50), InText(4),
                                                     kEnd};
inline constexpr auto comfmt_FileRightOut = layout::Mirror(comfmt_FileRight);
// 8 + 8 + 50 + 4 = 70. An online session record is also 70 bytes long, so length alone does not
// tell the two apart.
TEVO_COMFMT_RECORD(FTP_RIGHT_TABLE, comfmt_FileRight, 70);
TEVO_COMFMT_FIELD(FTP_RIGHT_TABLE, comfmt_FileRight, 0, OwnerId);
TEVO_COMFMT_FIELD(FTP_RIGHT_TABLE, comfmt_FileRight, 1, MailBox);
TEVO_COMFMT_FIELD(FTP_RIGHT_TABLE, comfmt_FileRight, 2, FileType);
TEVO_COMFMT_FIELD(FTP_RIGHT_TABLE, comfmt_FileRight, 3, FileOps);

}  // namespace tevo::protocol
