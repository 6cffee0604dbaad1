#include "tools/halvik-sim/manager.h"

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/site_user.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/user_updates.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

Outcome One(Outgoing r) {
  Outcome o;
  o.replies.push_back(std::move(r));
  return o;
}

// The result codes a site takes as an accepted change besides "0000".
bool IsAcceptedUserChangeResult(const std::string& code) {
  for (const char* c : {"0000", "1910", "1915", "1916", "1920", "1921", "1924", "1926", "1927", "1928", "1929"})
    if (code == c) return true;
  return false;
}

}  // namespace

Outcome HandleManager(ConnContext& ctx, std::string_view request, std::string_view data) {
  const std::string& sid = ctx.server.serverConf.id;
  std::string type = Field(request, req::kType, 2);
  auto refuse = [&](const char* code, const char* note, const std::string& why) {
    ctx.run.journal.Event(sid, "TEVO_MANAGER " + type + " refused " + code + ": " + why);
    return One(BusinessReply(request, code, note, ""));
  };
  if (IsSiteUserType(type)) return HandleSiteUser(ctx, request, data);
  std::string why;
  auto site = LoadSite(ctx.run.cfg.dir, ctx.session.siteCode, why);
  if (!site) return refuse(texts::kBadSender, texts::kBadSenderNote, why);

  if (type == "10") {
    if (data.size() != kDeviceInfoLen)
      return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "device record size");
    if (!CompareCode(data.substr(0, 8), site->code))
      return refuse(texts::kBadSender, texts::kBadSenderNote, "site code of device record");
    if (!WriteSiteFile(layout::SiteDir(ctx.run.cfg.dir, site->code) / "devinfo.dat", data))
      return refuse(texts::kStoreFailed, texts::kStoreFailedNote, "devinfo.dat");
    std::string reply(data);
    reply.resize(kDeviceInfoLen + 44, ' ');
    PutField(reply, kDeviceInfoLen, 4, texts::kOk);
    PutField(reply, kDeviceInfoLen + 4, 40, texts::kDeviceOkText);
    ctx.run.journal.Event(sid, "device information of " + site->code + " stored");
    return One(BusinessReply(request, texts::kOk, texts::kOkNote, reply));
  }
  if (type == "15" || type == "13") {
    if (data.size() != 8)
      return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "site code size");
    if (!CompareCode(data, site->code))
      return refuse(texts::kBadSender, texts::kBadSenderNote, "site code " + std::string(data));
    if (type == "15") {
      std::string reply(data);
      reply += site->userInfoVersion;
      return One(BusinessReply(request, texts::kOk, texts::kOkNote, reply));
    }
    ctx.run.journal.Event(sid, "user lists of " + site->code + ": " +
                                   std::to_string(site->userRecords.size() / kUserRecordLen) +
                                   " records");
    return One(BusinessReply(request, texts::kOk, texts::kOkNote, site->userRecords));
  }
  if (type == "14") {
    if (data.size() != kUserChangeLen)
      return refuse(texts::kBadDataSize, texts::kBadDataSizeNote, "user change size");
    // The answer: the record as it came, a result code and its message.
    std::string reply(data);
    reply.resize(protocol::kUserInfoAnswerLen, ' ');
    const auto answer = [&](std::string_view result, std::string_view message) {
      constexpr auto kTail = protocol::comfmt_UserInfoAnswerTail;
      PutField(reply, kUserChangeLen + protocol::layout::WireOffset(kTail, 0), FieldWidth(kTail, 0), result);
      PutField(reply, kUserChangeLen + protocol::layout::WireOffset(kTail, 1), FieldWidth(kTail, 1), message);
      return One(BusinessReply(request, texts::kOk, texts::kOkNote, reply));
    };
    // A result chosen by the control interface: the codes the site counts as accepted
    // are applied like "0000", any other refuses the change.
    if (auto f = ctx.run.faults.Take(sid, FaultKind::kUserChangeResult, "40")) {
      bool accepted = IsAcceptedUserChangeResult(f->result);
      if (accepted) {
        std::lock_guard lock(ctx.run.siteFilesMutex);
        if (!ApplyUserChange(ctx.run.cfg.dir, site->code, data, why)) accepted = false;
      }
      ctx.run.journal.Event(sid, "user change answered " + f->result + (accepted ? " (applied)" : " (refused)"));
      return answer(f->result, f->message.empty() ? texts::kUserChangeRefusedText : f->message);
    }
    bool applied;
    {
      std::lock_guard lock(ctx.run.siteFilesMutex);
      applied = ApplyUserChange(ctx.run.cfg.dir, site->code, data, why);
    }
    if (!applied) {
      ctx.run.journal.Event(sid, "user change refused: " + why);
      return answer(texts::kUserChangeRefused, texts::kUserChangeRefusedText);
    }
    ctx.run.journal.Event(sid, "user change " + std::string(FieldOf(data, kChangeRecordType)) + "/" +
                                   std::string(FieldOf(data, kChangeAction)) + " of " + site->code + " applied");
    return answer(texts::kOk, texts::kOkNote);
  }
  return refuse(texts::kBadService, texts::kBadServiceNote, "ServiceType " + type);
}

}  // namespace tevo::tools::halvik
