/*
 * Takes one framed business request through a fixed order of checks and hands it to the service
 * its name selects. HandleBusiness tests length, logon, data size, sender, transaction id and
 * signature, and a failed test after the first ends in a reply with its own return code. The
 * chosen service gets the head and data without the trailing signature and builds its answer with
 * BusinessReply. ReplyCodeFor pairs request and reply codes, and the connection loop also uses it
 * to recognise a business request.
 */
#include "tools/halvik-sim/business.h"

#include "tools/halvik-sim/cert_service.h"
#include "tools/halvik-sim/files.h"
#include "tools/halvik-sim/manager.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/transids.h"
#include "tools/halvik-sim/wire.h"
#include "tools/halvik-sim/yytmgr.h"

namespace tevo::tools::halvik {

namespace {

struct ServiceRoute {
  const char* name;  // ServiceName, trimmed
  BusinessService handler;
};

// The central services by name; file areas and the business-hall relay join here.
constexpr ServiceRoute kServices[] = {
    {"TEVO_MANAGER", HandleManager},
    {"YYTMGR", HandleYytManager},
    {"TEVO_ZSXT", HandleCertRequest},
};

// Any other service: the data come back as they went, with RETCODE "0000".
Outcome Echo(ConnContext&, std::string_view request, std::string_view data) {
  Outcome o;
  o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, data));
  return o;
}

bool IsZeroId(std::string_view id) { return id == std::string(16, '0'); }

}  // namespace

// The empty result serves as the test for "not a business request", so a pair added here is also
// routed to HandleBusiness by Dispatch.
std::string_view ReplyCodeFor(std::string_view code) {
  if (code == "40") return "41";
  if (code == "50") return "52";
  if (code == "54") return "56";
  if (code == "60") return "61";
  return {};
}

Outgoing BusinessReply(std::string_view request, std::string_view retCode, std::string_view note,
                       std::string_view data) {
  Outgoing out;
  out.message = MakeReply(ReplyCodeFor(request.substr(0, 2)), request, retCode, note, data);
  // Only a successful answer to a signed request is signed; an error code leaves the reply
  // unsigned even when the request carried a signature.
  out.sign = Field(request, req::kSigFlag, 1) == "1" && retCode == texts::kOk;
  if (out.sign) out.message[rep::kSigFlag] = '1';
  return out;
}

Outcome HandleBusiness(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  std::string code(msg.substr(0, 2));
  auto refuse = [&](const char* retCode, const char* note, const std::string& why) {
    ctx.run.journal.Event(sid, "request " + code + " refused " + retCode + ": " + why);
    Outgoing r;
    r.message = MakeReply(ReplyCodeFor(code), msg, retCode, note, "");
    o.replies.push_back(std::move(r));
    return o;
  };
  // The fixed-offset reads further down, such as the one of the signature flag, rely on this test.
  if (msg.size() < kMsgHeadLen) {
    // Too short for a head: nothing sensible can be answered.
    ctx.run.journal.Event(sid, "request " + code + " of " + std::to_string(msg.size()) +
                                   " bytes, connection closed");
    o.close = true;
    return o;
  }
  if (!ctx.session.loggedOn) return refuse(texts::kNotLoggedOn, texts::kNotLoggedOnNote, "not logged on");
  long long dataSize = DigitsValue(Field(msg, req::kDataSize, 9));
  char sigFlag = msg[req::kSigFlag];
  // DataSize "000000010" with flag '1' expects kMsgHeadLen + 10 + kSigLen bytes. A negative value
  // means the field is not all digits; it counts as 0 just to keep the sum from wrapping, and the
  // next test refuses it.
  std::size_t expect = kMsgHeadLen + static_cast<std::size_t>(dataSize < 0 ? 0 : dataSize) +
                       (sigFlag == '1' ? kSigLen : 0);
  if (dataSize < 0 || msg.size() != expect)
    return refuse(texts::kBadDataSize, texts::kBadDataSizeNote,
                  "DataSize " + Field(msg, req::kDataSize, 9) + " with " +
                      std::to_string(msg.size()) + " bytes");
  if (!CompareCode(Field(msg, req::kUserId, 8), ctx.session.siteCode) ||
      !CompareCode(Field(msg, req::kOperatorId, 8), ctx.session.userCode))
    return refuse(texts::kBadSender, texts::kBadSenderNote,
                  "UserId/OperatorId " + Field(msg, req::kUserId, 8) + "/" +
                      Field(msg, req::kOperatorId, 8));
  std::string transId = Field(msg, req::kTransId, 16);
  char granted = '0';
  // Sixteen zeros stand for "no transaction": the issuer is not asked, granted stays '0' and no
  // signature is demanded.
  if (!IsZeroId(transId) && !ctx.server.issuer->Known(transId, granted))
    return refuse(texts::kBadTransId, texts::kBadTransIdNote, "TransId " + transId);
  // This works one way only: a signature on an id that does not need one is accepted, but is still
  // verified below.
  if (granted == '1' && sigFlag != '1')
    return refuse(texts::kNeedSignature, texts::kNeedSignatureNote, "unsigned " + transId);
  auto bodyLen = static_cast<std::size_t>(dataSize);
  // The signature covers head and data together and starts right behind the last data byte. The
  // key comes from the certificate of the TLS peer.
  if (sigFlag == '1') {
    EVP_PKEY* pub = ctx.peer != nullptr ? X509_get0_pubkey(ctx.peer) : nullptr;
    if (!VerifyData(pub, msg.substr(0, kMsgHeadLen + bodyLen),
                    reinterpret_cast<const unsigned char*>(msg.data()) + kMsgHeadLen + bodyLen))
      return refuse(texts::kBadSignature, texts::kBadSignatureNote, "signature of " + transId);
  }
  std::string_view request = msg.substr(0, kMsgHeadLen + bodyLen);
  std::string_view data = msg.substr(kMsgHeadLen, bodyLen);
  std::string name = TrimmedField(msg, req::kName, 16);
  // The fixed table is searched before the file areas, so a name listed there wins over an area of
  // the same name.
  for (const auto& s : kServices)
    if (name == s.name) return s.handler(ctx, request, data);
  if (IsFileArea(name)) return HandleFiles(ctx, request, data);
  return Echo(ctx, request, data);
}

}  // namespace tevo::tools::halvik
