#include "gateway/admin/central_report.h"

#include <cstdio>
#include <cstring>

#include "gateway/admin/central_report_texts.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {
namespace {

namespace text = report_text;
using Stage = CentralAnswer::Stage;

inline constexpr std::string_view kTevoManager = "TEVO_MANAGER    ";
inline constexpr std::string_view kUserInfoType = "14";
inline constexpr std::string_view kYytManager = "YYTMGR          ";
inline constexpr std::string_view kYytType = "08";
inline constexpr int kAcceptedResults[] = {1910, 1915, 1916, 1920, 1921, 1924, 1926, 1927, 1928, 1929};

}  // namespace

std::string FillFormat(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // "%s", "%d", "%Nd" and "%0Nd": the directives the texts use.
    std::size_t j = i + 1;
    const bool zero = format[j] == '0';
    if (zero) ++j;
    int width = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
    if (j >= format.size() || (format[j] != 's' && format[j] != 'd') || next == args.end()) {
      out += format[i];
      continue;
    }
    std::string value = format[j] == 'd' ? std::to_string(next->number) : next->text;
    if (static_cast<int>(value.size()) < width)
      value.insert(format[j] == 'd' && zero && !value.empty() && value[0] == '-' ? 1 : 0,
                   static_cast<std::size_t>(width) - value.size(), zero ? '0' : ' ');
    out += value;
    ++next;
    i = j;
  }
  return out.size() > 255 ? out.substr(0, 255) : out;
}

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  return FillFormat(format, {FormatArg(args)...});
}

// The numeric value of a code of decimal digits: its leading digits, 0 when none.
int CodeNumber(std::string_view code) {
  int value = 0;
  for (std::size_t i = 0; i < code.size() && i < 4 && code[i] >= '0' && code[i] <= '9'; ++i)
    value = value * 10 + (code[i] - '0');
  return value;
}

std::string Trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

template <std::size_t N>
void Put(char (&field)[N], std::string_view value) {
  protocol::SetField(field, value.substr(0, N - 1));
}

// The error text of an exchange that did not get an answer; empty when it did.
std::string StageText(const CentralAnswer& a, const char* relink, const char* idFormat,
                      const char* send, const char* receive, const char* head) {
  switch (a.stage) {
    case Stage::kAnswered: return {};
    case Stage::kNoServer: return text::kNoServer;
    case Stage::kRelink: return relink;
    case Stage::kTransId: return Format(idFormat, a.reason.c_str());
    case Stage::kSend: return send;
    case Stage::kReceive: return receive;
    case Stage::kHead: return head;
  }
  return receive;
}

}  // namespace

bool IsAcceptedResult(int code) {
  if (code == 0) return true;
  for (int c : kAcceptedResults)
    if (c == code) return true;
  return false;
}

std::string WireOf(const protocol::UserInfoRecord& record) {
  std::string wire(protocol::kUserInfoRecordLen, ' ');
  protocol::Convert(wire.data(), &record, protocol::comfmt_UserInfoRecord);
  return wire;
}

protocol::UserInfoRecord BlankUserInfo(std::string_view siteCode, std::string_view recordType,
                                       std::string_view action) {
  protocol::UserInfoRecord r{};
  Put(r.Head, "000001");
  Put(r.SiteCode, siteCode);
  Put(r.RecordType, recordType);
  Put(r.Action, action);
  r.StatusFlag = ' ';
  r.RightKind = ' ';
  return r;
}

protocol::YytRequest BlankYytRequest(std::string_view siteCode, YytOp op) {
  protocol::YytRequest r{};
  Put(r.SiteCode, siteCode);
  r.One = '1';
  r.Operation = static_cast<char>(op);
  r.RightKind = ' ';
  return r;
}

int TransUserInfoToSvr(const CentralExchange& exchange, const protocol::UserInfoRecord& record,
                       std::string& err) {
  const CentralAnswer a = exchange(kTevoManager, kUserInfoType, WireOf(record));
  err = StageText(a, text::kRelogin, text::kUserInfoTransId, text::kUserInfoSend,
                  text::kUserInfoReceive, text::kUserInfoHead);
  if (!err.empty()) return -1;
  if (a.retCode != "0000") {
    err = Format(text::kUserInfoRefused, CodeNumber(a.retCode), a.note.c_str());
    return -1;
  }
  if (a.data.size() < static_cast<std::size_t>(protocol::kUserInfoAnswerLen)) {
    err = text::kUserInfoData;
    return -1;
  }
  protocol::UserInfoAnswerTail tail{};
  protocol::Convert(&tail, a.data.data() + protocol::kUserInfoRecordLen,
                    protocol::comfmt_UserInfoAnswerTail);
  const int code = CodeNumber(tail.Result);
  if (!IsAcceptedResult(code)) {
    err = Format(text::kUserInfoResult, code, Trimmed(tail.Message).c_str());
    return -1;
  }
  return 0;
}

int YytRelay(const CentralExchange& exchange, YytOp op, const protocol::YytRequest& request,
             std::string& err, std::vector<protocol::YytAnswer>* rights) {
  const text::YytTexts& t = op == YytOp::kQuery       ? text::kQryYYTRight
                            : op == YytOp::kAddRight  ? text::kAddYYTRight
                            : op == YytOp::kDelRight  ? text::kDelYYTRight
                            : op == YytOp::kPassword  ? text::kModifyYYTUsrPwd
                                                      : text::kDelYYTUsr;
  std::string wire(protocol::kYytRequestLen, ' ');
  protocol::Convert(wire.data(), &request, protocol::comfmt_YytRequest);
  const CentralAnswer a = exchange(kYytManager, kYytType, wire);
  const std::string idFormat = std::string(t.name) + ":%s";
  err = StageText(a, t.relink, idFormat.c_str(), t.send, t.receive, t.head);
  if (!err.empty()) return -1;
  if (a.retCode != "0000") {
    err = Format(t.refused, CodeNumber(a.retCode), a.note.c_str());
    return -1;
  }
  const int len = protocol::kYytAnswerLen;
  if (op != YytOp::kQuery) {
    if (a.data.size() < static_cast<std::size_t>(len)) {
      err = t.data;
      return -1;
    }
    protocol::YytAnswer answer{};
    protocol::Convert(&answer, a.data.data(), protocol::comfmt_YytAnswer);
    const int code = CodeNumber(answer.Result);
    if (code != 0) {
      err = Format(t.result, code, Trimmed(answer.Message).c_str());
      return -1;
    }
    return 0;
  }
  const int size = static_cast<int>(a.data.size());
  if (size <= 0) return 0;
  if (size % len != 0) {
    err = Format(text::kQrySize, size, len);
    return -1;
  }
  for (int at = 0; at < size; at += len) {
    protocol::YytAnswer answer{};
    protocol::Convert(&answer, a.data.data() + at, protocol::comfmt_YytAnswer);
    if (at == 0 && CodeNumber(answer.Result) != 0) {
      err = Format(t.result, CodeNumber(answer.Result), Trimmed(answer.Message).c_str());
      return -1;
    }
    if (rights != nullptr) rights->push_back(answer);
  }
  return 0;
}

}  // namespace tevo::gateway::admin
