// The public records have the layouts of the record tables they are converted with.
#include "protocol/admin_records.h"
#include "protocol/link_records.h"
#include "tobrin/records.h"

namespace tevo::client {

// Pairs each public record type with the protocol table that converts it and with the record's
// length on the wire. The size lines cover whole records, and the field lines below them pin
// single members by their entry in the table. Other code relies on these pairs: it hands public
// records straight to Convert and steps through replies by the same lengths. A changed member,
// table or length therefore has to be carried through here and at those places together.
#define TOBRIN_SAME_RECORD(T, table, wireLen) TEVO_COMFMT_RECORD(T, protocol::table, wireLen)

TOBRIN_SAME_RECORD(tagHalvikApplicationRequest, comfmt_MsgHeadOut, 126);
TOBRIN_SAME_RECORD(tagHalvikApplicationReply, comfmt_RpyHeadIn, 126);
TOBRIN_SAME_RECORD(tagClientTransIdReply, comfmt_TransIdRpy, 126);
TOBRIN_SAME_RECORD(CliOperRequest, comfmt_OperReq, 225);
TOBRIN_SAME_RECORD(CliOperInfo, comfmt_OperInfo, 123);
TOBRIN_SAME_RECORD(CliSystemRight, comfmt_SystemRight, 95);
TOBRIN_SAME_RECORD(tagUserRightTable, comfmt_UserRight, 54);
TOBRIN_SAME_RECORD(tagGroupTable, comfmt_Group, 130);
TOBRIN_SAME_RECORD(TevoGroupRequest, comfmt_GroupReq, 197);
TOBRIN_SAME_RECORD(tagGroupRightTable, comfmt_GroupRight, 43);
TOBRIN_SAME_RECORD(tagManagerOnLine, comfmt_OnLine, 70);
TOBRIN_SAME_RECORD(tagPinRequest, comfmt_PinReq, 16);
TOBRIN_SAME_RECORD(tagGateInfoReply, comfmt_GateInfo, 9);
// The 26 is repeated where DoUserRequest calls Wire; the two must change together.
TOBRIN_SAME_RECORD(TevoUserRequest, comfmt_UserReq, 26);
TOBRIN_SAME_RECORD(GetUserInfo, comfmt_UserInfo, 204);
TOBRIN_SAME_RECORD(TevoHaveRightReply, comfmt_HaveRight, 35);
TOBRIN_SAME_RECORD(TevoAllRightReply, comfmt_AllRight, 84);
TOBRIN_SAME_RECORD(tagCheckData, comfmt_CheckData, 68);

// Field by field where a wrong width would still give the right size.
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, protocol::comfmt_RpyHeadIn, 5, RETCODE);
TEVO_COMFMT_FIELD(tagHalvikApplicationReply, protocol::comfmt_RpyHeadIn, 8, Note);
// A byte moved from TransId to its neighbour SecurityType would keep the total at 126.
TEVO_COMFMT_FIELD(tagClientTransIdReply, protocol::comfmt_TransIdRpy, 2, TransId);
TEVO_COMFMT_FIELD(tagClientTransIdReply, protocol::comfmt_TransIdRpy, 3, SecurityType);
// Likewise, shifting a byte between OldPassword and NewPassword would still add up to 225.
TEVO_COMFMT_FIELD(CliOperRequest, protocol::comfmt_OperReq, 3, Password);
TEVO_COMFMT_FIELD(CliOperRequest, protocol::comfmt_OperReq, 5, OldPassword);
TEVO_COMFMT_FIELD(CliOperRequest, protocol::comfmt_OperReq, 6, NewPassword);
TEVO_COMFMT_FIELD(TevoGroupRequest, protocol::comfmt_GroupReq, 4, Password);
TEVO_COMFMT_FIELD(TevoGroupRequest, protocol::comfmt_GroupReq, 9, Password2);
TEVO_COMFMT_FIELD(tagManagerOnLine, protocol::comfmt_OnLine, 5, SessionId);
TEVO_COMFMT_FIELD(tagGateInfoReply, protocol::comfmt_GateInfo, 1, NetType);

}  // namespace tevo::client
