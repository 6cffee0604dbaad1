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

// A count of transaction ids: 1 to 9999, digits only.
bool ParseCount(const std::string& text, int& out) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::atoi(text.c_str());
  return out >= 1 && out <= 9999;
}

}  // namespace

std::string CheckNoArgs(const Options& o) { return o.args.empty() ? "" : o.command + " takes no arguments"; }

std::string CheckGbk(const Options& o, std::size_t first) {
  for (std::size_t i = first; i < o.args.size(); ++i) {
    std::string gbk;
    if (!platform::ConsoleToGbk(o.args[i], gbk)) return o.args[i] + " does not convert to GBK";
  }
  return "";
}

namespace {

int CmdLogin(ShareClass& s, const Options& o) {
  tevo::client::tagSessionInfo info{};
  s.GetSessionInfo(&info);
  if (o.output.json) {
    Record()
        .Add("user", info.UserName)
        .Add("site", info.UserId)
        .Add("kind", std::to_string(s.m_nUserType), true)
        .Add("user_flag", s.m_strUserFlag)
        .Add("network_type", std::string(1, s.m_cGateFlag))
        .Print(o.output);
    return kExitDone;
  }
  std::printf("logged in: user %s, site %s, kind %d, user flag %s, network type %c\n", Console(info.UserName).c_str(),
              Console(info.UserId).c_str(), s.m_nUserType, Console(s.m_strUserFlag).c_str(), s.m_cGateFlag);
  return kExitDone;
}

int CmdGateInfo(ShareClass& s, const Options& o) {
  tevo::client::tagGateInfoReply info{};
  char code[5] = {};
  if (s.DoGetGateInfo(&info, code) != 1) return Failed(s, "gate information");
  Record()
      .Add("gateway version", Trimmed(info.GateVersion))
      .Add("network type", std::string(1, info.NetType))
      .Print(o.output);
  return kExitDone;
}

std::string CheckTransIds(const Options& o) {
  if (o.args.size() != 3) return "trans-ids needs COUNT SERVICE TYPE";
  int count = 0;
  if (!ParseCount(o.args[0], count)) return "COUNT of trans-ids is a number from 1 to 9999, not " + o.args[0];
  return "";
}

int CmdTransIds(ShareClass& s, const Options& o) {
  int count = 0;
  ParseCount(o.args[0], count);
  if (s.GetTransIds(count, o.args[1].c_str(), o.args[2].c_str()) != 1) return Failed(s, "transaction ids");
  Record()
      .Add("security type", std::string(1, s.m_TransIdList.GetSecurityType()))
      .AddList("ids", {s.m_TransIdList.m_IdList.begin(), s.m_TransIdList.m_IdList.end()})
      .Print(o.output);
  return kExitDone;
}

std::string CheckRequest(const Options& o) {
  if (o.args.size() != 1 || o.service.empty() || o.type.empty()) return "request needs --service NAME --type TT and one FILE";
  if (o.msgType.size() != 2) return "--msg-type takes two characters";
  return "";
}

int CmdRequest(ShareClass& s, const Options& o) {
  std::ifstream in(o.args[0], std::ios::binary);
  if (!in) return LocalFailure("cannot read " + o.args[0]);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (;;) {
    tevo::client::tagHalvikApplicationRequest head{};
    if (s.BuildApplicationRequest(o.service.c_str(), o.type.c_str(), &head) != 1) return Failed(s, "transaction id");
    protocol::RequestHead wire{};
    std::memcpy(&wire, &head, sizeof wire);
    if (!protocol::SetDataSize(wire.DataSize, static_cast<int>(data.size()))) return LocalFailure(o.args[0] + " is too large");
    const int payload = protocol::MSGHEAD_LEN + static_cast<int>(data.size());
    if (s.m_OutBuf.SetSize(protocol::TXB_LEN + payload) != 1) return LocalFailure("out of memory");
    unsigned char* p = s.m_OutBuf.Data();
    protocol::EncodePacketHeader(protocol::ClearHeader(static_cast<std::uint32_t>(payload)), p);
    std::memcpy(p + protocol::TXB_LEN, o.msgType.data(), 2);
    protocol::PackRequestHead(wire, p + protocol::TXB_LEN + 2);
    std::memcpy(p + protocol::TXB_LEN + protocol::MSGHEAD_LEN, data.data(), data.size());
    if (s.Send(1) != 1) return LinkFailed(s, "send");
    if (s.Receive(wire.TransId, 600) != 1) return LinkFailed(s, "receive");
    tevo::client::tagHalvikApplicationReply reply{};
    if (s.GetHalvikApplicationReply(&reply) != 1) return LocalFailure("the reply has no head");
    const std::string code = reply.RETCODE;
    if (code == "E999") {
      s.m_TransIdList.RemoveAllTransId();
      continue;  // the gateway reconnected: again with a fresh id
    }
    const int size = protocol::DataSizeOf(*reinterpret_cast<const char(*)[10]>(reply.DataSize));
    const int held = static_cast<int>(protocol::DecodePacketHeader(s.m_InBuf.Data()).PkgSize) - protocol::MSGHEAD_LEN;
    const int shown = size < 0 ? 0 : std::min(size, std::max(held, 0));
    std::fprintf(stderr, "reply %c%c code %s: %s (%d bytes)\n", s.m_InBuf.Data()[17], s.m_InBuf.Data()[18], code.c_str(),
                 Console(Trimmed(reply.Note)).c_str(), shown);
    const unsigned char* bytes = s.m_InBuf.Data() + protocol::TXB_LEN + protocol::MSGHEAD_LEN;
    if (!o.outFile.empty()) {
      std::ofstream out(o.outFile, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes), shown);
      if (!out) return LocalFailure("cannot write " + o.outFile);
    } else if (shown > 0) {
      std::fwrite(bytes, 1, static_cast<std::size_t>(shown), stdout);
    }
    return code == "0000" ? kExitDone : kExitRefused;
  }
}

int CmdOnline(ShareClass& s, const Options& o) {
  const ListHandle h = s.GetOnLineUser();
  if (h == 0) return Failed(s, "online users");
  const int n = s.GetOnLineNums(h);
  Table table({{"user", 8}, {"connected", 14}, {"last", 14}, {"address", 20}, {"port", 5}, {"session", 0}});
  for (int i = 0; i < n; ++i) {
    tevo::client::tagManagerOnLine u{};
    if (s.GetOnLineUserInfo(h, i, &u) < 0) return Failed(s, "online user");
    table.Add({u.UserId, u.ConnectTime, u.LastTime, u.ClientAddr, u.ClientPort, u.SessionId});
  }
  table.Print(o.output);
  return kExitDone;
}

std::string CheckReset(const Options& o) {
  if (o.args.size() != 1 || o.args[0].size() != 8) return "reset needs one 8-character SESSIONID";
  return "";
}

int CmdReset(ShareClass& s, const Options& o) {
  if (s.DoReset(o.args[0].c_str()) != 1) return Failed(s, "reset");
  if (o.output.json) Record().Add("ended", o.args[0]).Print(o.output);
  else std::printf("session %s ended\n", o.args[0].c_str());
  return kExitDone;
}

constexpr Verb kVerbs[] = {
    {"login", "", CheckNoArgs, CmdLogin},
    {"gate-info", "", CheckNoArgs, CmdGateInfo},
    {"trans-ids", "COUNT SERVICE TYPE", CheckTransIds, CmdTransIds},
    {"request", "--service NAME --type TT FILE", CheckRequest, CmdRequest},
    {"online", "", CheckNoArgs, CmdOnline},
    {"reset", "SESSIONID", CheckReset, CmdReset},
    {"tunnel", "--listen PORT", CheckTunnel, CmdTunnel},
    {"fast-get", "KEY LOCAL", CheckFastGet, nullptr, Secrets::kNone, CmdFastGet},
};

}  // namespace

const Verb* FindSessionVerb(const std::string& name) { return FindVerb(kVerbs, name); }

}  // namespace tevo::tools::client
