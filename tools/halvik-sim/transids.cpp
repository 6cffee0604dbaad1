/*
 * Answers transaction-id requests and keeps the counter the ids come from. HandleTransId checks a
 * request, picks the security type from the configuration, has the issuer reserve a range and
 * packs the outcome with TransIdReply. The issuer stores the raised counter in its file before it
 * hands out a range, and remembers the ranges of this run so that Known can give back an id's
 * security type. Open has to run first, because it sets the file, the prefix and the starting
 * counter.
 */
#include "tools/halvik-sim/transids.h"

#include <cstdio>
#include <fstream>

#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {
// TransIdRequest fields.
constexpr auto kReq = protocol::comfmt_TransIdReq;
inline constexpr std::size_t kUserFlag = BodyField(kReq, 0), kDomain = BodyField(kReq, 1),
                             kName = BodyField(kReq, 2), kType = BodyField(kReq, 3),
                             kCount = BodyField(kReq, 4);
// tagClientTransIdReply.
constexpr auto kRpy = protocol::comfmt_TransIdRpy;
// The largest number the four-digit Count field can hold.
inline constexpr int kMaxCount = 9999;

}  // namespace

std::string TransIdReply(std::string_view userFlag, std::string_view retCode,
                         std::string_view transId, char securityType, int count,
                         std::string_view message) {
  std::string m(kMsgHeadLen, ' ');
  PutField(m, 0, 2, protocol::msgtype::kTransIdReply.view());
  PutField(m, BodyField(kRpy, 0), FieldWidth(kRpy, 0), userFlag);
  PutField(m, BodyField(kRpy, 1), FieldWidth(kRpy, 1), retCode);
  PutField(m, BodyField(kRpy, 2), FieldWidth(kRpy, 2), transId);
  m[BodyField(kRpy, 3)] = securityType;
  char n[8];
  // Zero-filled because PutField aligns left: a count of 7 goes out as "0007".
  std::snprintf(n, sizeof n, "%04d", count);
  PutField(m, BodyField(kRpy, 4), FieldWidth(kRpy, 4), n);
  PutField(m, BodyField(kRpy, 5), FieldWidth(kRpy, 5), message);
  return m;
}

bool TransIdIssuer::Open(const std::filesystem::path& file, const std::string& prefix,
                         std::string& why) {
  std::lock_guard lock(mutex_);
  file_ = file;
  prefix_ = prefix;
  last_ = 0;
  std::ifstream in(file);
  if (in) {
    std::string text;
    in >> text;
    // An empty or absent file starts the counter at 0; text that is not a number makes Open fail,
    // so numbering never restarts over a damaged counter.
    long long v = DigitsValue(text);
    if (!text.empty() && v < 0) {
      why = file.string() + " does not hold a counter";
      return false;
    }
    last_ = v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  // Marks where this run begins: numbers up to here may come from earlier runs, whose ranges are
  // not kept.
  lastAtOpen_ = last_;
  return true;
}

bool TransIdIssuer::Grant(int count, char securityType, std::string& firstId) {
  std::lock_guard lock(mutex_);
  std::uint64_t first = last_ + 1, last = last_ + static_cast<std::uint64_t>(count);
  // An id has room for twelve digits, so a range that would pass them is refused whole.
  if (last > 999'999'999'999ULL) return false;
  // The new counter goes to a side file that then replaces the old one. On failure last_ stays as
  // it was, and the next call tries the same numbers.
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << last << '\n';
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) return false;
  // With last_ at 41 and a count of 3, the range is 42 to 44, the file holds 44 and firstId ends
  // in 000000000042.
  last_ = last;
  granted_.push_back({first, last, securityType});
  char id[32];
  std::snprintf(id, sizeof id, "%s%012llu", prefix_.c_str(), static_cast<unsigned long long>(first));
  firstId = id;
  return true;
}

bool TransIdIssuer::Known(std::string_view id, char& securityType) {
  // Four characters of prefix and twelve digits make up the 16 of an id.
  if (id.size() != 16 || id.substr(0, 4) != prefix_) return false;
  long long v = DigitsValue(id.substr(4));
  if (v <= 0) return false;
  auto n = static_cast<std::uint64_t>(v);
  std::lock_guard lock(mutex_);
  for (auto it = granted_.rbegin(); it != granted_.rend(); ++it)
    if (n >= it->first && n <= it->last) {
      securityType = it->securityType;
      return true;
    }
  // Numbers from before Open have no range in memory, so their security type can't be told.
  if (n <= lastAtOpen_) {
    securityType = '?';
    return true;
  }
  return false;
}

Outcome HandleTransId(ConnContext& ctx, std::string_view msg) {
  Outcome o;
  std::string userFlag = Field(msg, kUserFlag, 8);
  // Each refusal is journaled and echoes the request's own UserFlag, with a blank id and a count
  // of 0.
  auto refuse = [&](const char* code, const char* note) {
    ctx.run.journal.Event(ctx.server.serverConf.id, std::string("transid refused: ") + code);
    o.replies.push_back({TransIdReply(userFlag, code, "", ' ', 0, note), false});
    return o;
  };
  if (msg.size() != kMsgHeadLen) return refuse(texts::kBadDataSize, texts::kBadDataSizeNote);
  if (!ctx.session.loggedOn) return refuse(texts::kNotLoggedOn, texts::kNotLoggedOnNote);
  if (userFlag != ctx.session.userFlag) return refuse(texts::kBadUserFlag, texts::kBadUserFlagNote);
  // A blank or non-numeric Count gives -1 and is refused together with 0.
  long long count = DigitsValue(Field(msg, kCount, 4));
  if (count < 1 || count > kMaxCount) return refuse(texts::kBadCount, texts::kBadCountNote);
  char sec = SecurityTypeFor(ctx.run.cfg, Field(msg, kName, 16), Field(msg, kType, 2));
  std::string first;
  if (!ctx.server.issuer->Grant(static_cast<int>(count), sec, first))
    return refuse(texts::kStoreFailed, texts::kStoreFailedNote);
  ctx.run.journal.Event(ctx.server.serverConf.id, "transid granted " + first + " x" +
                                                std::to_string(count) + " for " +
                                                TrimmedField(msg, kDomain, 16) + "/" +
                                                TrimmedField(msg, kName, 16) + "/" +
                                                Field(msg, kType, 2));
  o.replies.push_back({TransIdReply(userFlag, texts::kOk, first, sec, static_cast<int>(count), ""),
                       false});
  return o;
}

}  // namespace tevo::tools::halvik
