// The commands of tevo-client.
#include "tools/tevo-client/commands.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gbk.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::tools::client {

using tevo::client::ListHandle;
using tevo::client::ShareClass;

namespace {

// Names, messages and notes are held in GBK and go through here just before they are printed;
// transaction ids, addresses and ports are printed as they are.
std::string Console(const std::string& gbk) { return platform::GbkToConsole(gbk); }

// The field must end in a NUL, since the string constructor reads up to it. Blanks go from the end
// only: "1.2  " becomes "1.2", and a field of nothing but blanks becomes empty.
std::string Trimmed(const char* field) {
  std::string s(field);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

// Reads the text and code that the failed call left in the session, so it has to run before
// another call on that session can replace them. The fixed result 1 lets a command end with
// `return Failed(...)`.
int Failed(ShareClass& s, const char* what) {
  std::fprintf(stderr, "tevo-client: %s failed: %s (%s)\n", what, Console(s.m_strErrMsg).c_str(),
               s.m_strResultCode.c_str());
  return 1;
}

int CmdLogin(ShareClass& s, const Options&) {
  tevo::client::tagSessionInfo info{};
  s.GetSessionInfo(&info);
  std::printf("logged in: user %s, site %s, kind %d, user flag %s, network type %c\n", Console(info.UserName).c_str(),
              Console(info.UserId).c_str(), s.m_nUserType, Console(s.m_strUserFlag).c_str(), s.m_cGateFlag);
  return 0;
}

int CmdGateInfo(ShareClass& s, const Options&) {
  tevo::client::tagGateInfoReply info{};
  char code[5] = {};
  // The session calls used here report success as exactly 1, so other results, not just 0, count
  // as failure.
  if (s.DoGetGateInfo(&info, code) != 1) return Failed(s, "gate information");
  std::printf("gateway version: %s\nnetwork type: %c\n", Trimmed(info.GateVersion).c_str(), info.NetType);
  return 0;
}

int CmdTransIds(ShareClass& s, const Options& o) {
  if (o.args.size() != 3) {
    std::fprintf(stderr, "tevo-client: trans-ids needs COUNT SERVICE TYPE\n");
    return 2;
  }
  // Text that does not start with a number gives 0; the count goes on to GetTransIds without a
  // check here.
  const int count = std::atoi(o.args[0].c_str());
  if (s.GetTransIds(count, o.args[1].c_str(), o.args[2].c_str()) != 1) return Failed(s, "transaction ids");
  std::printf("security type: %c\n", s.m_TransIdList.GetSecurityType());
  for (const std::string& id : s.m_TransIdList.m_IdList) std::printf("%s\n", id.c_str());
  return 0;
}

// Sends one file as a request and shows the reply. Wrong usage gives 2 and a failed step gives 1,
// as does a reply whose code is not "0000".
int CmdRequest(ShareClass& s, const Options& o) {
  if (o.args.size() != 1 || o.service.empty() || o.type.empty()) {
    std::fprintf(stderr, "tevo-client: request needs --service NAME --type TT and one FILE\n");
    return 2;
  }
  std::ifstream in(o.args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tevo-client: cannot read %s\n", o.args[0].c_str());
    return 1;
  }
  // The file is read once, in binary, and kept whole, so a repeated round sends the same bytes
  // without opening it again.
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (o.msgType.size() != 2) {
    std::fprintf(stderr, "tevo-client: --msg-type takes two characters\n");
    return 2;
  }
  // Each round builds a complete new request, from the head to the packet header; the loop repeats
  // only on reply code E999 and otherwise ends in a return.
  for (;;) {
    tevo::client::tagHalvikApplicationRequest head{};
    if (s.BuildApplicationRequest(o.service.c_str(), o.type.c_str(), &head) != 1) return Failed(s, "transaction id");
    protocol::RequestHead wire{};
    // The library's head is copied byte for byte into the protocol's, so both structures must have
    // the same layout for at least sizeof wire bytes.
    std::memcpy(&wire, &head, sizeof wire);
    if (!protocol::SetDataSize(wire.DataSize, static_cast<int>(data.size()))) {
      std::fprintf(stderr, "tevo-client: %s is too large\n", o.args[0].c_str());
      return 1;
    }
    // The payload is the message head plus the data. The packet header carries this number without
    // its own TXB_LEN bytes, while the buffer needs both: for 100 data bytes, TXB_LEN +
    // MSGHEAD_LEN + 100.
    const int payload = protocol::MSGHEAD_LEN + static_cast<int>(data.size());
    if (s.m_OutBuf.SetSize(protocol::TXB_LEN + payload) != 1) {
      std::fprintf(stderr, "tevo-client: out of memory\n");
      return 1;
    }
    // Taken after SetSize, so that the pointer belongs to the buffer at its new size.
    unsigned char* p = s.m_OutBuf.Data();
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(payload)), p);
    // The two-character message type opens the message head, which is why --msg-type must have
    // exactly that length. The packed request head follows at offset 2 and must end where the data
    // begins, at MSGHEAD_LEN.
    std::memcpy(p + protocol::TXB_LEN, o.msgType.data(), 2);
    protocol::PackRequestHead(wire, p + protocol::TXB_LEN + 2);
    std::memcpy(p + protocol::TXB_LEN + protocol::MSGHEAD_LEN, data.data(), data.size());
    if (s.Send(1) != 1) return Failed(s, "send");
    if (s.Receive(wire.TransId, 600) != 1) return Failed(s, "receive");
    tevo::client::tagHalvikApplicationReply reply{};
    if (s.GetHalvikApplicationReply(&reply) != 1) {
      std::fprintf(stderr, "tevo-client: the reply has no head\n");
      return 1;
    }
    const std::string code = reply.RETCODE;
    if (code == "E999") {
      // Ids already fetched are dropped first, so that the next round cannot take one of them.
      s.m_TransIdList.RemoveAllTransId();
      continue;  // the gateway reconnected: again with a fresh id
    }
    const int size = protocol::DataSizeOf(*reinterpret_cast<const char(*)[10]>(reply.DataSize));
    // What the packet really carried after its message head, worked out as the reverse of the
    // payload sum used for sending.
    const int held = static_cast<int>(protocol::DecodePacketHeader(s.m_InBuf.Data()).PkgSize) - protocol::MSGHEAD_LEN;
    // The smaller of the announced and the carried size is shown, so no byte past the packet is
    // read: 500 announced with 300 held gives 300. A negative size on either side counts as 0.
    const int shown = size < 0 ? 0 : std::min(size, std::max(held, 0));
    std::fprintf(stderr, "reply %c%c code %s: %s (%d bytes)\n", s.m_InBuf.Data()[17], s.m_InBuf.Data()[18], code.c_str(),
                 Console(Trimmed(reply.Note)).c_str(), shown);
    const unsigned char* bytes = s.m_InBuf.Data() + protocol::TXB_LEN + protocol::MSGHEAD_LEN;
    // With --out the file is created or emptied even when the reply has no data. The summary went
    // to standard error, so standard output holds nothing but the data.
    if (!o.outFile.empty()) {
      std::ofstream out(o.outFile, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes), shown);
      if (!out) {
        std::fprintf(stderr, "tevo-client: cannot write %s\n", o.outFile.c_str());
        return 1;
      }
    } else if (shown > 0) {
      std::fwrite(bytes, 1, static_cast<std::size_t>(shown), stdout);
    }
    // The data of a refused request are written too; the code decides the exit status alone.
    return code == "0000" ? 0 : 1;
  }
}

int CmdOnline(ShareClass& s, const Options&) {
  const ListHandle h = s.GetOnLineUser();
  // Handle 0 means the list could not be fetched. An empty list is no failure: the heading is
  // printed and the result is 0.
  if (h == 0) return Failed(s, "online users");
  const int n = s.GetOnLineNums(h);
  std::printf("%-8s %-14s %-14s %-20s %-5s %s\n", "user", "connected", "last", "address", "port", "session");
  for (int i = 0; i < n; ++i) {
    tevo::client::tagManagerOnLine u{};
    if (s.GetOnLineUserInfo(h, i, &u) < 0) return Failed(s, "online user");
    std::printf("%-8s %-14s %-14s %-20s %-5s %s\n", Console(u.UserId).c_str(), Console(u.ConnectTime).c_str(),
                Console(u.LastTime).c_str(), u.ClientAddr, u.ClientPort, u.SessionId);
  }
  return 0;
}

int CmdReset(ShareClass& s, const Options& o) {
  // The length is checked before anything is sent, so a mistyped id ends as wrong usage.
  if (o.args.size() != 1 || o.args[0].size() != 8) {
    std::fprintf(stderr, "tevo-client: reset needs one 8-character SESSIONID\n");
    return 2;
  }
  if (s.DoReset(o.args[0].c_str()) != 1) return Failed(s, "reset");
  std::printf("session %s ended\n", o.args[0].c_str());
  return 0;
}

}  // namespace tevo::tools::client
