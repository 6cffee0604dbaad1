// tevo-log: reads the gateway's files on this machine, as the manager's viewers do.
//   tevo-log trans [DAY] [--user U] [--service S] [--json]
//   tevo-log sig [DAY] [--export TRANSID FILE]
//   tevo-log cert
// DAY is yyyymmdd, today by default. Exit status 0, 1 on failure, 2 on bad usage.
#include <clocale>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "manager/logread/cert_check.h"
#include "manager/logread/gate_dir.h"
#include "manager/logread/logread_texts.h"
#include "manager/logread/sig_log.h"
#include "manager/logread/trans_log.h"
#include "platform/gbk.h"

namespace {

namespace lr = tevo::manager::logread;

int Usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "tevo-log: %s\n", why);
  std::fprintf(stderr,
               "usage: tevo-log trans [DAY] [--user U] [--service S] [--json]\n"
               "       tevo-log sig [DAY] [--export TRANSID FILE]\n"
               "       tevo-log cert\n"
               "DAY is yyyymmdd (default today); the gateway directory is GatePath of the registry.\n");
  return 2;
}

std::string Console(const std::string& gbk) { return tevo::platform::GbkToConsole(gbk); }

int Fail(const std::string& gbkText) {
  std::fprintf(stderr, "tevo-log: %s\n", Console(gbkText).c_str());
  return 1;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
  return buf;
}

bool IsDay(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A JSON string of GBK text (as UTF-8).
std::string Json(const std::string& gbk) {
  std::string utf8;
  if (!tevo::platform::GbkToUtf8(gbk, utf8)) utf8.assign(1, '?');
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Args {
  std::string day;
  std::string user, service, exportId, exportFile;
  bool json = false, hasUser = false;
};

// Parses the words after the verb; an error text or "".
std::string Parse(const std::vector<std::string>& w, bool allowTrans, bool allowSig, Args& a) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::string& x = w[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= w.size()) return false;
      out = w[++i];
      return true;
    };
    if (allowTrans && x == "--user") {
      std::string u;
      if (!next(u) || !tevo::platform::ConsoleToGbk(u, a.user)) return "--user needs a code";
      a.hasUser = true;
    } else if (allowTrans && x == "--service") {
      std::string s;
      if (!next(s) || !tevo::platform::ConsoleToGbk(s, a.service)) return "--service needs a name";
    } else if (allowTrans && x == "--json") {
      a.json = true;
    } else if (allowSig && x == "--export") {
      if (!next(a.exportId) || !next(a.exportFile)) return "--export needs TRANSID and FILE";
    } else if (a.day.empty() && IsDay(x)) {
      a.day = x;
    } else {
      return "unexpected argument " + x;
    }
  }
  if (a.day.empty()) a.day = Today();
  return "";
}

int Trans(const Args& a) {
  lr::TransQuery q;
  q.start = a.day + "000000";
  q.end = a.day + "235959";
  q.operFrom = a.hasUser ? a.user : "";
  q.operTo = a.hasUser ? a.user : "\xff";
  q.maxRows = -1;
  q.serviceName = a.service;
  const lr::TransQueryResult r = lr::QueryTransLog(lr::GatePathOrDefault(), q);
  if (!r.error.empty()) return Fail(r.error);
  const auto& names = lr::TransFieldNames();
  if (a.json) {
    std::printf("[");
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      std::printf("%s\n {", i == 0 ? "" : ",");
      for (std::size_t f = 0; f < names.size(); ++f)
        std::printf("%s\"%s\": %s", f == 0 ? "" : ", ", names[f], Json(r.rows[i][f]).c_str());
      std::printf("}");
    }
    std::printf("%s]\n", r.rows.empty() ? "" : "\n");
    return 0;
  }
  std::printf("%-2s %-16s %-8s %-14s %-16s %-16s %-2s %-8s %9s %s %-4s %s\n", "MT", "TransId", "Operator",
              "DateTime", "ServiceDomain", "ServiceName", "ST", "UserId", "DataSize", "S", "RC", "Note1");
  for (const lr::TransRecord& row : r.rows) {
    std::printf("%-2s %-16s %-8s %-14s %-16s %-16s %-2s %-8s %9s %s %-4s %s\n", row[lr::kMsgType].c_str(),
                row[lr::kTransId].c_str(), Console(row[lr::kOperatorId]).c_str(), row[lr::kDateTime].c_str(),
                Console(row[lr::kServiceDomain]).c_str(), Console(row[lr::kServiceName]).c_str(),
                row[lr::kServiceType].c_str(), Console(row[lr::kUserId]).c_str(), row[lr::kDataSize].c_str(),
                row[lr::kSigFlag].empty() ? " " : row[lr::kSigFlag].c_str(), row[lr::kRetCode].c_str(),
                Console(row[lr::kNote1]).c_str());
  }
  return 0;
}

int Sig(const Args& a) {
  const std::string gatePath = lr::GatePathOrDefault();
  if (!a.exportId.empty()) {
    std::int64_t written = 0;
    const std::string error =
        lr::ExportSignature(gatePath, a.exportId, a.day, [&] { return a.exportFile; }, &written);
    if (!error.empty()) return Fail(error);
    std::printf("%lld bytes written to %s\n", static_cast<long long>(written), a.exportFile.c_str());
    return 0;
  }
  const lr::SigIndexResult r = lr::ReadSigIndex(gatePath, a.day);
  if (!r.error.empty()) return Fail(r.error);
  std::printf("%-14s %-16s %9s %9s\n", "time", "TransId", "offset", "length");
  for (const lr::SigIndexEntry& e : r.entries)
    std::printf("%-14s %-16s %9lld %9lld\n", e.time.c_str(), Console(e.transId).c_str(),
                static_cast<long long>(e.offset), static_cast<long long>(e.length));
  return 0;
}

int Cert() {
  const lr::CertDialogData d = lr::ReadCertDialogData();
  if (!d.error.empty()) return Fail(d.error);
  lr::CertChecker checker;
  const std::time_t now = std::time(nullptr);
  const lr::CertCheckResult check = checker.Check(now);
  std::printf("subject:    %s\n", Console(d.siteCode).c_str());
  std::printf("issuer:     %s\n", Console(d.issuer).c_str());
  std::printf("serial:     %s\n", Console(d.serial).c_str());
  std::printf("version:    %s\n", d.version.c_str());
  std::printf("valid from: %s\n", Console(d.validFrom).c_str());
  std::printf("valid to:   %s\n", Console(d.validTo).c_str());
  const long long diff = checker.validUntil() - static_cast<long long>(now);
  const long long left = diff >= 0 ? diff / 86400 : -((-diff + 86399) / 86400);  // whole days, rounded down
  std::printf("days left:  %lld\n", left);
  for (const std::string& n : check.notices) std::printf("notice:     %s\n", Console(n).c_str());
  if (!check.ok) std::printf("reminder:   %s\n", Console(check.message).c_str());
  else if (checker.oldIssuer()) std::printf("notice:     %s\n", Console(lr::text::kOldIssuerAfterCheck).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2) return Usage(nullptr);
  const std::string verb = argv[1];
  const std::vector<std::string> words(argv + 2, argv + argc);
  Args a;
  if (verb == "trans" || verb == "sig") {
    const std::string bad = Parse(words, verb == "trans", verb == "sig", a);
    if (!bad.empty()) return Usage(bad.c_str());
    return verb == "trans" ? Trans(a) : Sig(a);
  }
  if (verb == "cert") {
    if (!words.empty()) return Usage("cert takes no arguments");
    return Cert();
  }
  if (verb == "--help" || verb == "-h") {
    Usage(nullptr);
    return 0;
  }
  if (verb == "--version") {
    std::printf("tevo-log %s\n", TEVO_VERSION);
    return 0;
  }
  return Usage(("unknown verb " + verb).c_str());
}
