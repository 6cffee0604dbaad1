#include "gateway/central/central_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gateway/central/maint_texts.h"
#include "gateway/central/message_exchange.h"
#include "gateway/central/transid.h"
#include "protocol/maint_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace text = maint_text;
namespace {

constexpr int kDataAt = protocol::kCentralHeadLen + protocol::MSGHEAD_LEN;

void SayName(MsgBuf& msg, const char* format, const char* name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(msg, kConnectMsgLen, format, name);
#pragma GCC diagnostic pop
}

// One request of type with body. 1 with the reply's DataSize in *dataSize (> 0), 0 DataSize
// 0, -1 failed (msg says why). The reply frame stays in the session's input buffer.
int Exchange(GateTaskSession& s, const char* name, const char* type, const std::string& body,
             int* dataSize, MsgBuf& msg) {
  protocol::RequestHead head{};
  char why[kConnectMsgLen] = {};
  if (s.logon == nullptr || BuildRequestHead(s.ssl, *s.logon, text::kManagerService, type, &head, why) != 1) {
    std::snprintf(msg, kConnectMsgLen, text::kNoTransId, name, why);
    return -1;
  }
  protocol::SetDataSize(head.DataSize, static_cast<int>(body.size()));
  std::string data(protocol::kHeadLen, ' ');
  protocol::PackRequestHead(head, reinterpret_cast<unsigned char*>(data.data()));
  data += body;
  ServerLink& link = *s.link;
  if (MakeCentralFrame(link.out, "40", data.data(), static_cast<int>(data.size())) != 1 ||
      SendToHalvik(s.ssl, link.out) != 1) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kSendFailed);
    return -1;
  }
  if (RecvReplyFromHalvik(s.ssl, link.in) != 1) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kRecvFailed);
    return -1;
  }
  unsigned char wire[protocol::kHeadLen];
  if (link.in.GetSize() < kDataAt ||
      link.in.DiriToMemcpy(wire, protocol::kCentralHeadLen + 2, protocol::kHeadLen) != protocol::kHeadLen) {
    SayName(msg, text::kHeadUnreadable, name);
    return -1;
  }
  const protocol::ReplyHead reply = protocol::UnpackReplyHead(wire);
  if (std::strncmp(reply.RETCODE, "0000", 4) != 0) {
    std::snprintf(msg, kConnectMsgLen, text::kRetCodeFailed, name, std::atoi(reply.RETCODE), reply.Note);
    return -1;
  }
  *dataSize = protocol::DataSizeOf(reply.DataSize);
  return *dataSize > 0 ? 1 : 0;
}

// The first n reply data bytes into out; false when the frame is shorter.
bool ReadData(const ServerLink& link, int pos, int n, std::string& out) {
  out.assign(static_cast<std::size_t>(n), '\0');
  return link.in.GetSize() >= kDataAt + pos + n && link.in.DiriToMemcpy(out.data(), kDataAt + pos, n) == n;
}

std::string SiteBody(const char* siteCode) {
  char site[9];
  std::snprintf(site, sizeof site, "%-8.8s", siteCode);
  return std::string(site, 8);
}

}  // namespace

int DoTransDeviceInfo(GateTaskSession& s, const std::string& record, std::string& reply, MsgBuf& msg) {
  int size = 0;
  const int r = Exchange(s, text::kDoTransDeviceInfo, "10", record, &size, msg);
  if (r < 0) return -1;
  if (r == 0) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kDeviceNoData);
    return 0;
  }
  if (!ReadData(*s.link, 0, protocol::kDeviceInfoReplyLen, reply)) {
    SayName(msg, text::kDataUnreadable, text::kDoTransDeviceInfo);
    return -1;
  }
  return 1;
}

int DoQueryUserInfoVersionFromSvr(GateTaskSession& s, const char* siteCode, std::string& reply, MsgBuf& msg) {
  int size = 0;
  const int r = Exchange(s, text::kDoQueryVersion, "15", SiteBody(siteCode), &size, msg);
  if (r < 0) return -1;
  if (r == 0) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kVersionNoData);
    return 0;
  }
  if (!ReadData(*s.link, 0, protocol::kUserInfoVersionReplyLen, reply)) {
    SayName(msg, text::kDataUnreadable, text::kDoQueryVersion);
    return -1;
  }
  return 1;
}

int DoQueryUserInfoFromSvr(GateTaskSession& s, const char* siteCode, std::vector<std::string>& records,
                           MsgBuf& msg) {
  int size = 0;
  const int r = Exchange(s, text::kDoQueryUsers, "13", SiteBody(siteCode), &size, msg);
  if (r < 0) return -1;
  const int n = size / protocol::kSvrUserInfoRecordLen;
  for (int i = 0; i < n; ++i) {
    std::string rec;
    if (!ReadData(*s.link, i * protocol::kSvrUserInfoRecordLen, protocol::kSvrUserInfoRecordLen, rec)) {
      SayName(msg, text::kDataUnreadable, text::kDoQueryUsers);
      continue;
    }
    records.push_back(std::move(rec));
  }
  return 0;
}

}  // namespace tevo::gateway
