#pragma once
// Records the gateway exchanges with the central servers on its own behalf: the server
// logon request and reply, and the user-list record of the central manager service. Each
// is a C structure (text fields one byte longer and NUL-terminated) with the table that
// converts it from or to its wire form.

#include <cstddef>

#include "protocol/comfmt.h"
#include "protocol/comfmt_layout.h"
#include "protocol/link_records.h"  // TEVO_COMFMT_FIELD, TEVO_COMFMT_RECORD

namespace tevo::protocol {

inline constexpr int kFixedBodyLen = 126;  // body of the logon family after the 2-character code
inline constexpr int kFixedDataLen = 128;  // code and body

// Body of "10" / "14" (logon) and "12" / "16" (logoff).
struct LogonRequest {
  char CertId[9];
  char UserCode[9];
  char GatePassword[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ProductInfo[71];
};
inline constexpr struct_comfmt comfmt_LogonReq[] = {OutText(8),  OutText(8),  OutText(8),
                                                    OutText(16), OutText(16), OutText(70), kEnd};
inline constexpr auto comfmt_LogonReqIn = layout::Mirror(comfmt_LogonReq);
TEVO_COMFMT_RECORD(LogonRequest, comfmt_LogonReq, kFixedBodyLen);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 0, CertId);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 1, UserCode);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 2, GatePassword);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 3, ServiceDomain);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 4, ServiceName);
TEVO_COMFMT_FIELD(LogonRequest, comfmt_LogonReq, 5, ProductInfo);

// Body of "11" / "15".
struct LogonReply {
  char Spare1[17];
  char Spare2[17];
  char SpareFlag;
  char UserFlag[9];
  char UserField1[9];
  char UserField2[9];
  char UserField3[7];
  char Status;  // 'S' logged on
  char Message[63];
};
inline constexpr struct_comfmt comfmt_LogonRpy[] = {InText(16), InText(16), InChar(),
                                                    InText(8),  InText(8),  InText(8),
                                                    InText(6),  InChar(),   InText(62), kEnd};
inline constexpr auto comfmt_LogonRpyOut = layout::Mirror(comfmt_LogonRpy);
TEVO_COMFMT_RECORD(LogonReply, comfmt_LogonRpy, kFixedBodyLen);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 0, Spare1);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 1, Spare2);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 2, SpareFlag);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 3, UserFlag);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 4, UserField1);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 5, UserField2);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 6, UserField3);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 7, Status);
TEVO_COMFMT_FIELD(LogonReply, comfmt_LogonRpy, 8, Message);

// One record of the site's user lists as the central manager service sends them ("13"):
// RecordType "01" group, "02" group right, "03" group file right, "04" operator, "05"
// operator right, "06" operator file right; each type uses its own subset of the fields.
// Texts travel blank-padded, the two flags as raw bytes.
inline constexpr std::size_t kSvrUserInfoLen = 288;
struct SvrUserInfoRecord {
  char SiteCode[9];
  char RecordType[3];
  char UnitName[41];
  char IpAddress[16];
  char OperatorId[9];
  char UserId[9];  // the group code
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
inline constexpr struct_comfmt comfmt_SvrUserInfo[] = {
    InText(8),  InText(2), InText(40), InText(15), InText(8), InText(8),  InText(10),
    InText(32), InText(8), InText(8),  InText(8),  InChar(),  InText(16), InText(16),
    InText(2),  InText(3), InChar(),   InText(8),  InText(50), InText(4), InText(40), kEnd};
inline constexpr auto comfmt_SvrUserInfoOut = layout::Mirror(comfmt_SvrUserInfo);
TEVO_COMFMT_RECORD(SvrUserInfoRecord, comfmt_SvrUserInfo, kSvrUserInfoLen);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 0, SiteCode);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 1, RecordType);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 2, UnitName);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 3, IpAddress);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 4, OperatorId);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 5, UserId);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 6, OperName);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 7, Password);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 8, Extra1);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 9, Extra2);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 10, Extra3);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 11, StatusFlag);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 12, ServiceDomain);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 13, ServiceName);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 14, ServiceType);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 15, RightAttr);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 16, RightKind);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 17, MailBox);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 18, FileType);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 19, FileOps);
TEVO_COMFMT_FIELD(SvrUserInfoRecord, comfmt_SvrUserInfo, 20, Spare);

}  // namespace tevo::protocol
