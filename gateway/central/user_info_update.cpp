#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gateway/central/central_manager.h"
#include "gateway/central/maint_tasks.h"
#include "gateway/central/maint_texts.h"
#include "gateway/store/file_replace.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/maint_records.h"

namespace tevo::gateway {
namespace text = maint_text;
namespace su = protocol::svruser;
using platform::LogText;

namespace {

std::string VersionFile(const std::string& gatePath) {
  char path[512];
  std::snprintf(path, sizeof path, text::kUserInfoVersionFile, gatePath.c_str());
  return path;
}

// Copies a field of the record as it came into a NUL-terminated text field.
template <std::size_t N>
void Take(char (&out)[N], std::string_view rec, protocol::WireField f) {
  const std::string_view v = protocol::FieldOf(rec, f);
  std::memset(out, 0, N);
  std::memcpy(out, v.data(), v.size() < N - 1 ? v.size() : N - 1);
}
char Flag(std::string_view rec, protocol::WireField f) { return protocol::FieldOf(rec, f)[0]; }

// The fields a group and an operator record have alike (GROUPTABLE, USER_TABLE).
template <typename Member>
void TakeMember(Member& m, std::string_view rec) {
  Take(m.UnitName, rec, su::kUnitName);
  Take(m.Password, rec, su::kPassword);
  Take(m.Extra1, rec, su::kExtra1);
  Take(m.Extra2, rec, su::kExtra2);
  Take(m.Extra3, rec, su::kExtra3);
  m.StatusFlag = Flag(rec, su::kStatusFlag);
}

// The service a group right and an operator right name (GROUPRIGHTTABLE, USERRIGHTTABLE).
template <typename Right>
void TakeService(Right& r, std::string_view rec) {
  Take(r.ServiceDomain, rec, su::kServiceDomain);
  Take(r.ServiceName, rec, su::kServiceName);
  Take(r.ServiceType, rec, su::kServiceType);
  r.RightKind = Flag(rec, su::kRightKind);
}

}  // namespace

int CompareUserInfoVersion(const std::string& gatePath, const std::string& version) {
  if (version == text::kNoCentralVersion) return 1;
  std::string stored;
  const std::filesystem::path file = platform::NativePath(VersionFile(gatePath));
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return -1;
  if (!store::ReadWholeFile(file, &stored) || stored.size() < protocol::kUserInfoVersionLen) return -2;
  const int c = std::memcmp(version.data(), stored.data(), protocol::kUserInfoVersionLen);
  return c > 0 ? -3 : 0;
}

int SaveUserInfoVersion(const std::string& gatePath, const std::string& version) {
  std::string error;
  return store::ReplaceFile(platform::NativePath(VersionFile(gatePath)),
                            std::string_view(version).substr(0, protocol::kUserInfoVersionLen), &error)
             ? 1
             : 0;
}

int StoreUserInfo(const std::vector<std::string>& records, const MaintEnv& env) {
  store::UserTable users;
  store::UserRightTable userRights;
  store::GroupTable groups;
  store::GroupRightTable groupRights;
  store::FileRightTable userFiles;
  store::FileRightTable groupFiles;
  for (const std::string& rec : records) {
    if (rec.size() != static_cast<std::size_t>(protocol::kSvrUserInfoRecordLen)) continue;
    const std::string_view type = protocol::FieldOf(rec, su::kRecordType);
    if (type == "01") {
      store::GROUPTABLE g{};
      TakeMember(g, rec);
      Take(g.IpAddress, rec, su::kIpAddress);
      Take(g.GroupId, rec, su::kUserId);
      Take(g.LeaderName, rec, su::kOperName);
      groups.AddTail(g);
    } else if (type == "02") {
      store::GROUPRIGHTTABLE r{};
      TakeService(r, rec);
      Take(r.GroupId, rec, su::kUserId);
      groupRights.AddTail(r);
    } else if (type == "03" || type == "06") {
      store::FTP_RIGHT_TABLE f{};
      Take(f.OwnerId, rec, type == "03" ? su::kUserId : su::kOperatorId);
      Take(f.MailBox, rec, su::kMailBox);
      Take(f.FileType, rec, su::kFileType);
      Take(f.FileOps, rec, su::kFileOps);
      (type == "03" ? groupFiles : userFiles).AddTail(f);
    } else if (type == "04") {
      store::USER_TABLE u{};
      TakeMember(u, rec);
      Take(u.UserId, rec, su::kUserId);
      Take(u.OperatorId, rec, su::kOperatorId);
      Take(u.OperName, rec, su::kOperName);
      users.AddTail(u);
    } else if (type == "05") {
      store::USERRIGHTTABLE r{};
      TakeService(r, rec);
      Take(r.UserId, rec, su::kUserId);
      Take(r.OperatorId, rec, su::kOperatorId);
      Take(r.RightAttr, rec, su::kRightAttr);
      userRights.AddTail(r);
    }
  }
  // Every table is saved; one that could not be written keeps its old file and makes the
  // whole store fail, so the stored version stays and the next update tries again.
  const auto save = [&](const std::string& pin) {
    bool ok = store::SaveUserTable(users, pin, env.tableFiles) >= 0;
    ok = store::SaveUserRightTable(userRights, pin, env.tableFiles) >= 0 && ok;
    ok = store::SaveGroupTable(groups, pin, env.tableFiles) >= 0 && ok;
    ok = store::SaveGroupRightTable(groupRights, pin, env.tableFiles) >= 0 && ok;
    ok = store::SaveUserFtpRightTable(userFiles, pin, env.tableFiles) >= 0 && ok;
    ok = store::SaveGroupFtpRightTable(groupFiles, pin, env.tableFiles) >= 0 && ok;
    return ok;
  };
  const bool ok = env.withPin ? env.withPin(save) : false;
  return ok ? static_cast<int>(records.size()) : -1;
}

int UpdateUserInfo(GateTaskSession& s, const MaintEnv& env) {
  char msg[kConnectMsgLen] = {};
  std::string reply;
  if (DoQueryUserInfoVersionFromSvr(s, env.siteCode, reply, msg) < 1) {
    LogText(text::kQueryVersionLog, msg);
    return 1;
  }
  const std::string version = reply.substr(8, protocol::kUserInfoVersionLen);
  if (CompareUserInfoVersion(env.gatePath, version) >= 0) return 1;
  std::vector<std::string> records;
  if (DoQueryUserInfoFromSvr(s, env.siteCode, records, msg) < 0) {
    LogText(text::kQueryUsersLog, msg);
    return 1;
  }
  if (StoreUserInfo(records, env) >= 0) SaveUserInfoVersion(env.gatePath, version);
  return 1;
}

}  // namespace tevo::gateway
