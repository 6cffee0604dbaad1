// The pipelined download: a range asked for in blocks of 15360 bytes sent back to back,
// the replies gathered by their transaction ids and written in file order.
#include <cstring>
#include <string>
#include <vector>

#include "client/requests/request_core.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/ftp_util.h"
#include "client/transfer/texts.h"
#include "protocol/ftp_records.h"
#include "protocol/msg_head.h"

namespace tevo::client {

namespace text = transfer::text;
namespace stext = session::text;
using session::Fail;
using session::Format;

namespace {

constexpr int kSlotData = 15360;

struct Slot {
  std::string transId;  // 16 characters
  std::vector<unsigned char> data;
  bool filled = false;
};

// Ids of the session's list for the key, fetched in one batch when fewer than n are held.
bool HoldIds(ShareClass& s, const char* service, int n) {
  CTransIdManager& list = s.m_TransIdList;
  const bool sameKey = list.m_strServer == stext::kHalvik && list.m_strService == service &&
                       list.m_strFunction == protocol::ftpop::kDownload;
  const int held = sameKey ? static_cast<int>(list.m_IdList.size()) : 0;
  if (held >= n) return true;
  if (!sameKey) list.RemoveAllTransId();
  const int ask = std::max(n - held, list.BatchRequestSize());
  return s.GetTransIds(ask, service, protocol::ftpop::kDownload.data()) == 1;
}

}  // namespace

int ShareClass::DoFtpReceiveReq(const char* code, const char* remoteFile, const char* localFile,
                                tagFtpRequest* request, tagFtpReply* reply, int offset, int type) {
  if (!m_bLogin) return Fail(*this, stext::kFail, text::kNotLoggedIn);
  if (request == nullptr || reply == nullptr) return Fail(*this, stext::kFail, stext::kBadArgument);
  if (code == nullptr || protocol::ftpop::kDownload != code) return Fail(*this, stext::kFail, text::kBadServiceType);
  if (remoteFile != nullptr && !transfer::IsSafeRemoteName(remoteFile))
    return Fail(*this, stext::kFail, Format(text::kUnsafeName, remoteFile));
  std::string wire1, error;
  if (remoteFile != nullptr && !protocol::EncodeFtpName(remoteFile, wire1, &error))
    return Fail(*this, stext::kFail, text::kUnicodeFailed);
  const int n = request->BlockSize <= 0 ? 0 : (request->BlockSize + kSlotData - 1) / kSlotData;
  if (n == 0) return Fail(*this, stext::kFail, text::kNoMemory);
  const std::string_view service = protocol::FtpServiceName(type);
  if (service.empty()) return Fail(*this, stext::kFail, text::kBadBusinessType);
  const std::string serviceText(service);
  std::vector<Slot> slots(static_cast<std::size_t>(n));
  if (!HoldIds(*this, serviceText.c_str(), n)) return 0;

  for (int i = 0; i < n; ++i) {
    tagHalvikApplicationRequest app{};
    if (BuildFtpAppRequest(serviceText.c_str(), code, &app) != 1) return 0;
    protocol::RequestHead head{};
    std::memcpy(&head, &app, sizeof app);
    const std::size_t dataLen = protocol::kFtpHeaderLen + wire1.size();
    protocol::SetDataSize(head.DataSize, static_cast<int>(dataLen));
    unsigned char* payload = session::StartPacket(*this, protocol::MSGHEAD_LEN + static_cast<int>(dataLen));
    if (payload == nullptr) return Fail(*this, stext::kFail, text::kNoMemory);
    std::memcpy(payload, protocol::msgtype::kRequest40.code, 2);
    protocol::PackRequestHead(head, payload + 2);
    protocol::EncodeFtpHeader({static_cast<std::uint8_t>(wire1.size()), 0, request->FileSize, offset + i * kSlotData,
                               kSlotData},
                              payload + protocol::MSGHEAD_LEN);
    std::memcpy(payload + protocol::MSGHEAD_LEN + protocol::kFtpHeaderLen, wire1.data(), wire1.size());
    slots[static_cast<std::size_t>(i)].transId.assign(head.TransId, 16);
    if (Send(1) != 1) return 0;
  }

  for (int got = 0; got < n; ++got) {
    if (Receive(nullptr, 600) != 1) return 0;
    protocol::ReplyHead rh;
    if (!requests::CurrentReplyHead(*this, rh)) return Fail(*this, stext::kFail, stext::kBadReplyData);
    m_strResultCode = protocol::FieldText(rh.RETCODE);
    if (m_strResultCode != stext::kOk) {
      m_strErrMsg = session::Trim(protocol::FieldText(rh.Note));
      return 0;
    }
    const std::string id(rh.TransId, 16);
    Slot* slot = nullptr;
    for (Slot& s : slots)
      if (!s.filled && s.transId == id) slot = &s;
    if (slot == nullptr || protocol::FieldText(rh.ServiceType) != code) {
      if (m_bShowMsg) Host().MessageBox(*this, text::kNotThisReply, "");
      return Fail(*this, stext::kFail, text::kNotThisReply);
    }
    transfer::FtpReplyView view;
    if (!transfer::CurrentFtpReply(*this, view)) return 0;
    if (view.head.BlockSize < 0 || view.head.BlockSize != view.length || view.length > kSlotData)
      return Fail(*this, stext::kFail, text::kBlockTooLong);
    slot->data.assign(view.data, view.data + view.length);
    slot->filled = true;
    *reply = view.head;
  }

  // Blocks go to the file in the order of their offsets, whatever order they came in.
  int total = 0;
  for (const Slot& s : slots) {
    if (!transfer::WriteBlockAt(*this, localFile, offset + total, s.data.data(), static_cast<int>(s.data.size())))
      return 0;
    total += static_cast<int>(s.data.size());
    if (static_cast<int>(s.data.size()) < kSlotData) break;  // the end of the file
  }
  reply->BlockSize = total;
  return 1;
}

}  // namespace tevo::client
