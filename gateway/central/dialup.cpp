#include "gateway/central/dialup.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "gateway/central/link_state.h"
#include "gateway/central/link_texts.h"
#include "gateway/central/run_program.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "platform/profile.h"

namespace tevo::gateway {

namespace {

using platform::LogText;
namespace pf = platform::profile;

constexpr char kDialCommandKey[] = "DialCommand";
constexpr char kHangUpCommandKey[] = "HangUpCommand";

// Runs of blanks count as one separator and leading or trailing ones yield nothing, so no part is
// ever empty: "/bin/x  a " gives "/bin/x" and "a". Quotes have no special meaning, so an argument
// cannot contain a blank.
std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    auto end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    at = end;
  }
  return parts;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

CommandDialer::CommandDialer(std::string phoneBook) : phoneBook_(std::move(phoneBook)) {}

int CommandDialer::SetEntry(const DialEntry& entry) {
  if (entry.name.empty()) return 0;
  std::error_code ec;
  std::filesystem::create_directories(platform::NativePath(phoneBook_).parent_path(), ec);
  const char* book = phoneBook_.c_str();
  const char* section = entry.name.c_str();
  // The chain stops at the first failed write, and keys written before it stay in the file. Only
  // these six keys are written, so the commands kept in the same section are not overwritten.
  const bool ok =
      pf::WritePrivateProfileString(section, "PhoneNumber", entry.localPhoneNumber.c_str(), book) &&
      pf::WritePrivateProfileString(section, "DeviceType", entry.deviceType.c_str(), book) &&
      pf::WritePrivateProfileString(section, "DeviceName", entry.deviceName.c_str(), book) &&
      pf::WritePrivateProfileString(section, "RemoteDefaultGateway",
                                    entry.remoteDefaultGateway ? "1" : "0", book) &&
      pf::WritePrivateProfileString(section, "Protocol", entry.ipProtocol ? "IP" : "", book) &&
      pf::WritePrivateProfileString(section, "Framing", entry.pppFraming ? "PPP" : "", book);
  return ok ? 1 : 0;
}

int CommandDialer::SetParams(const DialParams& params) {
  // Replacing in place keeps one record per entry name, compared with letter case.
  for (DialParams& p : params_) {
    if (p.entryName == params.entryName) {
      p = params;
      return 1;
    }
  }
  params_.push_back(params);
  return 1;
}

int CommandDialer::RunEntryCommand(const std::string& entryName, const char* key,
                                   const DialParams& params) {
  const std::string value = pf::ReadString(phoneBook_, entryName, key).value_or("");
  const std::vector<std::string> argv = SplitBlanks(value);
  // argv[0][0] can be read because SplitBlanks yields no empty parts; a missing key and a relative
  // path are both refused here.
  if (argv.empty() || argv[0][0] != '/') {
    LogText(link_text::kNoDialCommand, entryName.c_str(), key);
    return 0;
  }
  const std::string input = params.userName + "\n" + params.password + "\n";
  const int status = RunProgram(argv, input, kCommandTimeoutMs);
  if (status != 0) {
    LogText(link_text::kDialCommandFailed, key, entryName.c_str(), status);
    return 0;
  }
  return 1;
}

int CommandDialer::Dial(const DialParams& params) {
  DialParams use = params;
  for (const DialParams& p : params_) {
    // Stored credentials step in only when the caller gave neither name nor password; a name given
    // alone is used as it is, with an empty password.
    if (p.entryName == params.entryName && use.userName.empty() && use.password.empty()) {
      use.userName = p.userName;
      use.password = p.password;
    }
  }
  if (!RunEntryCommand(params.entryName, kDialCommandKey, use)) return 0;
  if (std::find(upEntries_.begin(), upEntries_.end(), params.entryName) == upEntries_.end())
    upEntries_.push_back(params.entryName);
  return 1;
}

std::vector<std::string> CommandDialer::Connections() { return upEntries_; }

int CommandDialer::HangUp(const std::string& entryName) {
  DialParams params;
  for (const DialParams& p : params_)
    if (p.entryName == entryName) params = p;
  // A failed command leaves the entry in upEntries_, so it is still listed and can be hung up
  // later.
  if (!RunEntryCommand(entryName, kHangUpCommandKey, params)) return 0;
  upEntries_.erase(std::remove(upEntries_.begin(), upEntries_.end(), entryName), upEntries_.end());
  return 1;
}

namespace {

// The dialer the link uses: the installed one (LinkEnv::dialer) or the process-wide
// CommandDialer of LinkState().
Dialer& LinkDialer() REQUIRES(DialLock()) {
  CentralLinkState& state = LinkState();
  return state.env.dialer ? *state.env.dialer : state.commandDialer;
}

}  // namespace

int InitWinInet() {
  LogText(link_text::kNoWinInet);
  return 0;
}

int DoDialUp(const GateConfig& cfg) {
  platform::MutexLock guard(DialLock());
  Dialer& dialer = LinkDialer();
  DialEntry entry;
  entry.name = cfg.DialUpName;
  entry.localPhoneNumber = cfg.Tel;
  entry.deviceType = "modem";
  entry.deviceName = cfg.DeviceName;
  if (!dialer.SetEntry(entry)) return 0;
  DialParams params;
  params.entryName = cfg.DialUpName;
  params.userName = cfg.UserName;
  params.password = cfg.PassWord;
  if (!dialer.SetParams(params)) return 0;

  LogText(link_text::kRasDial);
  TouchLastNetTime();
  if (!dialer.Dial(params)) return 0;
  LinkState().DialConnection.store(kRasDialConnection);
  return 1;
}

void DoHangUp() {
  platform::MutexLock guard(DialLock());
  Dialer& dialer = LinkDialer();
  const std::vector<std::string> connections = dialer.Connections();
  for (const std::string& name : connections) {
    if (StartsWithNoCase(name, link_text::kGateDialPrefix) && dialer.HangUp(name)) {
      LogText(link_text::kRasHangUpGate);
      return;
    }
  }
  if (!connections.empty()) LogText(link_text::kRasHangUp);
}

}  // namespace tevo::gateway
