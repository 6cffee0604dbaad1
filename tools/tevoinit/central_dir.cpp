#include "tools/tevoinit/central_dir.h"

#include <openssl/pem.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/fileutil.h"
#include "platform/profile.h"
#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

namespace fs = std::filesystem;
namespace profile = platform::profile;
namespace fileutil = platform::fileutil;

// The casts matter because isspace is undefined for negative values, which a plain char can have
// for bytes above 0x7f. Text of nothing but white space becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

// A missing key and a malformed value both give nullopt, so callers cannot tell them apart. Signs
// are refused, so a result is never negative.
std::optional<int> ReadNumber(const std::string& ini, const std::string& section, const char* key) {
  std::optional<std::string> v = profile::ReadString(ini, section, key);
  if (!v) return std::nullopt;
  std::string t = Trim(*v);
  // Nine digits at most keep stoi within int: 999999999 is below 2147483647.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(t);
}

// Accepts 1 to 10 printable ASCII characters, 0x21 to 0x7e, which shuts out blanks, control
// characters and non-ASCII bytes.
bool ValidServerId(const std::string& id) {
  if (id.empty() || id.size() > 10) return false;
  for (unsigned char c : id)
    if (c <= 0x20 || c > 0x7e) return false;
  return true;
}

}  // namespace

bool ReadCentral(const fs::path& dir, Central& out, std::string& error) {
  out = Central{};
  // Made absolute so that the paths built from it later do not depend on the current folder.
  out.dir = fs::absolute(dir);
  const std::string ini = (out.dir / kSimIni).string();
  std::error_code ec;
  if (!fs::is_regular_file(ini, ec)) {
    error = "no simulator directory: " + ini + " is missing (run `halvik-sim init DIR` first)";
    return false;
  }
  out.mainServer = Trim(profile::ReadString(ini, "halvik", "MainServer").value_or(""));
  std::optional<int> n = ReadNumber(ini, "halvik", "NUMBER");
  if (!n || *n < 1 || *n > 99) {
    error = ini + ": [halvik] NUMBER must be a server count";
    return false;
  }
  // Sections count from 0: NUMBER=3 reads server_0, server_1 and server_2, and one unusable
  // section fails the whole read.
  for (int i = 0; i < *n; ++i) {
    std::string section = "server_" + std::to_string(i);
    CentralServer s;
    s.id = Trim(profile::ReadString(ini, section, "Id").value_or(""));
    s.main = ReadNumber(ini, section, "Main").value_or(0) == 1;
    // A missing or malformed number becomes 0. For Port that fails the check below; for the two
    // optional ports it means none.
    s.port = ReadNumber(ini, section, "Port").value_or(0);
    s.fastFtpPort = ReadNumber(ini, section, "FastFtpPort").value_or(0);
    s.wsyytPort = ReadNumber(ini, section, "WsyytPort").value_or(0);
    if (!ValidServerId(s.id) || s.port < 1 || s.port > 65535 || s.fastFtpPort > 65535 ||
        s.wsyytPort > 65535) {
      error = ini + ": [" + section + "] needs Id (1-10 characters) and Port";
      return false;
    }
    out.servers.push_back(s);
  }
  // Without a MainServer entry the Main=1 flags decide, and the last server flagged wins.
  if (out.mainServer.empty()) {
    for (const CentralServer& s : out.servers)
      if (s.main) out.mainServer = s.id;
  }
  bool found = false;
  for (CentralServer& s : out.servers) {
    // The flags are rewritten from the chosen id, so MainServer outranks them: with MainServer=B,
    // a Main=1 on server A is dropped.
    s.main = s.id == out.mainServer;
    found = found || s.main;
  }
  // Also catches the case where neither entry named a main server, since an empty name cannot
  // equal a checked id.
  if (!found) {
    error = ini + ": the main server " + out.mainServer + " is not among the servers";
    return false;
  }
  return true;
}

// Blanks are dropped wherever they stand and letters are raised, so "ab 01" and "AB01" lead to the
// same folder.
fs::path SiteFolder(const Central& central, const std::string& siteCode) {
  std::string name;
  for (unsigned char c : siteCode)
    if (c != ' ') name += static_cast<char>(std::toupper(c));
  return central.dir / kSimSites / name;
}

bool ReadAuthority(const Central& central, crypto::Certificate& cert, crypto::PrivateKey& key,
                   std::string& error) {
  cert = crypto::Certificate::ReadFile((central.dir / kSimRootPem).string());
  if (!cert.valid()) {
    error = "cannot read the authority certificate " + (central.dir / kSimRootPem).string();
    return false;
  }
  std::string pem;
  if (fileutil::ReadWholeFile(central.dir / kSimRootKey, pem) != fileutil::ReadResult::Ok) {
    error = "cannot read the authority key " + (central.dir / kSimRootKey).string();
    return false;
  }
  // The BIO reads straight from pem without a copy, so the text must stay untouched until the key
  // is parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  EVP_PKEY* pkey = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  // Wiped before the validity check, so the failure return is covered too. OPENSSL_cleanse is used
  // because a compiler may drop a plain memset of memory that is not read again.
  OPENSSL_cleanse(pem.data(), pem.size());
  key = crypto::PrivateKey(pkey);
  if (!key.valid()) {
    error = "the authority key " + (central.dir / kSimRootKey).string() + " does not parse";
    return false;
  }
  return true;
}

namespace {

// The temporary files beside the counter (".serial.txt.XXXXXX"): what a killed writer left,
// when no writer holds the counter's lock.
std::vector<fs::path> StrayTemps(const fs::path& path) {
  const std::string stray = "." + path.filename().string() + ".";
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() == stray.size() + 6 && name.rfind(stray, 0) == 0) found.push_back(e.path());
  }
  return found;
}

void RemoveStrayTemps(const fs::path& path) {
  std::error_code ec;
  for (const fs::path& p : StrayTemps(path)) fs::remove(p, ec);
}

}  // namespace

void RemoveStraySerialFiles(const Central& central) {
  const fs::path path = central.dir / kSimSerial;
  if (StrayTemps(path).empty()) return;
  fileutil::FileLock lock(path.string() + ".lock", fileutil::FileLock::Mode::Exclusive);
  if (lock.ok()) RemoveStrayTemps(path);
}

bool TakeSerial(const Central& central, std::uint64_t& serial, std::string& error) {
  const fs::path path = central.dir / kSimSerial;
  fileutil::FileLock lock(path.string() + ".lock", fileutil::FileLock::Mode::Exclusive);
  if (!lock.ok()) {
    error = "cannot lock " + path.string() + ": " + lock.error();
    return false;
  }
  std::string text;
  fileutil::ReadResult r = fileutil::ReadWholeFile(path, text);
  serial = 1;
  if (r == fileutil::ReadResult::Failed) {
    error = "cannot read " + path.string();
    return false;
  }
  if (r == fileutil::ReadResult::Ok) {
    std::string t = Trim(text);
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos) {
      error = path.string() + " does not hold a serial number";
      return false;
    }
    serial = std::stoull(t);
    if (serial == 0) serial = 1;
  }
  RemoveStrayTemps(path);
  std::string next = std::to_string(serial + 1) + "\n";
  if (!fileutil::ReplaceFile(path, next, &error)) return false;
  return true;
}

}  // namespace tevo::tools::init
