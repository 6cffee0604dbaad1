#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gateway/central/central_manager.h"
#include "gateway/central/maint_tasks.h"
#include "gateway/central/maint_texts.h"
#include "gateway/central/message_exchange.h"
#include "gateway/central/transid.h"
#include "platform/logsink.h"
#include "platform/path.h"
#include "protocol/ftp_records.h"
#include "protocol/maint_records.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {
namespace text = maint_text;
namespace fs = std::filesystem;
using platform::LogText;

namespace {

constexpr int kAddressBlock = 15360;
constexpr int kDataAt = protocol::kCentralHeadLen + protocol::MSGHEAD_LEN;

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

std::string ConfigPath(const std::string& gatePath, const std::string& name) {
  char path[768];
  std::snprintf(path, sizeof path, text::kConfigDir, gatePath.c_str(), name.c_str());
  return path;
}

std::string ReadValue(const MaintEnv& env, const char* name, const char* fallback, std::size_t cap) {
  std::string buf(cap + 1, '\0');
  if (!env.readValue || env.readValue(name, buf.data(), buf.size()) != 1 || buf[0] == '\0') return fallback;
  return std::string(buf.c_str());
}

// Flushes a finished file to disk before it is switched in.
bool SyncFile(std::FILE* f) { return std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0; }

// Puts the complete new file in place of target, keeping the current one as backup: the
// backup is made as a second name of the current file, then the new file is renamed over
// the target in one step, so the target always holds a whole version. When the old backup
// cannot be removed it stays (it then holds the version before last).
bool SwitchIn(const fs::path& fresh, const fs::path& target, const fs::path& backup, const std::string& name) {
  std::error_code ec;
  if (fs::exists(target, ec)) {
    const bool backupGone = !fs::exists(backup, ec) || fs::remove(backup, ec);
    if (!backupGone) {
      LogText(text::kDeleteFailed, name.c_str());
    } else if (::link(target.c_str(), backup.c_str()) != 0) {
      fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec);
    }
  }
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    LogText(text::kReplaceFailed, name.c_str());
    return false;
  }
  return true;
}

// The device report of mode 0 and its log lines.
void ReportDevice(GateTaskSession& s, const MaintEnv& env, MsgBuf& msg) {
  protocol::DeviceReport d;
  d.siteCode = env.siteCode;
  d.deviceName = env.deviceName;
  d.text1 = std::string_view(env.deviceInfo.serial, strnlen(env.deviceInfo.serial, sizeof env.deviceInfo.serial));
  d.text2 = std::string_view(env.deviceInfo.model, strnlen(env.deviceInfo.model, sizeof env.deviceInfo.model));
  d.text3 = std::string_view(env.deviceInfo.manufacturer,
                             strnlen(env.deviceInfo.manufacturer, sizeof env.deviceInfo.manufacturer));
  d.number = env.deviceInfo.freeSpace;
  std::string reply;
  if (DoTransDeviceInfo(s, protocol::MakeDeviceInfoRecord(d), reply, msg) < 1) {
    std::snprintf(msg, kConnectMsgLen, "%s", text::kDeviceUploadFailed);
    LogText(text::kLineCrLf, msg);
    return;
  }
  const std::string code = reply.substr(protocol::kDeviceInfoRecordLen, 4);
  if (code != "0000") {
    std::snprintf(msg, kConnectMsgLen, text::kDeviceUploadError, std::atoi(code.c_str()));
    LogText(text::kLineCrLf, msg);
  }
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

int FtpDownloadBlock(GateTaskSession& s, std::FILE* file, const std::string& remote, int offset,
                     const char* service) {
  std::string utf16;
  std::string why;
  if (!protocol::EncodeFtpName(remote, utf16, &why)) return -1;
  protocol::RequestHead head{};
  char msg[kConnectMsgLen] = {};
  if (s.logon == nullptr || BuildRequestHead(s.ssl, *s.logon, service, text::kDownloadBlockType, &head, msg) != 1)
    return -1;
  protocol::SetDataSize(head.DataSize, protocol::kFtpHeaderLen + static_cast<int>(utf16.size()));
  protocol::FtpHeader ftp;
  ftp.offset = offset;
  ftp.blockSize = kAddressBlock;
  std::vector<unsigned char> data(protocol::kHeadLen);
  protocol::PackRequestHead(head, data.data());
  std::vector<unsigned char> ftpData;
  if (!protocol::BuildFtpData(ftp, remote, "", {}, ftpData, &why)) return -1;
  data.insert(data.end(), ftpData.begin(), ftpData.end());
  ServerLink& link = *s.link;
  if (MakeCentralFrame(link.out, "40", data.data(), static_cast<int>(data.size())) != 1 ||
      SendToHalvik(s.ssl, link.out) != 1 || RecvReplyFromHalvik(s.ssl, link.in) != 1)
    return -1;
  const int size = link.in.GetSize();
  std::vector<unsigned char> reply(static_cast<std::size_t>(size > 0 ? size : 0));
  if (size < kDataAt || link.in.DiriToMemcpy(reply.data(), 0, size) != size) return -1;
  const protocol::ReplyHead rh = protocol::UnpackReplyHead(reply.data() + protocol::kCentralHeadLen + 2);
  if (std::strncmp(rh.RETCODE, "0000", 4) != 0) {
    LogText(text::kConfigBlockFailed, remote.c_str(), rh.Note);
    return -1;
  }
  protocol::FtpData parsed;
  if (!protocol::ParseFtpData(std::span<const unsigned char>(reply).subspan(kDataAt), parsed, &why)) return -1;
  const int len = parsed.head.blockSize;
  const std::size_t at = static_cast<std::size_t>(kDataAt) + parsed.dataOffset;
  if (len < 0 || at + static_cast<std::size_t>(len) > reply.size() || parsed.head.offset != offset) return -1;
  if (len > 0 && std::fwrite(reply.data() + at, 1, static_cast<std::size_t>(len), file) != static_cast<std::size_t>(len))
    return -1;
  return len;
}

int DownloadConfigFile(GateTaskSession& s, const std::string& local, const std::string& remote,
                       const char* service) {
  const fs::path target = platform::NativePath(local);
  const fs::path fresh = platform::NativePath(local + text::kNewSuffix);
  File file(std::fopen(fresh.c_str(), "wb"));
  if (!file) {
    LogText(text::kCannotOpenFile, local.c_str());
    return 0;
  }
  int offset = 0;
  int got = FtpDownloadBlock(s, file.get(), remote, offset, service);
  // The whole file or nothing: a failed block, also after the first, keeps the old file.
  while (got > 0) {
    offset += got;
    got = FtpDownloadBlock(s, file.get(), remote, offset, service);
  }
  std::error_code ec;
  if (got < 0 || offset == 0 || !SyncFile(file.get())) {
    file.reset();
    fs::remove(fresh, ec);
    return 0;
  }
  file.reset();
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    fs::remove(fresh, ec);
    return 0;
  }
  return 1;
}

int UpdateAddressFile(GateTaskSession& s, const MaintEnv& env) {
  const std::string name = ReadValue(env, text::kAddressFileValue, text::kAddressFileDefault, 256);
  const std::string remote = "Config\\" + name;
  if (!IsPlainFileName(name)) {
    LogText(text::kBadFileName, name.c_str());
    return 2;
  }
  const std::string local = ConfigPath(env.gatePath, name);
  const std::string stored = ReadValue(env, text::kGateConfigVersion, text::kNoVersion, 20);
  const char* central = s.logon != nullptr ? s.logon->ConfigVersion : "";
  std::error_code ec;
  if (fs::exists(platform::NativePath(local), ec) && std::strncmp(stored.c_str(), central, 10) == 0) return 3;
  const std::string userType = ReadValue(env, text::kUserTypeValue, "", 16);
  const char* service = !userType.empty() && userType[0] == '2' ? text::kSgBulletService : text::kBulletService;
  if (DownloadConfigFile(s, local, remote, service) != 1) {
    LogText(text::kAddressFileFailed, remote.c_str());
    return 2;
  }
  if (env.writeValue) env.writeValue(text::kGateConfigVersion, std::string(central, strnlen(central, 10)).c_str());
  return 3;
}

int ReplaceConfigFile(FastClient& c, const MaintEnv& env, const std::string& name, const std::string& localVersion,
                      const std::string& centralVersion) {
  const fs::path target = platform::NativePath(ConfigPath(env.gatePath, name));
  const fs::path backup = platform::NativePath(ConfigPath(env.gatePath, name + text::kOldSuffix));
  const fs::path fresh = platform::NativePath(ConfigPath(env.gatePath, name + text::kNewSuffix));
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  if (exists) {
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
      LogText(text::kReadOnly, name.c_str());
      return 0;
    }
    char local[11], central[11];
    std::snprintf(local, sizeof local, "%-10.10s", localVersion.c_str());
    std::snprintf(central, sizeof central, "%-10.10s", centralVersion.c_str());
    if (std::memcmp(local, central, 10) >= 0) return 0;
  }
  char remote[512];
  std::snprintf(remote, sizeof remote, text::kRemoteConfigDir, name.c_str());
  char msg[kConnectMsgLen] = {};
  const std::string freshWin = ConfigPath(env.gatePath, name + text::kNewSuffix);
  if (FastFtpDownload(msg, c, remote, freshWin) != 0) {
    fs::remove(fresh, ec);
    LogText(text::kDownloadFailed, name.c_str(), msg);
    return -1;
  }
  {
    const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  if (!SwitchIn(fresh, target, backup, name)) {
    fs::remove(fresh, ec);
    return -1;
  }
  return 1;
}

int UpdateConfigFiles(const MaintEnv& env, int mode) {
  FastClient c;
  std::memcpy(c.siteCode, env.siteCode, sizeof c.siteCode);
  std::memcpy(c.gatePassword, env.gatePassword, sizeof c.gatePassword);
  c.addrs = env.fastFtpAddrs;
  std::vector<FastVersionKey> keys{{"srvdirversion", ""}, {"addrversion", ""}, {"srvinfoversion", ""}};
  if (FasterFtpLogon(c, text::kProductId, keys) != 1) return -1;
  struct FileTask {
    const char* file;
    const char* value;
    int key;
    int mode;
  };
  static constexpr FileTask kFiles[] = {{"srvdir.conf", "SrvDirVersion", 0, 3},
                                        {"gateaddr.conf", "GateAddrVersion", 1, 4},
                                        {"serverinfo.conf", "SrvInfoVersion", 2, 5}};
  int r = 0;
  for (const FileTask& f : kFiles) {
    if (mode != 0 && mode != f.mode) continue;
    const std::string local = ReadValue(env, f.value, text::kNoVersion, 64);
    const std::string& central = keys[static_cast<std::size_t>(f.key)].value;
    r = ReplaceConfigFile(c, env, f.file, local, central);
    if (r > 0 && env.writeValue) env.writeValue(f.value, central.c_str());
  }
  c.sock.Close();
  return mode == 0 ? 1 : r;
}

LoginTasks MakeMaintenanceTasks(const MaintEnv& env) {
  LoginTasks tasks;
  tasks.onSession = [&env](GateTaskSession& s, int mode, bool mainServer, MsgBuf& msg) {
    if (mode == 0 && mainServer) ReportDevice(s, env, msg);
    int result = 0;
    if (mode == 0 || mode == 2) result = UpdateUserInfo(s, env);
    if ((mode == 0 || mode == 1) && mainServer) result = UpdateAddressFile(s, env);
    if (mode == 1 && !mainServer) result = 0;
    return result;
  };
  tasks.afterLogoff = [&env](int mode, bool mainServer, MsgBuf&) {
    if (!mainServer || !(mode == 0 || (mode >= 3 && mode <= 5))) return 0;
    return UpdateConfigFiles(env, mode);
  };
  return tasks;
}

}  // namespace tevo::gateway
