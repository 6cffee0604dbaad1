// Whole-file transfers: the resumable download that takes the final name only after the
// digests matched, and the upload checked by digest.
#include <sys/stat.h>

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/ftp_util.h"
#include "client/transfer/texts.h"
#include "platform/path.h"
#include "protocol/ftp_records.h"

namespace tevo::client {

namespace text = transfer::text;
namespace stext = session::text;
using session::Fail;
using session::Format;

namespace {

// Size of a local file, -1 when it is missing.
long long LocalSize(const std::string& file) {
  struct stat st {};
  if (::stat(platform::NativePathString(file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

std::string ProgressText(const char* format, long long done, long long total) {
  const double pct = total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
  return Format(format, static_cast<int>(done / 1024), static_cast<int>(total / 1024), pct);
}

// After a failed block: true when the transfer goes on (the user's cancel was not
// confirmed), false when it ends.
bool GoOnAfterFailure(ShareClass& s) {
  if (s.m_strResultCode != stext::kTimeOut) return false;
  return !s.Host().AskYesNo(s, text::kEndTransferAsk, "");
}

}  // namespace

int ShareClass::DownloadFile(const char* localFile, const char* remoteFile, int type) {
  if (!m_bLogin) return Fail(*this, stext::kFail, text::kNotLoggedIn);
  if (localFile == nullptr || remoteFile == nullptr || *localFile == '\0')
    return Fail(*this, stext::kFail, stext::kBadArgument);
  const std::string local(localFile);
  const std::string part = local + text::kPartSuffix;

  // The remote file's size from its listing.
  const ListHandle dir = DoDir(remoteFile, type);
  if (dir == 0) return 0;
  const std::string wanted = transfer::BaseName(remoteFile);
  long long target = -1;
  const int count = GetDirFileNums(dir);
  for (int i = 0; i < count; ++i) {
    tagDirFileInfo info{};
    if (GetDirFileInfo(dir, i, &info) > 0 && strcasecmp(info.FileName, wanted.c_str()) == 0 && info.Attr[0] != 'D') {
      target = static_cast<unsigned>(info.FileSize);
      break;
    }
  }
  if (target < 0) return Fail(*this, stext::kFail, text::kNoRemoteFile);

  // Resume from what an earlier try left, unless the user asks to start again.
  long long offset = LocalSize(part);
  if (offset > 0 && GetPublicRegistValue(text::kContinueValue) != 1 && Host().AskYesNo(*this, text::kOverwriteAsk, ""))
    offset = 0;
  if (offset < 0 || offset > target) offset = 0;

  if (m_bIsResize) SetDataSize();
  Host().ShowProgress(*this, ProgressText(text::kProgress, offset, target).c_str(), offset, target);
  for (;;) {
    const int got = FtpRecvFile(part.c_str(), remoteFile, static_cast<int>(offset), m_nRecvBlock, type);
    if (got < 0) {
      if (GoOnAfterFailure(*this)) continue;
      ShowMessage(nullptr, 0);
      return 0;
    }
    if (got == 0) break;
    offset += got;
    const std::string line = ProgressText(text::kProgress, offset, target);
    ShowMessage(line.c_str(), 1);
    Host().ShowProgress(*this, line.c_str(), offset, target);
  }
  ShowMessage(nullptr, 0);
  if (offset < target) return Fail(*this, stext::kFail, text::kNotDownloaded);
  if (FtpRecvMd5(part.c_str(), remoteFile, static_cast<int>(offset), 0, protocol::ftpop::kDownload.data(), type) < 0) {
    // A damaged copy is not kept: a later try starts from the beginning.
    std::error_code ec;
    std::filesystem::remove(platform::NativePath(part), ec);
    m_strResultCode = stext::kFail;
    return 0;
  }
  std::error_code ec;
  std::filesystem::rename(platform::NativePath(part), platform::NativePath(local), ec);
  if (ec) return Fail(*this, stext::kFail, Format(text::kRenameFailed, part.c_str()));
  m_strResultCode = stext::kOk;
  return 1;
}

int ShareClass::UploadFile(const char* localFile, const char* remoteFile, int type) {
  if (!m_bLogin) return Fail(*this, stext::kFail, text::kNotLoggedIn);
  if (localFile == nullptr || remoteFile == nullptr) return Fail(*this, stext::kFail, stext::kBadArgument);
  const long long size = LocalSize(localFile);
  if (size < 0 || size > 0x7fffffff) return Fail(*this, stext::kFail, Format(text::kCannotOpen, localFile));
  if (m_bIsResize) SetDataSize();
  // At least one block, so that an empty file is created on the other side too.
  long long offset = 0;
  for (;;) {
    const int sent = FtpSndFile(localFile, remoteFile, static_cast<int>(offset), m_nSendBlock, type);
    if (sent < 0) {
      if (GoOnAfterFailure(*this)) continue;  // the same block again
      ShowMessage(nullptr, 0);
      return 0;
    }
    if (sent == 0 && offset < size) return Fail(*this, stext::kFail, text::kReadFailed);
    offset += sent;
    const std::string line = ProgressText(text::kUploadProgress, offset, size);
    ShowMessage(line.c_str(), 1);
    Host().ShowProgress(*this, line.c_str(), offset, size);
    if (offset >= size) break;
  }
  ShowMessage(nullptr, 0);
  if (FtpRecvMd5(localFile, remoteFile, static_cast<int>(size), 0, protocol::ftpop::kUpload.data(), type) < 0) {
    m_strResultCode = stext::kFail;
    return 0;
  }
  m_strResultCode = stext::kOk;
  return 1;
}

}  // namespace tevo::client
