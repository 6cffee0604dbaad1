#pragma once
// Records of the client link and their descriptor tables: packet header, login and log-off
// records, request and reply message heads, the transfer block header and the
// transaction-id request and reply. Each record is a C structure (text fields one byte
// longer and NUL-terminated, numbers aligned) with the table that converts it from or to
// its wire form, and the twin table for the other direction.

#include <cstddef>
#include <cstdint>

#include "protocol/comfmt.h"
#include "protocol/comfmt_layout.h"

// Checks that member sits where field `index` of the table puts it.
#define TEVO_COMFMT_FIELD(Type, table, index, member)                                         \
  static_assert(                                                                              \
      offsetof(Type, member) == ::tevo::protocol::layout::Place(table, index).structOffset && \
          sizeof(Type::member) == ::tevo::protocol::layout::Place(table, index).structSize,   \
      #Type "::" #member " does not sit where the table puts it")
// Checks the structure's size and the wire record's length against the table.
#define TEVO_COMFMT_RECORD(Type, table, wireLen)                             \
  static_assert(sizeof(Type) == ::tevo::protocol::layout::StructSize(table), \
                #Type " size differs from its table");                       \
  static_assert(::tevo::protocol::layout::WireSize(table) == (wireLen),      \
                #table " wire length differs")

namespace tevo::protocol {

// Packet header: PkgSize, ZipFlag, PlainSize, PkgTag; 17 bytes on the wire.
struct tagPacketHead {
  std::int32_t PkgSize;
  char ZipFlag;
  std::int32_t PlainSize;
  char PkgTag[9];
};
// Outbound the caller has put both lengths in network order.
inline constexpr struct_comfmt comfmt_PacketHeadOut[] = {OutNet(), OutChar(), OutNet(), OutText(8),
                                                         kEnd};
inline constexpr struct_comfmt comfmt_PacketHeadIn[] = {InNet(), InChar(), InNet(), InText(8),
                                                        kEnd};
TEVO_COMFMT_RECORD(tagPacketHead, comfmt_PacketHeadIn, 17);
TEVO_COMFMT_FIELD(tagPacketHead, comfmt_PacketHeadIn, 0, PkgSize);
TEVO_COMFMT_FIELD(tagPacketHead, comfmt_PacketHeadIn, 1, ZipFlag);
TEVO_COMFMT_FIELD(tagPacketHead, comfmt_PacketHeadIn, 2, PlainSize);
TEVO_COMFMT_FIELD(tagPacketHead, comfmt_PacketHeadIn, 3, PkgTag);

// Login record after "E0" / "E8": user id, response digest, login data (product id,
// version; for a service login domain and name first).
struct LoginRequest {
  char UserId[9];
  char Answer[33];
  char LoginData[87];
};
inline constexpr struct_comfmt comfmt_LoginReq[] = {OutText(8), OutText(32), OutText(86), kEnd};
inline constexpr auto comfmt_LoginReqIn = layout::Mirror(comfmt_LoginReq);
TEVO_COMFMT_RECORD(LoginRequest, comfmt_LoginReq, 126);
TEVO_COMFMT_FIELD(LoginRequest, comfmt_LoginReq, 0, UserId);
TEVO_COMFMT_FIELD(LoginRequest, comfmt_LoginReq, 1, Answer);
TEVO_COMFMT_FIELD(LoginRequest, comfmt_LoginReq, 2, LoginData);

// The login data of "E0": product id and version, the rest blank.
struct LoginData {
  char ProductId[9];
  char Version[8];
  char Spare[72];
};
inline constexpr struct_comfmt comfmt_LoginDataIn[] = {InText(8), InText(7), InText(71), kEnd};
inline constexpr auto comfmt_LoginDataOut = layout::Mirror(comfmt_LoginDataIn);
TEVO_COMFMT_RECORD(LoginData, comfmt_LoginDataIn, layout::Place(comfmt_LoginReq, 2).wireWidth);
TEVO_COMFMT_FIELD(LoginData, comfmt_LoginDataIn, 0, ProductId);
TEVO_COMFMT_FIELD(LoginData, comfmt_LoginDataIn, 1, Version);
TEVO_COMFMT_FIELD(LoginData, comfmt_LoginDataIn, 2, Spare);

// The login data of "E8": the service's domain and name, then product id and version.
struct ServiceLoginData {
  char ServiceDomain[17];
  char ServiceName[17];
  char ProductId[9];
  char Version[8];
  char Spare[40];
};
inline constexpr struct_comfmt comfmt_ServiceLoginDataIn[] = {InText(16), InText(16), InText(8),
                                                              InText(7),  InText(39), kEnd};
TEVO_COMFMT_RECORD(ServiceLoginData, comfmt_ServiceLoginDataIn,
                   layout::Place(comfmt_LoginReq, 2).wireWidth);
TEVO_COMFMT_FIELD(ServiceLoginData, comfmt_ServiceLoginDataIn, 0, ServiceDomain);
TEVO_COMFMT_FIELD(ServiceLoginData, comfmt_ServiceLoginDataIn, 1, ServiceName);
TEVO_COMFMT_FIELD(ServiceLoginData, comfmt_ServiceLoginDataIn, 2, ProductId);
TEVO_COMFMT_FIELD(ServiceLoginData, comfmt_ServiceLoginDataIn, 3, Version);
TEVO_COMFMT_FIELD(ServiceLoginData, comfmt_ServiceLoginDataIn, 4, Spare);

// Login reply record after "E1" / "E9". UserKind is a byte valued 0..3, not a digit.
struct LoginReply {
  char Status;
  char UserField1[9];
  char GateVersion[9];
  char UserField2[9];
  char UserField3[7];
  char UserFlag[9];
  char SiteCode[9];
  char UserKind;
  char Message[79];
};
inline constexpr struct_comfmt comfmt_LoginRpy[] = {InChar(),   InText(8), InText(8), InText(8),
                                                    InText(6),  InText(8), InText(8), InChar(),
                                                    InText(78), kEnd};
inline constexpr auto comfmt_LoginRpyOut = layout::Mirror(comfmt_LoginRpy);
TEVO_COMFMT_RECORD(LoginReply, comfmt_LoginRpy, 126);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 0, Status);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 1, UserField1);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 2, GateVersion);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 3, UserField2);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 4, UserField3);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 5, UserFlag);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 6, SiteCode);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 7, UserKind);
TEVO_COMFMT_FIELD(LoginReply, comfmt_LoginRpy, 8, Message);

// Log-off record after "12": only the user id (second field) is filled, the rest blank.
struct LogoffRequest {
  char Field1[9];
  char UserId[9];
  char Field3[9];
  char Field4[17];
  char Field5[17];
  char Field6[71];
};
inline constexpr struct_comfmt comfmt_LogoffReq[] = {
    OutText(8), OutText(8), OutText(8), OutText(16), OutText(16), OutText(70), kEnd};
inline constexpr auto comfmt_LogoffReqIn = layout::Mirror(comfmt_LogoffReq);
TEVO_COMFMT_RECORD(LogoffRequest, comfmt_LogoffReq, 126);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 0, Field1);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 1, UserId);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 2, Field3);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 3, Field4);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 4, Field5);
TEVO_COMFMT_FIELD(LogoffRequest, comfmt_LogoffReq, 5, Field6);

// Request message head (126 bytes after MSGTYPE).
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
inline constexpr struct_comfmt comfmt_MsgHeadOut[] = {
    OutText(16), OutText(10), OutText(16), OutText(16), OutText(2), OutText(8),
    OutText(8),  OutText(9),  OutChar(),   OutText(40), kEnd};
inline constexpr auto comfmt_MsgHeadIn = layout::Mirror(comfmt_MsgHeadOut);
TEVO_COMFMT_RECORD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 126);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 0, TransId);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 1, ClientTransId);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 2, ServiceDomain);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 3, ServiceName);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 4, ServiceType);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 5, UserId);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 6, OperatorId);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 7, DataSize);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 8, SigFlag);
TEVO_COMFMT_FIELD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 9, Note);

// Reply message head (126 bytes after MSGTYPE).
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
inline constexpr struct_comfmt comfmt_RpyHeadIn[] = {InText(16), InText(10), InText(16), InText(16),
                                                     InText(2),  InText(4),  InText(9),  InChar(),
                                                     InText(52), kEnd};
inline constexpr auto comfmt_RpyHeadOut = layout::Mirror(comfmt_RpyHeadIn);
TEVO_COMFMT_RECORD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 126);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 0, TransId);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 1, ClientTransId);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 2, ServiceDomain);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 3, ServiceName);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 4, ServiceType);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 5, RETCODE);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 6, DataSize);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 7, SigFlag);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 8, Note);

// Transfer block header, 14 bytes: the two name lengths in bytes, the file's total length,
// the block's offset and the block's length (-1 for a digest request).
struct tagFtpRequest {
  unsigned char NameLen1;  // names reach 254 bytes, so the lengths are unsigned
  unsigned char NameLen2;
  std::int32_t FileSize;
  std::int32_t Offset;
  std::int32_t BlockSize;
};
using tagFtpReply = tagFtpRequest;
// Outbound the caller has put the three integers in network order.
inline constexpr struct_comfmt comfmt_FtpReqOut[] = {OutChar(), OutChar(), OutNet(),
                                                     OutNet(),  OutNet(),  kEnd};
inline constexpr struct_comfmt comfmt_FtpRpyIn[] = {InChar(), InChar(), InNet(),
                                                    InNet(),  InNet(),  kEnd};
inline constexpr auto comfmt_FtpReqIn = layout::Mirror(comfmt_FtpReqOut);
inline constexpr auto comfmt_FtpRpyOut = layout::Mirror(comfmt_FtpRpyIn);
TEVO_COMFMT_RECORD(tagFtpRequest, comfmt_FtpRpyIn, 14);
TEVO_COMFMT_FIELD(tagFtpRequest, comfmt_FtpRpyIn, 0, NameLen1);
TEVO_COMFMT_FIELD(tagFtpRequest, comfmt_FtpRpyIn, 1, NameLen2);
TEVO_COMFMT_FIELD(tagFtpRequest, comfmt_FtpRpyIn, 2, FileSize);
TEVO_COMFMT_FIELD(tagFtpRequest, comfmt_FtpRpyIn, 3, Offset);
TEVO_COMFMT_FIELD(tagFtpRequest, comfmt_FtpRpyIn, 4, BlockSize);

// Transaction-id request, body of "22".
struct TransIdRequest {
  char UserFlag[9];
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char Count[5];
  char Spare[81];
};
inline constexpr struct_comfmt comfmt_TransIdReq[] = {
    OutText(8), OutText(16), OutText(16), OutText(2), OutText(4), OutText(80), kEnd};
inline constexpr auto comfmt_TransIdReqIn = layout::Mirror(comfmt_TransIdReq);
TEVO_COMFMT_RECORD(TransIdRequest, comfmt_TransIdReq, 126);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 0, UserFlag);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 1, ServiceDomain);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 2, ServiceName);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 3, ServiceType);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 4, Count);
TEVO_COMFMT_FIELD(TransIdRequest, comfmt_TransIdReq, 5, Spare);

// Transaction-id reply, body of "23".
struct tagClientTransIdReply {
  char UserFlag[9];
  char RETCODE[5];
  char TransId[17];
  char SecurityType;
  char Count[5];
  char Message[94];
};
inline constexpr struct_comfmt comfmt_TransIdRpy[] = {InText(8), InText(4),  InText(16), InChar(),
                                                      InText(4), InText(93), kEnd};
inline constexpr auto comfmt_TransIdRpyOut = layout::Mirror(comfmt_TransIdRpy);
TEVO_COMFMT_RECORD(tagClientTransIdReply, comfmt_TransIdRpy, 126);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 0, UserFlag);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 1, RETCODE);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 2, TransId);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 3, SecurityType);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 4, Count);
TEVO_COMFMT_FIELD(tagClientTransIdReply, comfmt_TransIdRpy, 5, Message);

}  // namespace tevo::protocol
