/*
 * Builds the first accounts and rights of a site as in-memory records, then turns them into two
 * byte forms. BuildSiteTables fills a SiteTables from the options, and both later steps read that
 * structure, so the gateway's files and the central list describe the same users. CentralUserInfo
 * lays the packed records out as fixed-width rows, while MakeTableFiles hands them to the store's
 * savers and reads the written files back. BuildSiteTables has to succeed first: it resets its
 * output and leaves it empty when a password digest fails.
 */
#include "tools/tevoinit/site_tables.h"

#include <cstring>

#include "gateway/security/pin_file.h"
#include "gateway/store/record_tables.h"
#include "platform/crypto/asip.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "protocol/comfmt.h"
#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

namespace store = gateway::store;
namespace fs = std::filesystem;
namespace fileutil = platform::fileutil;

// Copies text into a NUL-terminated field of N bytes, cut to N - 1.
template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
  // Clearing the field first supplies the NUL and leaves no old bytes behind the text. A field of
  // 9 bytes holds at most 8 characters, and longer text is cut without an error.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

constexpr char kAllDomains[] = "*ALL";
constexpr char kHalvik[] = "HALVIK";
constexpr char kStatusActive = '0';
constexpr char kRightKind = '0';

// A record in its wire (and on-disk) form.
template <typename T, typename Table>
std::string Pack(const T& record, const Table& table, std::size_t len) {
  std::string out(len, ' ');
  protocol::Convert(out.data(), &record, table.fields);
  return out;
}

}  // namespace

std::string PasswordDigest(const std::string& password) {
  std::string p = gateway::security::MakeRunningPin(password);  // cut to 8, space-padded
  unsigned char md[crypto::kHash1Len];
  // Goes in as the size of md and comes back as the digest's length, which is checked below
  // together with the result.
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

  store::GROUPTABLE group{};
  Set(group.UnitName, opts.unitName);
  Set(group.IpAddress, "");
  Set(group.GroupId, opts.group);
  Set(group.LeaderName, opts.leaderName);
  Set(group.Password, leaderDigest);
  group.StatusFlag = kStatusActive;
  out.groups.push_back(group);

  store::USER_TABLE user{};
  Set(user.UnitName, opts.unitName);
  // UserId carries the group and OperatorId the operator within it; the operator's right below
  // repeats the same pair.
  Set(user.UserId, opts.group);
  Set(user.OperatorId, opts.operatorCode);
  Set(user.OperName, opts.operatorName);
  Set(user.Password, operDigest);
  user.StatusFlag = kStatusActive;
  out.users.push_back(user);

  // The operator may use every service; the attribute's third character '1' grants.
  store::USERRIGHTTABLE right{};
  Set(right.UserId, opts.group);
  Set(right.OperatorId, opts.operatorCode);
  Set(right.ServiceDomain, kAllDomains);
  Set(right.ServiceName, std::string(16, '*'));
  Set(right.ServiceType, "**");
  Set(right.RightAttr, "111");
  right.RightKind = kRightKind;
  out.userRights.push_back(right);

  // The group may grant, and its leader relay, the bulletin and settlement file areas.
  for (const char* area : {"FTP_A_BULLET", "FTP_A_QS"}) {
    store::GROUPRIGHTTABLE g{};
    Set(g.GroupId, opts.group);
    Set(g.ServiceDomain, kHalvik);
    Set(g.ServiceName, area);
    Set(g.ServiceType, "**");
    g.RightKind = kRightKind;
    out.groupRights.push_back(g);
  }

  // Every file operation on the site's mailbox, for the group and for the operator.
  for (auto* list : {&out.groupFileRights, &out.userFileRights}) {
    store::FTP_RIGHT_TABLE f{};
    // Both lists share one record type; the address of the list being filled decides whether
    // OwnerId is the group or the operator.
    Set(f.OwnerId, list == &out.groupFileRights ? opts.group : opts.operatorCode);
    Set(f.MailBox, opts.mailbox);
    Set(f.FileType, "*");
    Set(f.FileOps, "1111");
    list->push_back(f);
  }
  return true;
}

std::string CentralUserInfo(const Options& opts, const SiteTables& t) {
  std::string out;
  auto record = [&](const char* type) {
    // Each row starts with the site cut or padded to 8 characters, then the type at offset 8, then
    // spaces up to 288. Columns that a type does not set stay blank.
    std::string r = opts.site.substr(0, 8);
    r.resize(8, ' ');
    r += type;
    r.resize(SVR_USER_INFO_LEN, ' ');
    return r;
  };
  // Overwrites width bytes of r at off. The packed record must hold all the bytes asked for: a
  // shorter source would make replace shrink the row and shift the rows after it.
  auto put = [](std::string& r, std::size_t off, const std::string& rec, std::size_t from,
                std::size_t width) { r.replace(off, width, rec, from, width); };

  // The packed offsets are running sums of the widths: 40 unit, 15 IP, 8 group, 10 name, 32 digest
  // and 25 for the rest, 130 in all. Columns 65 to 72 stay blank because they hold the operator,
  // which a group row does not have.
  for (const auto& gr : t.groups) {  // "01": unit, IP, group, leader, digest, extras, flag
    const std::string g = Pack(gr, protocol::comfmt_GroupOut, store::GROUPTABLE_LEN);
    std::string r = record("01");
    put(r, 10, g, 0, 40);
    put(r, 50, g, 40, 15);
    put(r, 73, g, 55, 8);
    put(r, 81, g, 63, 10);
    put(r, 91, g, 73, 32);
    put(r, 123, g, 105, 25);
    out += r;
  }
  for (const auto& gr : t.groupRights) {  // "02": group, domain, name, type, kind
    const std::string g = Pack(gr, protocol::comfmt_GroupRightOut, store::GROUPRIGHTTABLE_LEN);
    std::string r = record("02");
    put(r, 73, g, 0, 8);
    // These 34 bytes end at column 181 and the kind goes to 185. The gap at 182 to 184 is where an
    // operator's right, type "05", has its three attribute characters.
    put(r, 148, g, 8, 34);
    put(r, 185, g, 42, 1);
    out += r;
  }
  for (const auto& fr : t.groupFileRights) {  // "03": group, mailbox, file type, ops
    const std::string f = Pack(fr, protocol::comfmt_FileRightOut, store::FTP_RIGHT_TABLE_LEN);
    std::string r = record("03");
    put(r, 73, f, 0, 8);
    put(r, 186, f, 8, 62);
    out += r;
  }
  for (const auto& ur : t.users) {  // "04": unit, group, operator, name, digest, extras, flag
    const std::string u = Pack(ur, protocol::comfmt_OperInfoOut, store::USER_TABLE_LEN);
    std::string r = record("04");
    put(r, 10, u, 0, 40);
    // The packed record has the group before the operator, but the row has the operator at 65 and
    // the group at 73, so the two are moved separately.
    put(r, 73, u, 40, 8);
    put(r, 65, u, 48, 8);
    put(r, 81, u, 56, 10);
    put(r, 91, u, 66, 32);
    put(r, 123, u, 98, 25);
    out += r;
  }
  for (const auto& ur : t.userRights) {  // "05": group, operator, domain, name, type, attr, kind
    const std::string u = Pack(ur, protocol::comfmt_UserRightOut, store::USERRIGHTTABLE_LEN);
    std::string r = record("05");
    put(r, 73, u, 0, 8);
    put(r, 65, u, 8, 8);
    // Domain, name and type (34), attribute (3) and kind (1) already lie side by side, so one copy
    // of 38 bytes fills columns 148 to 185.
    put(r, 148, u, 16, 38);
    out += r;
  }
  for (const auto& fr : t.userFileRights) {  // "06": operator, mailbox, file type, ops
    const std::string f = Pack(fr, protocol::comfmt_FileRightOut, store::FTP_RIGHT_TABLE_LEN);
    std::string r = record("06");
    put(r, 65, f, 0, 8);
    put(r, 186, f, 8, 62);
    out += r;
  }
  return out;
}

bool MakeTableFiles(const SiteTables& tables, const std::string& pin, const fs::path& staging,
                    std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
  out.clear();
  std::error_code ec;
  fs::create_directories(staging / "Data", ec);
  if (ec) {
    error = "cannot create " + (staging / "Data").string() + ": " + ec.message();
    return false;
  }
  // The backslash makes this a prefix for names such as "Data\UserTable.dat"; NativePath maps the
  // joined path before the file is read.
  const std::string gatePath = staging.string() + "\\";
  store::TableSerial serial(gatePath + "Serial.dat");
  // This keeps the address of serial, so serial has to live until the last saver has returned.
  store::TableFiles files{gatePath, &serial, nullptr};
  const std::string runningPin = gateway::security::MakeRunningPin(pin);

  // The lists hold their records head first and the savers write from the head, so
  // adding at the tail writes the records in the order given.
  store::TableSet set;
  for (const auto& r : tables.users) set.users.AddTail(r);
  for (const auto& r : tables.userRights) set.userRights.AddTail(r);
  for (const auto& r : tables.groups) set.groups.AddTail(r);
  for (const auto& r : tables.groupRights) set.groupRights.AddTail(r);
  for (const auto& r : tables.userFileRights) set.userFileRights.AddTail(r);
  for (const auto& r : tables.groupFileRights) set.groupFileRights.AddTail(r);

  // The savers run while this array is initialised, in the order written, so all six have been
  // called before the loop looks at a result.
  struct Save {
    const char* file;
    int wanted;
    int result;
  } saves[] = {
      {kUserTable, set.users.Count(), store::SaveUserTable(set.users, runningPin, files)},
      {kUserRightTable, set.userRights.Count(), store::SaveUserRightTable(set.userRights, runningPin, files)},
      {kGroupTable, set.groups.Count(), store::SaveGroupTable(set.groups, runningPin, files)},
      {kGroupRight, set.groupRights.Count(), store::SaveGroupRightTable(set.groupRights, runningPin, files)},
      {kUserFtpRightTable, set.userFileRights.Count(),
       store::SaveUserFtpRightTable(set.userFileRights, runningPin, files)},
      {kGroupFtpRight, set.groupFileRights.Count(),
       store::SaveGroupFtpRightTable(set.groupFileRights, runningPin, files)},
  };
  for (const Save& s : saves) {
    std::string bytes;
    // A saver's result has to equal the number of records in its list: with two group rights,
    // anything but 2 is a failure. On failure out may already hold the tables that passed.
    if (s.result != s.wanted ||
        fileutil::ReadWholeFile(platform::NativePath(gatePath + s.file), bytes) !=
            fileutil::ReadResult::Ok) {
      error = std::string("cannot write the table ") + s.file;
      return false;
    }
    out.emplace_back(s.file, std::move(bytes));
  }
  return true;
}

}  // namespace tevo::tools::init
