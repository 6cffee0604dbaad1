#pragma once
// Records the gateway sends to the central side when its operators, groups and rights
// change, and the business-hall manager's request and answer records, with their
// descriptor tables (memory -> wire for the requests, wire -> memory for the answers).

#include "protocol/comfmt.h"
#include "protocol/comfmt_layout.h"
#include "protocol/link_records.h"  // TEVO_COMFMT_FIELD, TEVO_COMFMT_RECORD

namespace tevo::protocol {

// One reported change of an operator, a group or one of their rights ("14" TEVO_MANAGER).
struct UserInfoRecord {
  char Head[7];        // "000001"
  char SiteCode[9];
  char RecordType[3];  // "01" group, "02" group right, "03" group file right,
                       // "04" operator, "05" operator right, "06" operator file right
  char Action[3];      // "01" add, "02" change, "03" delete
  char UnitName[41];
  char Address[16];
  char OperatorId[9];
  char UserId[9];
  char OperName[11];
  char Password[33];
  char Extra1[9];
  char Extra2[9];
  char Extra3[9];
  char StatusFlag;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightAttr[4];
  char RightKind;
  char MailBox[9];
  char FileType[51];
  char FileOps[5];
  char Spare[41];
};
inline constexpr struct_comfmt comfmt_UserInfoRecord[] = {
    OutText(6),  OutText(8),  OutText(2),  OutText(2),  OutText(40), OutText(15),
    OutText(8),  OutText(8),  OutText(10), OutText(32), OutText(8),  OutText(8),
    OutText(8),  OutChar(),   OutText(16), OutText(16), OutText(2),  OutText(3),
    OutChar(),   OutText(8),  OutText(50), OutText(4),  OutText(40), kEnd};
TEVO_COMFMT_RECORD(UserInfoRecord, comfmt_UserInfoRecord, 296);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 0, Head);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 1, SiteCode);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 2, RecordType);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 3, Action);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 4, UnitName);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 5, Address);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 6, OperatorId);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 7, UserId);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 8, OperName);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 9, Password);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 10, Extra1);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 11, Extra2);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 12, Extra3);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 13, StatusFlag);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 14, ServiceDomain);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 15, ServiceName);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 16, ServiceType);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 17, RightAttr);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 18, RightKind);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 19, MailBox);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 20, FileType);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 21, FileOps);
TEVO_COMFMT_FIELD(UserInfoRecord, comfmt_UserInfoRecord, 22, Spare);

// The central side's answer to a reported change: the record as sent, a result code of
// decimal digits and a message.
inline constexpr int kUserInfoRecordLen = 296;
inline constexpr int kUserInfoAnswerLen = 340;
struct UserInfoAnswerTail {
  char Result[5];
  char Message[41];
};
inline constexpr struct_comfmt comfmt_UserInfoAnswerTail[] = {InText(4), InText(40), kEnd};
TEVO_COMFMT_RECORD(UserInfoAnswerTail, comfmt_UserInfoAnswerTail, 44);
TEVO_COMFMT_FIELD(UserInfoAnswerTail, comfmt_UserInfoAnswerTail, 0, Result);
TEVO_COMFMT_FIELD(UserInfoAnswerTail, comfmt_UserInfoAnswerTail, 1, Message);

// One request to the business-hall manager ("08" YYTMGR).
struct YytRequest {
  char SiteCode[9];
  char OperatorId[9];
  char OperName[65];
  char UnitName[65];
  char Password[33];
  char One;           // '1'
  char Operation;     // '0' query, '1' add right, '2' delete right, '3' password, '5' delete user
  char RightKind;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char UserCode[11];  // the session's user code
  char Spare1[41];
  char Spare2[81];
};
inline constexpr struct_comfmt comfmt_YytRequest[] = {
    OutText(8),  OutText(8),  OutText(64), OutText(64), OutText(32),
    OutChar(),   OutChar(),   OutChar(),   OutText(16), OutText(16),
    OutText(2),  OutText(10), OutText(40), OutText(80), kEnd};
inline constexpr auto comfmt_YytRequestIn = layout::Mirror(comfmt_YytRequest);  // the manager's side
TEVO_COMFMT_RECORD(YytRequest, comfmt_YytRequest, 343);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 0, SiteCode);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 1, OperatorId);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 2, OperName);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 3, UnitName);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 4, Password);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 5, One);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 6, Operation);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 7, RightKind);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 8, ServiceDomain);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 9, ServiceName);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 10, ServiceType);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 11, UserCode);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 12, Spare1);
TEVO_COMFMT_FIELD(YytRequest, comfmt_YytRequest, 13, Spare2);

// One answer record of the business-hall manager; a query answer carries one per right.
struct YytAnswer {
  char SiteCode[9];
  char OperatorId[9];
  char Flag;
  char RightKind;
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char Result[5];
  char Message[41];
};
inline constexpr struct_comfmt comfmt_YytAnswer[] = {InText(8), InText(8),  InChar(),
                                                     InChar(),  InText(16), InText(16),
                                                     InText(2), InText(4),  InText(40), kEnd};
inline constexpr auto comfmt_YytAnswerOut = layout::Mirror(comfmt_YytAnswer);  // the manager's side
TEVO_COMFMT_RECORD(YytAnswer, comfmt_YytAnswer, 96);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 0, SiteCode);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 1, OperatorId);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 2, Flag);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 3, RightKind);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 4, ServiceDomain);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 5, ServiceName);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 6, ServiceType);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 7, Result);
TEVO_COMFMT_FIELD(YytAnswer, comfmt_YytAnswer, 8, Message);
inline constexpr int kYytRequestLen = 343;
inline constexpr int kYytAnswerLen = 96;

}  // namespace tevo::protocol
