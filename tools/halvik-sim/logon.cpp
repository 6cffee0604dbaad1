#include "tools/halvik-sim/logon.h"

#include <algorithm>
#include <cstdio>

#include "protocol/central_records.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {
// The logon or logoff request's body (after the 2-character code) in protocol's layout; a
// short message reads as blank-padded.
protocol::LogonRequest RequestOf(std::string_view msg) {
  std::string body(msg.substr(std::min<std::size_t>(msg.size(), protocol::kMsgTypeLen)));
  body.resize(protocol::kFixedBodyLen, ' ');
  protocol::LogonRequest r{};
  protocol::Convert(&r, body.data(), protocol::comfmt_LogonReqIn.fields);
  return r;
}
// A field of the request as it came (all its bytes), and without blanks at its ends.
template <std::size_t N>
std::string_view Raw(const char (&field)[N]) {
  return {field, N - 1};
}
template <std::size_t N>
std::string Trimmed(const char (&field)[N]) {
  return Trim(Raw(field));
}
// LogonReply fields.
constexpr auto kRpy = protocol::comfmt_LogonRpy;
inline constexpr std::size_t kUserFlag = BodyField(kRpy, 3), kField1 = BodyField(kRpy, 4),
                             kField2 = BodyField(kRpy, 5), kField3 = BodyField(kRpy, 6), kStatus = BodyField(kRpy, 7),
                             kMessage = BodyField(kRpy, 8);

std::string LogonReply(std::string_view code, char status, std::string_view userFlag,
                       std::string_view f1, std::string_view f2, std::string_view f3,
                       std::string_view message) {
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, code);
  PutField(m, kUserFlag, FieldWidth(kRpy, 3), userFlag);
  PutField(m, kField1, FieldWidth(kRpy, 4), f1);
  PutField(m, kField2, FieldWidth(kRpy, 5), f2);
  PutField(m, kField3, FieldWidth(kRpy, 6), f3);
  m[kStatus] = status;
  PutField(m, kMessage, FieldWidth(kRpy, 8), message);
  return m;
}
}  // namespace

Outcome HandleLogon(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  bool service = msg.substr(0, 2) == "14";
  const char* replyCode = service ? "15" : "11";
  const std::string& sid = ctx.server.serverConf.id;
  if (msg.size() != kMsgHeadLen) {
    ctx.run.journal.Event(sid, "logon request of " + std::to_string(msg.size()) +
                                   " bytes, connection closed");
    o.close = true;
    return o;
  }
  const protocol::LogonRequest req = RequestOf(msg);
  std::string certId = Trimmed(req.CertId);
  std::string user = Trimmed(req.UserCode);
  auto refuse = [&](char status, std::string_view text, const std::string& why) {
    ctx.run.journal.Event(sid, "logon refused user=" + user + " site=" + certId + ": " + why);
    o.replies.push_back({LogonReply(replyCode, status, "", "", "", "", text), false});
    return o;
  };
  if (auto f = ctx.run.faults.Take(sid, FaultKind::kRefuseLogon, msg.substr(0, 2)))
    return refuse(f->status, f->message, "fault refuse-logon");
  if (!CompareCode(OwnerCode(ctx.peer), certId))
    return refuse('F', texts::kLogonCertMismatch, "CertId differs from the certificate");
  std::string why;
  auto site = LoadSite(ctx.run.cfg.dir, certId, why);
  if (!site) return refuse('F', texts::kLogonUnknownSite, why);
  if (!site->passwordSha256.empty() &&
      PasswordDigest(Raw(req.GatePassword)) != site->passwordSha256)
    return refuse('F', texts::kLogonBadPassword, "wrong gateway password");
  if (ctx.run.cfg.checkUsers && !SiteKnowsUser(*site, user))
    return refuse('F', texts::kLogonUnknownUser, "unknown user code");

  char flag[16];
  std::snprintf(flag, sizeof flag, "%s%04u", ctx.server.serverConf.transPrefix.c_str(),
                (ctx.server.userFlags.fetch_add(1) + 1) % 10000);
  ctx.session = SessionState{true, service, Trim(site->code), user, flag};
  ctx.run.journal.Event(sid, "logon user=" + user + " site=" + site->code + " userflag=" + flag +
                                 " product=" + Trimmed(req.ProductInfo) +
                                 (service ? " service=" + Trimmed(req.ServiceDomain) + "/" + Trimmed(req.ServiceName)
                                          : std::string()));
  std::string message = ctx.run.cfg.configVersion;
  message.resize(10, ' ');
  message += texts::kLogonOk;
  o.replies.push_back(
      {LogonReply(replyCode, 'S', flag, user, site->code, "000000", message), false});
  return o;
}

Outcome HandleLogoff(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  bool service = msg.substr(0, 2) == "16";
  ctx.run.journal.Event(ctx.server.serverConf.id,
                        "logoff user=" + Trimmed(RequestOf(msg).UserCode) +
                            (ctx.session.loggedOn ? "" : " (not logged on)"));
  std::string userFlag = ctx.session.userFlag;
  ctx.session = SessionState{};
  o.replies.push_back({LogonReply(service ? "17" : "13", 'S', userFlag, "", "", "", ""), false});
  return o;
}

Outcome HandleReset(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  ctx.run.journal.Event(ctx.server.serverConf.id, "ssl reset requested (" +
                                                std::to_string(msg.size()) + " bytes)");
  // Filled with NUL bytes rather than the blanks of the logon replies; only the code "21" is set.
  std::string m(kMsgHeadLen, '\0');
  m[0] = '2';
  m[1] = '1';
  o.replies.push_back({m, false});
  o.reset = true;
  return o;
}

}  // namespace tevo::tools::halvik
