#include "platform/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/gbk.h"

namespace tevo::platform {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Splits a GBK path into its components; the second byte of a double-byte character is
// never a separator. Empty components (repeated separators) are dropped.
std::vector<std::string> SplitGbk(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto b = static_cast<unsigned char>(path[i]);
    if (IsGbkLeadByte(b) && i + 1 < path.size()) {
      current.push_back(path[i]);
      current.push_back(path[++i]);
    } else if (IsSeparator(path[i])) {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(path[i]);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// The entry of dir named like component: the exact name when it exists, else the first
// entry equal without regard to case, else component as written.
std::string MatchComponent(const fs::path& dir, const std::string& component) {
  std::error_code ec;
  if (fs::symlink_status(dir / component, ec).type() != fs::file_type::not_found && !ec) {
    return component;
  }
  fs::directory_iterator it(dir, ec);
  if (ec) return component;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (EqualNoCaseGbk(name, component)) return name;
  }
  return component;
}

fs::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/tmp";
}

}  // namespace

fs::path MachinePrefix() {
  fs::path prefix;
  if (const char* env = std::getenv("TEVO_PREFIX"); env != nullptr && *env != '\0') {
    prefix = env;
  } else if (geteuid() == 0) {
    prefix = "/var/lib/tevo";
  } else {
    prefix = HomeDir() / ".tevo";
  }
  std::error_code ec;
  fs::create_directories(prefix, ec);
  return prefix;
}

fs::path NativePath(std::string_view windowsPath) {
  fs::path base;
  fs::path root = "/";
  std::string_view rest = windowsPath;
  if (rest.size() >= 2 && IsAsciiLetter(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    // "c:\x" and "c:x" both name x on drive c (every drive has its root as current folder).
    base = MachinePrefix() / (std::string("drive_") + FoldAscii(rest[0]));
    std::error_code ec;
    fs::create_directories(base, ec);
    root = base;
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '\\') {
    // "\x" is the root of the current drive, which is always c:.
    base = MachinePrefix() / "drive_c";
    std::error_code ec;
    fs::create_directories(base, ec);
    root = base;
  } else if (!rest.empty() && rest[0] == '/') {
    base = "/";
  } else {
    std::error_code ec;
    base = fs::current_path(ec);
    if (ec) base = "/";
  }
  for (const std::string& component : SplitGbk(rest)) {
    if (component == ".") continue;
    if (component == "..") {
      // Never climbs above the root of its drive.
      if (base != root && base.has_parent_path()) base = base.parent_path();
      continue;
    }
    base /= MatchComponent(base, component);
  }
  return base;
}

std::string NativePathString(std::string_view windowsPath) { return NativePath(windowsPath).string(); }

}  // namespace tevo::platform
