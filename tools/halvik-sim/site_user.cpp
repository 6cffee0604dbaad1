/*
 * Answers a site's requests about its own account and rights, picked by a two-digit type. Each
 * request first passes the same checks: exact data size, sender equal to the logged-on site, and a
 * site.ini that loads. The type then decides whether fields are read, the password is tested, a
 * value is stored or rights are listed. The lock is held from load to save, so two connections
 * cannot overwrite each other's change.
 */
#include "tools/halvik-sim/site_user.h"

#include <vector>

#include "tools/halvik-sim/business.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/texts.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

namespace fs = std::filesystem;

// TevoUserRequest fields.
constexpr std::size_t kUserId = 0, kPassword = 8, kCertText = 16, kCertFlag = 25;

// An ini key and the number of bytes its value takes in the record.
struct Width {
  const char* key;
  std::size_t width;
};
// The 204-byte site information record, field by field.
constexpr Width kInfoFields[] = {{"ShortName", 10}, {"FullName", 40}, {"Address", 40},
                                 {"PostCode", 6},   {"UserType", 2},  {"MailBox", 8},
                                 {"CertDate", 8},   {"Status", 1},    {"CertType", 1},
                                 {"Contact", 20},   {"Phone", 20},    {"Email", 40}};

// "A|B|C|..." into its parts.
std::vector<std::string> Split(const std::string& v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t bar = v.find('|', start);
    out.push_back(Trim(v.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    // The number of parts is the number of bars plus one: "A||C" gives three with an empty middle,
    // and "" gives one empty part.
    if (bar == std::string::npos) return out;
    start = bar + 1;
  }
}

// Records from "[section] NUMBER=n, right_1..right_n" with the given field widths.
std::string RightRecords(const IniFile& ini, const char* section, const std::vector<std::size_t>& widths) {
  std::string out;
  int n = ini.GetInt(section, "NUMBER", 0);
  for (int i = 1; i <= n && i <= 9999; ++i) {
    auto parts = Split(ini.GetOr(section, "right_" + std::to_string(i), ""));
    // An entry with the wrong number of parts is left out whole, so the records keep one fixed
    // length: 1+16+16+2 = 35 bytes for a site right.
    if (parts.size() != widths.size()) continue;
    std::string rec;
    for (std::size_t k = 0; k < widths.size(); ++k) {
      std::string f(widths[k], ' ');
      PutField(f, 0, widths[k], parts[k]);
      rec += f;
    }
    out += rec;
  }
  return out;
}

}  // namespace

// Accepts "00" to "06". HandleSiteUser treats a type it does not test for as "05", so this check
// has to come first.
bool IsSiteUserType(std::string_view type) {
  return type.size() == 2 && type[0] == '0' && type[1] >= '0' && type[1] <= '6';
}

Outcome HandleSiteUser(ConnContext& ctx, std::string_view request, std::string_view data) {
  Outcome o;
  const std::string& sid = ctx.server.serverConf.id;
  std::string type = Field(request, req::kType, 2);
  auto reply = [&](const char* code, const char* note, std::string body) {
    // Compares the text, not the pointers; only refusals are journalled.
    if (code != std::string(texts::kOk))
      ctx.run.journal.Event(sid, "site user " + type + " refused " + code);
    o.replies.push_back(BusinessReply(request, code, note, body));
    return o;
  };
  // The reads at fixed offsets below rely on this length.
  if (data.size() != kSiteUserRequestLen) return reply(texts::kBadDataSize, texts::kBadDataSizeNote, "");
  if (!CompareCode(data.substr(kUserId, 8), ctx.session.siteCode))
    return reply(texts::kBadSender, texts::kBadSenderNote, "");
  std::lock_guard lock(ctx.run.siteFilesMutex);
  fs::path siteIni = layout::SiteDir(ctx.run.cfg.dir, ctx.session.siteCode) / "site.ini";
  IniFile ini;
  if (!ini.Load(siteIni)) return reply(texts::kBadSender, texts::kBadSenderNote, "");
  // A password stored by a "02" request takes precedence over the gate password from AddSite. With
  // neither, passwordOk is false.
  std::string stored = ini.GetOr("siteuser", "PasswordSha256", ini.GetOr("site", "GatePasswordSha256", ""));
  bool passwordOk = !stored.empty() && PasswordDigest(data.substr(kPassword, 8)) == stored;
  std::string haveRights = RightRecords(ini, "siterights", {1, 16, 16, 2});

  if (type == "00") {
    // 8 bytes of site code plus 196 from kInfoFields make the 204. Missing keys leave blanks.
    std::string rec(8, ' ');
    PutField(rec, 0, 8, ctx.session.siteCode);
    for (const auto& f : kInfoFields) {
      std::string v(f.width, ' ');
      PutField(v, 0, f.width, ini.GetOr("siteuser", f.key, ""));
      rec += v;
    }
    return reply(texts::kOk, texts::kOkNote, rec);
  }
  if (type == "01" || type == "06") {
    if (!passwordOk) return reply(texts::kBadPassword, texts::kBadPasswordNote, "");
    return reply(texts::kOk, texts::kOkNote, type == "06" ? haveRights : "");
  }
  if (type == "02" || type == "04") {
    if (type == "02") {
      ini.Set("siteuser", "PasswordSha256", PasswordDigest(data.substr(kPassword, 8)));
    } else {
      ini.Set("siteuser", "CertText", Trim(data.substr(kCertText, 9)));
      ini.Set("siteuser", "CertType", std::string(1, data[kCertFlag]));
    }
    if (!ini.Save(siteIni)) return reply(texts::kStoreFailed, texts::kStoreFailedNote, "");
    return reply(texts::kOk, texts::kOkNote, "");
  }
  if (type == "03") return reply(texts::kOk, texts::kOkNote, haveRights);
  // "05": every right of the platform.
  IniFile sim;
  // Without a rights section NUMBER reads as 0, and the answer is ok with an empty body.
  sim.Load(layout::Ini(ctx.run.cfg.dir));
  return reply(texts::kOk, texts::kOkNote, RightRecords(sim, "rights", {16, 16, 2, 40, 1, 1, 8}));
}

}  // namespace tevo::tools::halvik
