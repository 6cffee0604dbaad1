#include "tools/halvik-sim/yytmgr.h"

#include <fstream>
#include <iterator>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

// Request fields.
constexpr std::size_t kSite = 0, kOper = 8, kOp = 177, kKind = 178, kDomain = 179;
// Answer fields.
constexpr std::size_t kAKind = 17, kADomain = 18, kResult = 52, kMessage = 56;

std::string Answer(std::string_view req, std::string_view result, std::string_view message) {
  std::string a(kYytAnswerLen, ' ');
  PutField(a, 0, 8, req.substr(kSite, 8));
  PutField(a, 8, 8, req.substr(kOper, 8));
  a[16] = '1';
  a[kAKind] = req[kKind];
  PutField(a, kADomain, 34, req.substr(kDomain, 34));  // domain, name, type
  PutField(a, kResult, 4, result);
  PutField(a, kMessage, 40, message);
  return a;
}

bool SameRight(std::string_view rec, std::string_view req) {
  return CompareCode(rec.substr(8, 8), req.substr(kOper, 8)) && rec[kAKind] == req[kKind] &&
         rec.substr(kADomain, 34) == req.substr(kDomain, 34);
}

}  // namespace

Outcome HandleYytManager(ConnContext& ctx, std::string_view request, std::string_view data) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  if (Field(request, req::kType, 2) != "08" || data.size() != kYytRequestLen) {
    o.replies.push_back(BusinessReply(request, texts::kBadDataSize, texts::kBadDataSizeNote, ""));
    return o;
  }
  if (!CompareCode(data.substr(kSite, 8), ctx.session.siteCode)) {
    o.replies.push_back(BusinessReply(request, texts::kBadSender, texts::kBadSenderNote, ""));
    return o;
  }
  if (auto f = ctx.run.faults.Take(sid, FaultKind::kYytResult, "40")) {
    ctx.run.journal.Event(sid, "YYTMGR answered " + f->result + " by fault");
    o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote,
                                      Answer(data, f->result, f->message.empty() ? texts::kYytFailedText : f->message)));
    return o;
  }
  std::lock_guard lock(ctx.run.siteFilesMutex);
  auto file = layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "yytrights.dat";
  std::string records;
  {
    std::ifstream in(file, std::ios::binary);
    if (in) records.assign(std::istreambuf_iterator<char>(in), {});
  }
  records.resize(records.size() / kYytAnswerLen * kYytAnswerLen);
  char op = data[kOp];
  std::string kept, answer;
  bool found = false;
  for (std::size_t off = 0; off < records.size(); off += kYytAnswerLen) {
    std::string_view r(records.data() + off, kYytAnswerLen);
    bool sameOper = CompareCode(r.substr(8, 8), data.substr(kOper, 8));
    if (op == '0' && sameOper) answer += r;
    if (SameRight(r, data)) found = true;
    bool drop = (op == '2' && SameRight(r, data)) || (op == '5' && sameOper);
    if (!drop) kept += r;
  }
  std::string result = texts::kOk;
  if (op == '1' && !found) kept += Answer(data, texts::kOk, "");
  if (op == '2' && !found) result = texts::kYytNoRight;
  if (op != '0' && op != '1' && op != '2' && op != '3' && op != '5') result = texts::kBadService;
  if (op == '1' || op == '2' || op == '5') {
    auto tmp = file;
    tmp += ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
    std::error_code ec;
    if (!out.flush() || (out.close(), std::filesystem::rename(tmp, file, ec), ec))
      result = texts::kStoreFailed;
  }
  ctx.run.journal.Event(sid, std::string("YYTMGR operation ") + op + " for " +
                                 TrimmedField(data, kOper, 8) + ": " + result);
  if (op != '0') answer = Answer(data, result, result == texts::kOk ? texts::kOkNote : texts::kYytFailedText);
  o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, answer));
  return o;
}

}  // namespace tevo::tools::halvik
