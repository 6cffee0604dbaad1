/*
 * Reads a site's directory into a SiteInfo and answers questions about it. LoadSite() takes the
 * settings from site.ini and the raw user records from userinfo.dat, which SiteKnowsUser() later
 * decodes one by one. PasswordDigest() yields the form in which passwords are compared, and
 * WriteSiteFile() replaces a file in one step.
 */
#include "tools/halvik-sim/sites.h"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>

#include "protocol/comfmt.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

std::optional<SiteInfo> LoadSite(const std::filesystem::path& dir, std::string_view siteCode,
                                 std::string& why) {
  std::string code = Trim(siteCode);
  if (code.empty()) {
    why = "empty site code";
    return std::nullopt;
  }
  auto siteDir = layout::SiteDir(dir, code);
  IniFile ini;
  if (!ini.Load(siteDir / "site.ini")) {
    why = "unknown site " + code;
    return std::nullopt;
  }
  SiteInfo s;
  s.code = ini.GetOr("site", "SiteCode", code);
  s.passwordSha256 = ini.GetOr("site", "GatePasswordSha256", "");
  s.userInfoVersion = ini.GetOr("site", "UserInfoVersion", std::string(kUserVersionLen, '0'));
  // Forces the fixed width: "123" gets 17 trailing spaces, and a longer value is cut to 20.
  s.userInfoVersion.resize(kUserVersionLen, ' ');
  std::ifstream in(siteDir / "userinfo.dat", std::ios::binary);
  // A missing userinfo.dat is no error; the site then has no user records.
  if (in) s.userRecords.assign(std::istreambuf_iterator<char>(in), {});
  // 576 bytes pass as two records; 600 leave a remainder of 24 and are refused.
  if (s.userRecords.size() % kUserRecordLen != 0) {
    why = "userinfo.dat of " + code + " is not a whole number of 288-byte records";
    return std::nullopt;
  }
  return s;
}

std::string PasswordDigest(std::string_view password) {
  // Null bytes are stripped as well as spaces, so a padded fixed-width field and the bare password
  // give the same digest. An empty password still yields 64 hex digits, not an empty string.
  std::string p(password);
  while (!p.empty() && (p.back() == ' ' || p.back() == '\0')) p.pop_back();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(p.data(), p.size(), md, &n, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

bool SiteKnowsUser(const SiteInfo& site, std::string_view code) {
  if (CompareCode(site.code, code)) return true;
  for (std::size_t off = 0; off + kUserRecordLen <= site.userRecords.size();
       off += kUserRecordLen) {
    protocol::SvrUserInfoRecord rec{};
    protocol::Convert(&rec, site.userRecords.data() + off, protocol::comfmt_SvrUserInfo);
    // The fields are viewed with explicit lengths, so they need no terminating null.
    const std::string_view type(rec.RecordType, 2);
    if (type == "04" && CompareCode(std::string_view(rec.OperatorId, 8), code)) return true;
    if (type == "01" && CompareCode(std::string_view(rec.UserId, 8), code)) return true;
  }
  return false;
}

bool WriteSiteFile(const std::filesystem::path& p, std::string_view bytes) {
  auto tmp = p;
  // The temporary file stays in the same directory, since a rename cannot cross file systems.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, p, ec);
  return !ec;
}

}  // namespace tevo::tools::halvik
