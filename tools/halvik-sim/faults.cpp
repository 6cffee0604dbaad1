#include "tools/halvik-sim/faults.h"

#include <algorithm>
#include <cstdlib>

#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {
namespace {

struct KindName {
  FaultKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {FaultKind::kRefuseLogon, "refuse-logon"},   {FaultKind::kDelay, "delay"},
    {FaultKind::kCloseMidFrame, "close-mid-frame"}, {FaultKind::kBadSignature, "bad-signature"},
    {FaultKind::kBadZip, "bad-zip"},             {FaultKind::kOversize, "oversize"},
    {FaultKind::kTruncated, "truncated"},        {FaultKind::kSilent, "silent"},
    {FaultKind::kResetRefuse, "reset-refuse"},   {FaultKind::kFail, "fail"},
    {FaultKind::kRefuseConnect, "refuse-connect"}, {FaultKind::kRestart, "restart"},
    {FaultKind::kTrickle, "trickle"},            {FaultKind::kResetInterleave, "reset-interleave"},
    {FaultKind::kStallHandshake, "stall-handshake"},
    {FaultKind::kUserChangeResult, "user-change-result"}, {FaultKind::kYytResult, "yyt-result"},
    {FaultKind::kStallHandshake, "stall-handshake"}, {FaultKind::kKeyUpdate, "key-update"},
    {FaultKind::kBadDigest, "bad-digest"},       {FaultKind::kRefuseName, "refuse-name"},
    {FaultKind::kBadListing, "bad-listing"},
};

// Cuts the next word off the front of s and leaves the space after it, so repeated calls walk the
// text; an exhausted s gives an empty word.
std::string NextWord(std::string_view& s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::size_t e = b;
  while (e < s.size() && s[e] != ' ') ++e;
  std::string w(s.substr(b, e - b));
  s.remove_prefix(e);
  return w;
}

// Accepts a decimal when the whole string is used up and lies in lo..hi, and otherwise leaves out
// unchanged: "12x" stops at the x and fails. strtol clamps an overflowing number to the limits of
// long, which the range check then refuses.
bool ParseInt(const std::string& v, int lo, int hi, int& out) {
  if (v.empty()) return false;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || n < lo || n > hi) return false;
  out = static_cast<int>(n);
  return true;
}

}  // namespace

const char* FaultName(FaultKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

bool ParseFault(std::string_view text, Fault& out, std::string& why) {
  out = Fault{};
  out.server = NextWord(text);
  std::string kind = NextWord(text);
  if (out.server.empty() || kind.empty()) {
    why = "usage: SERVER KIND [type=TT] [count=N] [key=value ...]";
    return false;
  }
  bool known = false;
  for (const auto& k : kKinds)
    if (kind == k.name) {
      out.kind = k.kind;
      known = true;
    }
  if (!known) {
    why = "unknown fault kind " + kind;
    return false;
  }
  while (true) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty()) break;
    if (text.substr(0, 8) == "message=") {
      out.message = std::string(text.substr(8));  // the rest of the line
      break;
    }
    std::string kv = NextWord(text);
    auto eq = kv.find('=');
    if (eq == std::string::npos) {
      why = "expected key=value, got " + kv;
      return false;
    }
    std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    if (k == "type" && v.size() == 2) {
      out.type = v;
    } else if (k == "count" && ParseInt(v, 1, 1000000, out.count)) {
    } else if (k == "ms" && ParseInt(v, 0, 3600000, out.ms)) {
    } else if (k == "bytes" && ParseInt(v, 1, 1 << 20, out.bytes)) {
    } else if (k == "retcode" && v.size() == 4) {
      out.retCode = v;
    } else if (k == "result" && v.size() == 4 && v.find_first_not_of("0123456789") == std::string::npos) {
      out.result = v;
    } else if (k == "status" && v.size() == 1) {
      out.status = v[0];
    } else {
      why = "bad value " + kv;
      return false;
    }
  }
  return true;
}

void FaultTable::Add(const Fault& f) {
  std::lock_guard lock(mutex_);
  faults_.push_back(f);
}

void FaultTable::Clear(std::string_view server) {
  std::lock_guard lock(mutex_);
  if (server.empty() || server == "*") {
    faults_.clear();
    return;
  }
  // The id has to match exactly, so faults entered for "*" stay.
  std::erase_if(faults_, [&](const Fault& f) { return f.server == server; });
}

namespace {
bool Applies(const Fault& f, std::string_view server, FaultKind kind, std::string_view requestCode) {
  return f.kind == kind && (f.server == "*" || f.server == server) &&
         (f.type.empty() || f.type == requestCode);
}
}  // namespace

std::optional<Fault> FaultTable::Take(std::string_view server, FaultKind kind,
                                      std::string_view requestCode) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!Applies(*it, server, kind, requestCode)) continue;
    Fault f = *it;
    if (it->count > 0 && --it->count == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

bool FaultTable::Has(std::string_view server, FaultKind kind, std::string_view requestCode) {
  std::lock_guard lock(mutex_);
  return std::any_of(faults_.begin(), faults_.end(),
                     [&](const Fault& f) { return Applies(f, server, kind, requestCode); });
}

std::size_t FaultTable::Size() {
  std::lock_guard lock(mutex_);
  return faults_.size();
}

}  // namespace tevo::tools::halvik
