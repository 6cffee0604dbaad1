#include "tools/tevoinit/site_tables.h"

#include <cstring>

#include "gateway/security/pin_file.h"
#include "gateway/store/record_tables.h"
#include "platform/crypto/asip.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "protocol/central_records.h"
#include "protocol/comfmt.h"
#include "protocol/msg_head.h"
#include "tools/tevoinit/site_texts.h"

namespace tevo::tools::init {
namespace {

namespace store = gateway::store;
namespace fs = std::filesystem;
namespace fileutil = platform::fileutil;

constexpr char kAllDomains[] = "*ALL";
constexpr char kHalvik[] = "HALVIK";
constexpr char kStatusActive = '0';
constexpr char kRightKind = '0';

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
  protocol::SetField(group.UnitName, opts.unitName);
  protocol::SetField(group.IpAddress, "");
  protocol::SetField(group.GroupId, opts.group);
  protocol::SetField(group.LeaderName, opts.leaderName);
  protocol::SetField(group.Password, leaderDigest);
  group.StatusFlag = kStatusActive;
  out.groups.push_back(group);

  store::USER_TABLE user{};
  protocol::SetField(user.UnitName, opts.unitName);
  protocol::SetField(user.UserId, opts.group);
  protocol::SetField(user.OperatorId, opts.operatorCode);
  protocol::SetField(user.OperName, opts.operatorName);
  protocol::SetField(user.Password, operDigest);
  user.StatusFlag = kStatusActive;
  out.users.push_back(user);

  // The operator may use every service; the attribute's third character '1' grants.
  store::USERRIGHTTABLE right{};
  protocol::SetField(right.UserId, opts.group);
  protocol::SetField(right.OperatorId, opts.operatorCode);
  protocol::SetField(right.ServiceDomain, kAllDomains);
  protocol::SetField(right.ServiceName, std::string(16, '*'));
  protocol::SetField(right.ServiceType, "**");
  protocol::SetField(right.RightAttr, "111");
  right.RightKind = kRightKind;
  out.userRights.push_back(right);

  // The group may grant, and its leader relay, the bulletin and settlement file areas.
  for (const char* area : {"FTP_A_BULLET", "FTP_A_QS"}) {
    store::GROUPRIGHTTABLE g{};
    protocol::SetField(g.GroupId, opts.group);
    protocol::SetField(g.ServiceDomain, kHalvik);
    protocol::SetField(g.ServiceName, area);
    protocol::SetField(g.ServiceType, "**");
    g.RightKind = kRightKind;
    out.groupRights.push_back(g);
  }

  // Every file operation on the site's mailbox, for the group and for the operator.
  for (auto* list : {&out.groupFileRights, &out.userFileRights}) {
    store::FTP_RIGHT_TABLE f{};
    protocol::SetField(f.OwnerId, list == &out.groupFileRights ? opts.group : opts.operatorCode);
    protocol::SetField(f.MailBox, opts.mailbox);
    protocol::SetField(f.FileType, "*");
    protocol::SetField(f.FileOps, "1111");
    list->push_back(f);
  }
  return true;
}

std::string CentralUserInfo(const Options& opts, const SiteTables& t) {
  using protocol::SetField;
  std::string out;
  auto emit = [&](const char* type, auto fill) {
    protocol::SvrUserInfoRecord r{};
    SetField(r.SiteCode, opts.site);
    SetField(r.RecordType, type);
    r.StatusFlag = ' ';  // raw flags: blank where the type does not use them
    r.RightKind = ' ';
    fill(r);
    std::string wire(protocol::kSvrUserInfoLen, ' ');
    protocol::Convert(wire.data(), &r, protocol::comfmt_SvrUserInfoOut);
    out += wire;
  };
  // The fields a group and an operator record have in common.
  auto person = [](protocol::SvrUserInfoRecord& r, const auto& p) {
    SetField(r.UnitName, p.UnitName);
    SetField(r.Password, p.Password);
    SetField(r.Extra1, p.Extra1);
    SetField(r.Extra2, p.Extra2);
    SetField(r.Extra3, p.Extra3);
    r.StatusFlag = p.StatusFlag;
  };
  for (const auto& g : t.groups)
    emit("01", [&](protocol::SvrUserInfoRecord& r) {
      person(r, g);
      SetField(r.IpAddress, g.IpAddress);
      SetField(r.UserId, g.GroupId);
      SetField(r.OperName, g.LeaderName);
    });
  for (const auto& g : t.groupRights)
    emit("02", [&](protocol::SvrUserInfoRecord& r) {
      SetField(r.UserId, g.GroupId);
      SetField(r.ServiceDomain, g.ServiceDomain);
      SetField(r.ServiceName, g.ServiceName);
      SetField(r.ServiceType, g.ServiceType);
      r.RightKind = g.RightKind;
    });
  auto fileRight = [](protocol::SvrUserInfoRecord& r, const store::FTP_RIGHT_TABLE& f) {
    SetField(r.MailBox, f.MailBox);
    SetField(r.FileType, f.FileType);
    SetField(r.FileOps, f.FileOps);
  };
  for (const auto& f : t.groupFileRights)
    emit("03", [&](protocol::SvrUserInfoRecord& r) {
      SetField(r.UserId, f.OwnerId);
      fileRight(r, f);
    });
  for (const auto& u : t.users)
    emit("04", [&](protocol::SvrUserInfoRecord& r) {
      person(r, u);
      SetField(r.UserId, u.UserId);
      SetField(r.OperatorId, u.OperatorId);
      SetField(r.OperName, u.OperName);
    });
  for (const auto& u : t.userRights)
    emit("05", [&](protocol::SvrUserInfoRecord& r) {
      SetField(r.UserId, u.UserId);
      SetField(r.OperatorId, u.OperatorId);
      SetField(r.ServiceDomain, u.ServiceDomain);
      SetField(r.ServiceName, u.ServiceName);
      SetField(r.ServiceType, u.ServiceType);
      SetField(r.RightAttr, u.RightAttr);
      r.RightKind = u.RightKind;
    });
  for (const auto& f : t.userFileRights)
    emit("06", [&](protocol::SvrUserInfoRecord& r) {
      SetField(r.OperatorId, f.OwnerId);
      fileRight(r, f);
    });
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
