/*
 * Serves the requests that list, add and remove an operator's rights, kept as fixed-length answer
 * records in the site's yytrights.dat. HandleYytManager checks the request, reads the whole file,
 * passes once over its records to build both the listing and the records to keep, and writes the
 * file back for the changing operations. Requests and stored records are converted to structs for
 * comparing, while kept records are copied as raw bytes. The site files mutex is held from the
 * read to the reply, so two requests cannot overwrite each other's change.
 */
#include "tools/halvik-sim/yytmgr.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "protocol/central_admin_records.h"
#include "protocol/msg_head.h"
#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

using protocol::YytAnswer;
using protocol::YytRequest;

// The view points into the field, so the struct must outlive it. The search stops at N - 1
// characters, which bounds it even when no terminator is found.
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
  return {field, strnlen(field, N - 1)};
}

// No length is checked here; the caller must have made sure that data is a full request record.
YytRequest RequestOf(std::string_view data) {
  YytRequest r{};
  protocol::Convert(&r, data.data(), protocol::comfmt_YytRequestIn.fields);
  return r;
}

YytAnswer AnswerOf(std::string_view record) {
  YytAnswer a{};
  protocol::Convert(&a, record.data(), protocol::comfmt_YytAnswer);
  return a;
}

// The answer record for the request, with its result and message.
std::string Answer(const YytRequest& req, std::string_view result, std::string_view message) {
  YytAnswer a{};
  protocol::SetField(a.SiteCode, Text(req.SiteCode));
  protocol::SetField(a.OperatorId, Text(req.OperatorId));
  a.Flag = '1';
  a.RightKind = req.RightKind;
  protocol::SetField(a.ServiceDomain, Text(req.ServiceDomain));
  protocol::SetField(a.ServiceName, Text(req.ServiceName));
  protocol::SetField(a.ServiceType, Text(req.ServiceType));
  protocol::SetField(a.Result, result.substr(0, 4));
  protocol::SetField(a.Message, message.substr(0, 40));
  std::string wire(kYytAnswerLen, ' ');
  protocol::Convert(wire.data(), &a, protocol::comfmt_YytAnswerOut.fields);
  return wire;
}

// The operator code is compared without regard to case or padding, the service fields exactly. The
// site is left out because the file belongs to one site.
bool SameRight(const YytAnswer& rec, const YytRequest& req) {
  return CompareCode(Text(rec.OperatorId), Text(req.OperatorId)) && rec.RightKind == req.RightKind &&
         Text(rec.ServiceDomain) == Text(req.ServiceDomain) && Text(rec.ServiceName) == Text(req.ServiceName) &&
         Text(rec.ServiceType) == Text(req.ServiceType);
}

}  // namespace

Outcome HandleYytManager(ConnContext& ctx, std::string_view request, std::string_view data) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  if (Field(request, req::kType, 2) != "08" || data.size() != kYytRequestLen) {
    o.replies.push_back(BusinessReply(request, texts::kBadDataSize, texts::kBadDataSizeNote, ""));
    return o;
  }
  const YytRequest req = RequestOf(data);
  // A session may only manage the rights of the site it logged on for.
  if (!CompareCode(Text(req.SiteCode), ctx.session.siteCode)) {
    o.replies.push_back(BusinessReply(request, texts::kBadSender, texts::kBadSenderNote, ""));
    return o;
  }
  // A planned fault answers before the file is touched, so the stored rights stay as they are.
  if (auto f = ctx.run.faults.Take(sid, FaultKind::kYytResult, "40")) {
    ctx.run.journal.Event(sid, "YYTMGR answered " + f->result + " by fault");
    o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote,
                                      Answer(req, f->result, f->message.empty() ? texts::kYytFailedText : f->message)));
    return o;
  }
  std::lock_guard lock(ctx.run.siteFilesMutex);
  auto file = layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "yytrights.dat";
  std::string records;
  {
    std::ifstream in(file, std::ios::binary);
    if (in) records.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cuts off an incomplete record at the end, so each step of the loop sees a full one. A missing
  // file simply gives no records.
  records.resize(records.size() / kYytAnswerLen * kYytAnswerLen);
  const char op = req.Operation;
  std::string kept, answer;
  bool found = false;
  for (std::size_t off = 0; off < records.size(); off += kYytAnswerLen) {
    std::string_view r(records.data() + off, kYytAnswerLen);
    const YytAnswer stored = AnswerOf(r);
    const bool sameOper = CompareCode(Text(stored.OperatorId), Text(req.OperatorId));
    if (op == '0' && sameOper) answer += r;
    if (SameRight(stored, req)) found = true;
    // Operation '2' removes the one matching right, '5' everything the operator has.
    const bool drop = (op == '2' && SameRight(stored, req)) || (op == '5' && sameOper);
    if (!drop) kept += r;
  }
  std::string result = texts::kOk;
  // Adding a right that is already stored succeeds without a second record.
  if (op == '1' && !found) kept += Answer(req, texts::kOk, "");
  // Only '2' reports a missing right; '5' succeeds even when the operator had none.
  if (op == '2' && !found) result = texts::kYytNoRight;
  if (op != '0' && op != '1' && op != '2' && op != '3' && op != '5') result = texts::kBadService;
  if (op == '1' || op == '2' || op == '5') {
    auto tmp = file;
    tmp += ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
    std::error_code ec;
    // The comma chain closes the file before renaming it and then tests ec. A failed flush skips
    // the rename, so the old file stays in place, and a storage failure replaces any earlier
    // result.
    if (!out.flush() || (out.close(), std::filesystem::rename(tmp, file, ec), ec))
      result = texts::kStoreFailed;
  }
  ctx.run.journal.Event(sid, std::string("YYTMGR operation ") + op + " for " +
                                 TrimmedField(data, 8, 8) + ": " + result);
  // A listing returns the stored records themselves, possibly none; the other operations return
  // one record with the result.
  if (op != '0') answer = Answer(req, result, result == texts::kOk ? texts::kOkNote : texts::kYytFailedText);
  // The head reports success even when the operation failed; the outcome is in the answer record.
  o.replies.push_back(BusinessReply(request, texts::kOk, texts::kOkNote, answer));
  return o;
}

}  // namespace tevo::tools::halvik
