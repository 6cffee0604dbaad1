/*
 * Queues requests for a logged-on service session and checks the replies. A push command is
 * parsed, matched to a session's mailbox, turned into a message with a fresh transaction id and
 * left in that mailbox's queue. Replies are handled separately and end in the journal, where the
 * transaction id is what links them to a push.
 */
#include "tools/halvik-sim/service_push.h"

#include <cstdio>
#include <sstream>

#include "tools/halvik-sim/transids.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

bool BuildServiceRequest(ServerRuntime& server, const std::string& code,
                         const std::string& service, const std::string& type, bool sign,
                         const std::string& site, const std::string& user,
                         const std::string& data, std::string& out) {
  std::string transId;
  // Taken first, so a failed grant returns before out is touched.
  if (!server.issuer->Grant(1, sign ? '1' : '0', transId)) return false;
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, code);
  PutField(m, req::kTransId, 16, transId);
  PutField(m, req::kClientTransId, 10, "0000000000");
  PutField(m, req::kDomain, 16, "HALVIK");
  PutField(m, req::kName, 16, service);
  PutField(m, req::kType, 2, type);
  PutField(m, req::kUserId, 8, site);
  PutField(m, req::kOperatorId, 8, user);
  char size[16];
  // Nine digits with leading zeros: 5 bytes of data give "000000005".
  std::snprintf(size, sizeof size, "%09zu", data.size());
  PutField(m, req::kDataSize, 9, size);
  m[req::kSigFlag] = sign ? '1' : '0';
  out = m + data;
  return true;
}

std::string PushToService(SimRun& run, ServerRuntime& server, std::string_view args) {
  std::istringstream in{std::string(args)};
  std::string code, service, type, opt;
  in >> code >> service >> type;
  bool sign = false;
  std::string data;
  if (code != "40" && code != "50" && code != "54" && code != "60")
    return "error usage: push SERVER 40|50|54|60 SERVICENAME TYPE [sign=1] [data=TEXT]";
  if (service.empty() || type.size() != 2) return "error SERVICENAME and a 2-character TYPE";
  while (in >> opt) {
    if (opt == "sign=1") {
      sign = true;
    } else if (opt.rfind("data=", 0) == 0) {
      std::string rest;
      std::getline(in, rest);
      // Extraction stops at a blank, so "data=AB CD" leaves "data=AB" in opt and " CD" in rest.
      // Joining them keeps the blanks, and data= has to be the last option.
      data = opt.substr(5) + rest;  // the rest of the line
      break;
    } else {
      return "error unknown option " + opt;
    }
  }
  std::shared_ptr<Mailbox> box;
  unsigned conn = 0;
  {
    std::lock_guard lock(server.mailboxesMutex);
    // The map is ordered by connection number, so walking it backwards meets the newest service
    // session first. The lock order is the map's mutex, then a mailbox's; taking them the other
    // way round elsewhere could deadlock.
    for (auto it = server.mailboxes.rbegin(); it != server.mailboxes.rend(); ++it) {
      std::lock_guard boxLock(it->second->mutex);
      if (it->second->service) {
        box = it->second;
        conn = it->first;
        break;
      }
    }
  }
  if (!box) return "error no service session on " + server.serverConf.id;
  std::string site, user;
  {
    std::lock_guard lock(box->mutex);
    site = box->siteCode;
    user = box->userCode;
  }
  std::string msg;
  if (!BuildServiceRequest(server, code, service, type, sign, site, user, data, msg))
    return "error no transaction id";
  std::string transId = msg.substr(req::kTransId, 16);
  {
    std::lock_guard lock(box->mutex);
    box->requests.push_back(msg);
  }
  run.journal.Event(server.serverConf.id, "push " + code + " " + transId + " to c" + std::to_string(conn));
  return "ok c" + std::to_string(conn) + " " + transId;
}

// "54" is also a request code in PushToService, so the code alone does not tell the direction.
bool IsServiceReply(std::string_view code) {
  return code == "41" || code == "52" || code == "54" || code == "61";
}

Outcome HandleServiceReply(ConnContext& ctx, std::string_view msg) {
  const std::string& sid = ctx.server.serverConf.id;
  std::string what = "service reply " + std::string(msg.substr(0, 2)) + " " +
                     Field(msg, rep::kTransId, 16) + " RETCODE " + Field(msg, rep::kRetCode, 4);
  if (msg.size() < kMsgHeadLen) {
    ctx.run.journal.Event(sid, what + ": too short");
    return {};
  }
  long long dataSize = DigitsValue(Field(msg, rep::kDataSize, 9));
  bool sig = msg[rep::kSigFlag] == '1';
  // The length must match exactly: head, data and, if flagged, the signature. A negative size
  // counts as 0 here only to keep the cast from wrapping; the next test rejects it.
  std::size_t expect = kMsgHeadLen + static_cast<std::size_t>(dataSize < 0 ? 0 : dataSize) +
                       (sig ? kSigLen : 0);
  if (dataSize < 0 || msg.size() != expect) {
    ctx.run.journal.Event(sid, what + ": DataSize does not match");
    return {};
  }
  if (sig) {
    auto n = kMsgHeadLen + static_cast<std::size_t>(dataSize);
    EVP_PKEY* pub = ctx.peer != nullptr ? X509_get0_pubkey(ctx.peer) : nullptr;
    // The signature covers head and data and starts right behind them, at n.
    bool ok = VerifyData(pub, msg.substr(0, n), reinterpret_cast<const unsigned char*>(msg.data()) + n);
    ctx.run.journal.Event(sid, what + (ok ? ": signature ok" : ": signature bad"));
  } else {
    ctx.run.journal.Event(sid, what + ": unsigned");
  }
  return {};
}

}  // namespace tevo::tools::halvik
