#pragma once
// Reports to the central side: a change of operators, groups or rights
// (TransUserInfoToSvr, "40" TEVO_MANAGER "14") and the five business-hall relays
// ("40" YYTMGR "08"). The exchange itself (server choice, relogin, transaction id, send,
// receive on the session's server link) is the caller's CentralExchange; these functions
// build the records, read the answers and word the error texts.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/central_admin_records.h"

namespace tevo::gateway::admin {

// What one exchange with the central side gave.
struct CentralAnswer {
  enum class Stage { kAnswered, kNoServer, kRelink, kTransId, kSend, kReceive, kHead };
  Stage stage = Stage::kAnswered;
  std::string reason;   // kTransId: why no transaction id was granted
  std::string retCode;  // the answer head's RETCODE (kAnswered)
  std::string note;     // the answer head's message, trailing blanks removed
  std::string data;     // the answer's data bytes
};

// Sends one "40" request for service (16 characters) and type with body as its data and
// waits for the answer.
using CentralExchange =
    std::function<CentralAnswer(std::string_view service, std::string_view type, std::string_view body)>;

// The accepted result codes of a reported change besides 0.
bool IsAcceptedResult(int code);

// Reports one change. 0 accepted; -1 refused or failed with err filled.
int TransUserInfoToSvr(const CentralExchange& exchange, const protocol::UserInfoRecord& record,
                       std::string& err);

// The business-hall relays; operation is one of the YytOp values below. 0 done; -1 with
// err filled. The query appends one answer record per right to rights.
enum class YytOp : char {
  kQuery = '0', kAddRight = '1', kDelRight = '2', kPassword = '3', kDelUser = '5' };
int YytRelay(const CentralExchange& exchange, YytOp op, const protocol::YytRequest& request,
             std::string& err, std::vector<protocol::YytAnswer>* rights = nullptr);

// One argument of FillFormat: a number for "%d" forms, a text for "%s".
struct FormatArg {
  FormatArg(int n) : number(n) {}  // NOLINT: converts like a printf argument
  FormatArg(const char* t) : text(t == nullptr ? "" : t) {}  // NOLINT
  FormatArg(std::string t) : text(std::move(t)) {}  // NOLINT
  int number = 0;
  std::string text;
};
// A text format ("%s", "%d", "%4d", "%04d") filled with args in order, at most 255 bytes;
// the arguments are never read as formats.
std::string FillFormat(std::string_view format, std::initializer_list<FormatArg> args);

// The 296-byte wire form, and a record with every field blank but the head and site code.
std::string WireOf(const protocol::UserInfoRecord& record);
protocol::UserInfoRecord BlankUserInfo(std::string_view siteCode, std::string_view recordType,
                                       std::string_view action);
protocol::YytRequest BlankYytRequest(std::string_view siteCode, YytOp op);

}  // namespace tevo::gateway::admin
