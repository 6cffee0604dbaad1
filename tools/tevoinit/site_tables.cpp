#include "tools/tevoinit/site_tables.h"

#include "gateway/security/pin_file.h"
#include "platform/crypto/asip.h"

namespace tevo::tools::init {
namespace {

// Appends text left-aligned, blank-padded (or cut) to width.
void Field(std::string& rec, const std::string& text, std::size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  rec += f;
}

constexpr char kAllDomains[] = "*ALL";
const std::string kAllNames(16, '*');
constexpr char kHalvik[] = "HALVIK";
constexpr char kStatusActive[] = "0";

crypto::KeyBlock RecordKey(const std::string& pin) {
  std::string p = gateway::security::MakeRunningPin(pin);
  return crypto::MakeKeyBlock(reinterpret_cast<const unsigned char*>(p.data()), 8, crypto::kAlgRecord);
}

}  // namespace

std::string PasswordDigest(const std::string& password) {
  std::string p = gateway::security::MakeRunningPin(password);  // cut to 8, space-padded
  unsigned char md[crypto::kHash1Len];
  int len = sizeof md;
  if (crypto::ASIP_HASH(crypto::kAlgHash1, reinterpret_cast<const unsigned char*>(p.data()),
                        static_cast<int>(p.size()), md, &len) != 1 ||
      len != crypto::kHash1Len)
    return {};
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool BuildSiteTables(const Options& opts, SiteTables& out) {
  out = SiteTables{};
  const std::string leaderDigest = PasswordDigest(opts.leaderPassword);
  const std::string operDigest = PasswordDigest(opts.operatorPassword);
  if (leaderDigest.size() != 32 || operDigest.size() != 32) return false;

  std::string group;
  Field(group, opts.unitName, 40);
  Field(group, "127.0.0.1", 15);
  Field(group, opts.group, 8);
  Field(group, opts.leaderName, 10);
  Field(group, leaderDigest, 32);
  Field(group, "", 8);
  Field(group, "", 8);
  Field(group, "", 8);
  Field(group, kStatusActive, 1);
  out.groups.push_back(group);

  std::string user;
  Field(user, opts.unitName, 40);
  Field(user, opts.group, 8);
  Field(user, opts.operatorCode, 8);
  Field(user, opts.operatorName, 10);
  Field(user, operDigest, 32);
  Field(user, "", 8);
  Field(user, "", 8);
  Field(user, "", 8);
  Field(user, kStatusActive, 1);
  out.users.push_back(user);

  // The operator may use every service; the attribute's third character '1' grants.
  std::string right;
  Field(right, opts.group, 8);
  Field(right, opts.operatorCode, 8);
  Field(right, kAllDomains, 16);
  Field(right, kAllNames, 16);
  Field(right, "**", 2);
  Field(right, "111", 3);
  Field(right, "0", 1);
  out.userRights.push_back(right);

  // The group may grant and its leader relay the bulletin and settlement file areas.
  for (const char* area : {"FTP_A_BULLET", "FTP_A_QS"}) {
    std::string g;
    Field(g, opts.group, 8);
    Field(g, kHalvik, 16);
    Field(g, area, 16);
    Field(g, "**", 2);
    Field(g, "0", 1);
    out.groupRights.push_back(g);
  }

  // File rights of the site's mailbox: everything for the group and the operator.
  for (auto* list : {&out.groupFileRights, &out.userFileRights}) {
    std::string f;
    Field(f, list == &out.groupFileRights ? opts.group : opts.operatorCode, 8);
    Field(f, opts.mailbox, 8);
    Field(f, "*", 50);
    Field(f, "1111", 4);
    list->push_back(f);
  }
  return true;
}

std::string CentralUserInfo(const Options& opts, const SiteTables& t) {
  std::string out;
  auto record = [&](const char* type) {
    std::string r;
    Field(r, opts.site, 8);
    Field(r, type, 2);
    r.resize(SVR_USER_INFO_LEN, ' ');
    return r;
  };
  auto put = [](std::string& r, std::size_t off, const std::string& rec, std::size_t from,
                std::size_t width) { r.replace(off, width, rec, from, width); };

  for (const std::string& g : t.groups) {  // "01": unit, IP, group, leader, digest, extras, flag
    std::string r = record("01");
    put(r, 10, g, 0, 40);
    put(r, 50, g, 40, 15);
    put(r, 73, g, 55, 8);
    put(r, 81, g, 63, 10);
    put(r, 91, g, 73, 32);
    put(r, 123, g, 105, 25);
    out += r;
  }
  for (const std::string& g : t.groupRights) {  // "02": group, domain, name, type, kind
    std::string r = record("02");
    put(r, 73, g, 0, 8);
    put(r, 148, g, 8, 34);
    put(r, 185, g, 42, 1);
    out += r;
  }
  for (const std::string& f : t.groupFileRights) {  // "03": group, mailbox, file type, ops
    std::string r = record("03");
    put(r, 73, f, 0, 8);
    put(r, 186, f, 8, 62);
    out += r;
  }
  for (const std::string& u : t.users) {  // "04": unit, group, operator, name, digest, extras, flag
    std::string r = record("04");
    put(r, 10, u, 0, 40);
    put(r, 73, u, 40, 8);
    put(r, 65, u, 48, 8);
    put(r, 81, u, 56, 10);
    put(r, 91, u, 66, 32);
    put(r, 123, u, 98, 25);
    out += r;
  }
  for (const std::string& u : t.userRights) {  // "05": group, operator, domain..kind
    std::string r = record("05");
    put(r, 73, u, 0, 8);
    put(r, 65, u, 8, 8);
    put(r, 148, u, 16, 38);
    out += r;
  }
  for (const std::string& f : t.userFileRights) {  // "06": operator, mailbox, file type, ops
    std::string r = record("06");
    put(r, 65, f, 0, 8);
    put(r, 186, f, 8, 62);
    out += r;
  }
  return out;
}

bool EncipherTable(const std::vector<std::string>& records, std::size_t recordLen,
                   const std::string& pin, std::string& out) {
  out.clear();
  const crypto::KeyBlock key = RecordKey(pin);
  std::vector<unsigned char> buf(recordLen);
  for (const std::string& rec : records) {
    if (rec.size() != recordLen) return false;
    int len = static_cast<int>(recordLen);
    if (crypto::ASIP_Encrypt(crypto::kAlgRecord, key, reinterpret_cast<const unsigned char*>(rec.data()),
                             static_cast<int>(recordLen), buf.data(), &len) != 1 ||
        len != static_cast<int>(recordLen))
      return false;
    out.append(reinterpret_cast<const char*>(buf.data()), recordLen);
  }
  return true;
}

bool DecipherTable(const std::string& file, std::size_t recordLen, const std::string& pin,
                   std::vector<std::string>& out) {
  out.clear();
  const crypto::KeyBlock key = RecordKey(pin);
  std::vector<unsigned char> buf(recordLen);
  for (std::size_t off = 0; off + recordLen <= file.size(); off += recordLen) {
    int len = static_cast<int>(recordLen);
    if (crypto::ASIP_Decrypt(crypto::kAlgRecord, key,
                             reinterpret_cast<const unsigned char*>(file.data() + off),
                             static_cast<int>(recordLen), buf.data(), &len) != 1 ||
        len != static_cast<int>(recordLen))
      return false;
    out.emplace_back(reinterpret_cast<const char*>(buf.data()), recordLen);
  }
  return true;
}

}  // namespace tevo::tools::init
