#include "tools/halvik-sim/user_updates.h"

#include <vector>

#include "protocol/central_records.h"
#include "tools/halvik-sim/config.h"
#include "tools/halvik-sim/ini.h"
#include "tools/halvik-sim/sites.h"
#include "tools/halvik-sim/wire.h"

namespace tevo::tools::halvik {

namespace {

namespace fs = std::filesystem;

// SvrUserInfoRecord fields read in place, and the widths of the right's and the file
// right's key (domain, name and type; mailbox and file type).
constexpr auto kUserInfo = protocol::comfmt_SvrUserInfo;
constexpr std::size_t kType = protocol::layout::WireOffset(kUserInfo, 1),
                      kOperator = protocol::layout::WireOffset(kUserInfo, 4),
                      kUser = protocol::layout::WireOffset(kUserInfo, 5),
                      kDomain = protocol::layout::WireOffset(kUserInfo, 12),
                      kMailBox = protocol::layout::WireOffset(kUserInfo, 17);
constexpr std::size_t kRightKeyLen = protocol::layout::WireOffset(kUserInfo, 15) - kDomain,
                      kFileKeyLen = protocol::layout::WireOffset(kUserInfo, 19) - kMailBox;

// The part of a record that names it: two records with the same key are the same entry.
std::string KeyOf(std::string_view r) {
  std::string type(r.substr(kType, 2));
  auto code = [&](std::size_t off) {
    std::string s = Trim(r.substr(off, 8));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  if (type == "01") return type + code(kUser);
  if (type == "04") return type + code(kOperator);
  if (type == "02") return type + code(kUser) + std::string(r.substr(kDomain, kRightKeyLen));
  if (type == "05") return type + code(kOperator) + std::string(r.substr(kDomain, kRightKeyLen));
  if (type == "03") return type + code(kUser) + std::string(r.substr(kMailBox, kFileKeyLen));
  if (type == "06") return type + code(kOperator) + std::string(r.substr(kMailBox, kFileKeyLen));
  return {};
}

// Records that go with a deleted operator or group.
bool BelongsTo(std::string_view r, std::string_view deleted) {
  std::string type(r.substr(kType, 2)), gone(deleted.substr(kType, 2));
  if (gone == "04")
    return (type == "05" || type == "06") && CompareCode(r.substr(kOperator, 8), deleted.substr(kOperator, 8));
  // A group takes its rights and its operators with their rights along (the group code is
  // the UserId field of each).
  if (gone == "01")
    return type != "01" && CompareCode(r.substr(kUser, 8), deleted.substr(kUser, 8));
  return false;
}

// A change record from its UnitName on holds the fields of a stored record in their order:
// the stored record is the change's site code and RecordType with them.
constexpr std::size_t kChangeFieldsAt = protocol::layout::WireOffset(protocol::comfmt_UserInfoRecord, kChangeUnitName);
static_assert(protocol::layout::WireOffset(kUserInfo, 2) + kUserChangeLen - kChangeFieldsAt == kUserRecordLen);

// The next 20-digit version.
std::string NextVersion(const std::string& v) {
  std::string out = v;
  out.resize(kUserVersionLen, '0');
  for (char& c : out)
    if (c < '0' || c > '9') c = '0';
  // Adds one from the right with carry: a version ending in 0199 ends in 0200 afterwards. Twenty
  // digits do not fit a 64-bit integer, hence the work on text. All nines wrap to all zeros.
  for (std::size_t i = out.size(); i-- > 0;) {
    if (out[i] != '9') {
      ++out[i];
      return out;
    }
    out[i] = '0';
  }
  return out;
}

}  // namespace

std::string_view FieldOf(std::string_view record, ChangeField field) {
  const protocol::layout::Placement p = protocol::layout::Place(protocol::comfmt_UserInfoRecord, field);
  return record.substr(p.wireOffset, p.wireWidth);
}

bool ApplyUserChange(const fs::path& dir, const std::string& siteCode, std::string_view record,
                     std::string& why) {
  if (record.size() != kUserChangeLen) {
    why = "the record is not 296 bytes";
    return false;
  }
  if (!CompareCode(FieldOf(record, kChangeSiteCode), siteCode)) {
    why = "the record names another site";
    return false;
  }
  std::string action(FieldOf(record, kChangeAction));
  std::string rec = std::string(FieldOf(record, kChangeSiteCode)) + std::string(FieldOf(record, kChangeRecordType)) +
                    std::string(record.substr(kChangeFieldsAt));
  std::string key = KeyOf(rec);
  if (key.empty() || (action != "01" && action != "02" && action != "03")) {
    why = "unknown RecordType or Action";
    return false;
  }
  auto site = LoadSite(dir, siteCode, why);
  if (!site) return false;
  std::string out;
  bool found = false;
  for (std::size_t off = 0; off + kUserRecordLen <= site->userRecords.size(); off += kUserRecordLen) {
    std::string_view r(site->userRecords.data() + off, kUserRecordLen);
    if (KeyOf(r) == key) {
      found = true;
      if (action != "03") out += rec;  // added again or changed: the new fields in its place
      continue;
    }
    if (action == "03" && BelongsTo(r, rec)) continue;
    out += r;
  }
  if (!found && action != "03") out += rec;
  fs::path siteDir = layout::SiteDir(dir, site->code);
  IniFile ini;
  ini.Load(siteDir / "site.ini");
  ini.Set("site", "UserInfoVersion", NextVersion(site->userInfoVersion));
  if (!WriteSiteFile(siteDir / "userinfo.dat", out) || !ini.Save(siteDir / "site.ini")) {
    why = "cannot write the site's user lists";
    return false;
  }
  return true;
}

}  // namespace tevo::tools::halvik
