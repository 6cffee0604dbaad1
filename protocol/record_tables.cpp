/*
 * Holds a constant catalogue that pairs each record's descriptor table with its twin for the
 * opposite direction. The rows are computed at compile time by Entry, which derives the wire
 * length from the table and the structure size from the record type. Callers either walk the whole
 * catalogue or look up one row by name. Both give views into the same static array, so nothing has
 * to be freed and the results stay valid for the life of the program.
 */
#include "protocol/record_tables.h"

#include <array>

namespace tevo::protocol {
namespace {

// Record supplies only its sizeof and nothing here ties it to the table, so a row naming the wrong
// structure would still compile with a wrong structSize. The type, name, table and twin must be
// kept in step by hand.
template <typename Record>
constexpr RecordTableInfo Entry(const char* name, const struct_comfmt* table,
                                const struct_comfmt* twin, bool inbound) {
  return {name, table, twin, inbound, layout::WireSize(table), sizeof(Record)};
}

// Direction of the row's main table, not of its twin: kIn converts wire to structure, kOut
// structure to wire.
constexpr bool kIn = true;
constexpr bool kOut = false;

// The array's length is deduced from the rows, so a new record needs only a new row. The packet
// header is the one record listed in both directions; the others appear once, with the opposite
// table reachable only through twin.
constexpr std::array kCatalogue = {
    Entry<tagPacketHead>("comfmt_PacketHeadOut", comfmt_PacketHeadOut, comfmt_PacketHeadIn, kOut),
    Entry<tagPacketHead>("comfmt_PacketHeadIn", comfmt_PacketHeadIn, comfmt_PacketHeadOut, kIn),
    Entry<LoginRequest>("comfmt_LoginReq", comfmt_LoginReq, comfmt_LoginReqIn, kOut),
    Entry<LoginReply>("comfmt_LoginRpy", comfmt_LoginRpy, comfmt_LoginRpyOut, kIn),
    Entry<LogoffRequest>("comfmt_LogoffReq", comfmt_LogoffReq, comfmt_LogoffReqIn, kOut),
    Entry<tagHalvikApplicationRequest>("comfmt_MsgHeadOut", comfmt_MsgHeadOut, comfmt_MsgHeadIn,
                                       kOut),
    Entry<tagHalvikApplicationReply>("comfmt_RpyHeadIn", comfmt_RpyHeadIn, comfmt_RpyHeadOut, kIn),
    Entry<tagFtpRequest>("comfmt_FtpReqOut", comfmt_FtpReqOut, comfmt_FtpReqIn, kOut),
    Entry<tagFtpReply>("comfmt_FtpRpyIn", comfmt_FtpRpyIn, comfmt_FtpRpyOut, kIn),
    Entry<TransIdRequest>("comfmt_TransIdReq", comfmt_TransIdReq, comfmt_TransIdReqIn, kOut),
    Entry<tagClientTransIdReply>("comfmt_TransIdRpy", comfmt_TransIdRpy, comfmt_TransIdRpyOut, kIn),
    Entry<tagCheckData>("comfmt_CheckData", comfmt_CheckData, comfmt_CheckDataOut, kIn),
    Entry<tagUserRightTable>("comfmt_UserRight", comfmt_UserRight, comfmt_UserRightOut, kIn),
    Entry<tagManagerOnLine>("comfmt_OnLine", comfmt_OnLine, comfmt_OnLineOut, kIn),
    Entry<TevoUserRequest>("comfmt_UserReq", comfmt_UserReq, comfmt_UserReqIn, kOut),
    Entry<GetUserInfo>("comfmt_UserInfo", comfmt_UserInfo, comfmt_UserInfoOut, kIn),
    Entry<TevoHaveRightReply>("comfmt_HaveRight", comfmt_HaveRight, comfmt_HaveRightOut, kIn),
    Entry<TevoAllRightReply>("comfmt_AllRight", comfmt_AllRight, comfmt_AllRightOut, kIn),
    Entry<CliOperRequest>("comfmt_OperReq", comfmt_OperReq, comfmt_OperReqIn, kOut),
    Entry<CliOperInfo>("comfmt_OperInfo", comfmt_OperInfo, comfmt_OperInfoOut, kIn),
    Entry<CliSystemRight>("comfmt_SystemRight", comfmt_SystemRight, comfmt_SystemRightOut, kIn),
    Entry<tagGroupTable>("comfmt_Group", comfmt_Group, comfmt_GroupOut, kIn),
    Entry<TevoGroupRequest>("comfmt_GroupReq", comfmt_GroupReq, comfmt_GroupReqIn, kOut),
    Entry<tagGroupRightTable>("comfmt_GroupRight", comfmt_GroupRight, comfmt_GroupRightOut, kIn),
    Entry<tagPinRequest>("comfmt_PinReq", comfmt_PinReq, comfmt_PinReqIn, kOut),
    Entry<tagGateInfoReply>("comfmt_GateInfo", comfmt_GateInfo, comfmt_GateInfoOut, kIn),
    Entry<FTP_RIGHT_TABLE>("comfmt_FileRight", comfmt_FileRight, comfmt_FileRightOut, kIn),
};

}  // namespace

std::span<const RecordTableInfo> RecordTableCatalogue() { return kCatalogue; }

// Looks through main names only: "comfmt_PacketHeadIn" is found by its own row, but
// "comfmt_LoginReqIn" gives nullptr because it is merely a twin.
const RecordTableInfo* FindRecordTable(std::string_view name) {
  for (const RecordTableInfo& entry : kCatalogue) {
    // Compares the full text, case included, so "comfmt_Group" does not match "comfmt_GroupReq".
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace tevo::protocol
