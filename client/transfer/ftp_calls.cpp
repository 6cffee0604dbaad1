// The exported transfer calls: one block up or down, the digest check, delete, rename
// and the directory listing with its accessors.
#include <cstring>
#include <string>
#include <vector>

#include "client/requests/request_core.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/ftp_util.h"
#include "client/transfer/texts.h"
#include "protocol/ftp_records.h"

namespace tevo::client {

namespace text = transfer::text;
namespace stext = session::text;
using session::Fail;
using session::Format;

namespace {

bool LoggedIn(ShareClass& s) {
  if (s.m_bLogin) return true;
  Fail(s, stext::kFail, text::kNotLoggedIn);
  return false;
}

// The entries of the current listing reply; false (texts set) for a foreign handle or a
// listing that claims more than it carries.
bool ListingEntries(ShareClass& s, ListHandle handle, std::vector<protocol::FtpDirEntry>& out) {
  if (!requests::HandleValid(s, handle, requests::kDirList)) {
    s.m_strErrMsg = stext::kBadHandle;
    return false;
  }
  transfer::FtpReplyView view;
  if (!transfer::CurrentFtpReply(s, view)) return false;
  std::string error;
  if (!protocol::ParseDirEntries({view.data, static_cast<std::size_t>(view.length)}, out, &error)) {
    s.m_strErrMsg = text::kReplyTooLong;
    return false;
  }
  return true;
}

}  // namespace

int ShareClass::FtpSndFile(const char* localFile, const char* remoteFile, int offset, int blockLength, int type) {
  if (!LoggedIn(*this)) return -1;
  tagFtpRequest req{0, 0, 0, offset, blockLength};
  tagFtpReply reply{};
  if (DoFtpRequest1(false, protocol::ftpop::kUpload.data(), localFile, remoteFile, &req, &reply, type) != 1) return -1;
  return reply.BlockSize;
}

int ShareClass::FtpRecvFile(const char* localFile, const char* remoteFile, int offset, int blockLength, int type) {
  if (!LoggedIn(*this)) return -1;
  tagFtpRequest req{0, 0, 0, offset, blockLength};
  tagFtpReply reply{};
  if (DoFtpRequest1(false, protocol::ftpop::kDownload.data(), remoteFile, localFile, &req, &reply, type) != 1)
    return -1;
  return reply.BlockSize;
}

int ShareClass::FtpRecvMd5(const char* localFile, const char* remoteFile, int length, int /*ignored*/,
                           const char* direction, int type) {
  if (!LoggedIn(*this)) return -1;
  unsigned char local[16];
  if (localFile == nullptr || !transfer::Md5File(localFile, local)) return -1;
  const bool upload = direction != nullptr && std::strcmp(direction, protocol::ftpop::kUpload.data()) == 0;
  tagFtpRequest req{0, 0, length, length, protocol::kFtpDigestBlock};
  tagFtpReply reply{};
  const char* code = upload ? protocol::ftpop::kUpload.data() : protocol::ftpop::kDownload.data();
  const int sent = upload ? DoFtpRequest1(true, code, nullptr, remoteFile, &req, &reply, type)
                          : DoFtpRequest1(true, code, remoteFile, nullptr, &req, &reply, type);
  if (sent != 1) return -1;
  transfer::FtpReplyView view;
  if (!transfer::CurrentFtpReply(*this, view)) return -1;
  // All 16 digest bytes are compared; a reply that carries fewer does not match.
  if (view.length < 16 || std::memcmp(view.data, local, 16) != 0) {
    m_strErrMsg = upload ? Format(text::kUploadDigestBad, remoteFile == nullptr ? "" : remoteFile)
                         : Format(text::kDownloadDigestBad, localFile);
    return -1;
  }
  return reply.BlockSize;
}

int ShareClass::FtpDelFile(const char* remoteFile, int type) {
  if (!LoggedIn(*this)) return 0;
  tagFtpRequest req{};
  tagFtpReply reply{};
  return DoFtpRequest(protocol::ftpop::kDelete.data(), remoteFile, nullptr, &req, &reply, type) == 1 ? 1 : 0;
}

int ShareClass::FtpRenFile(const char* oldName, const char* newName, int type) {
  if (!LoggedIn(*this)) return 0;
  tagFtpRequest req{};
  tagFtpReply reply{};
  return DoFtpRequest(protocol::ftpop::kRename.data(), oldName, newName, &req, &reply, type) == 1 ? 1 : 0;
}

ListHandle ShareClass::DoDir(const char* directory, int type) {
  if (!LoggedIn(*this)) return 0;
  tagFtpRequest req{};
  tagFtpReply reply{};
  if (DoFtpRequest(protocol::ftpop::kList.data(), directory, nullptr, &req, &reply, type) != 1) {
    ShowMessage(nullptr, 0);
    return 0;
  }
  const ListHandle handle = requests::MakeHandle(*this, requests::kDirList);
  std::vector<protocol::FtpDirEntry> entries;
  if (!ListingEntries(*this, handle, entries)) {
    SetCurrentList(requests::kNoList);
    m_strResultCode = stext::kFail;
    ShowMessage(nullptr, 0);
    return 0;
  }
  return handle;
}

int ShareClass::GetDirFileNums(ListHandle handle) {
  if (!LoggedIn(*this)) return -1;
  std::vector<protocol::FtpDirEntry> entries;
  if (!ListingEntries(*this, handle, entries)) return -1;
  return static_cast<int>(entries.size());
}

int ShareClass::GetDirFileInfo(ListHandle handle, int index, tagDirFileInfo* out) {
  if (!LoggedIn(*this)) return -1;
  if (index < 0) {
    m_strErrMsg = text::kBadIndex;
    return -1;
  }
  std::vector<protocol::FtpDirEntry> entries;
  if (out == nullptr || !ListingEntries(*this, handle, entries)) return -1;
  if (index >= static_cast<int>(entries.size())) {
    m_strErrMsg = text::kBadIndex;
    return -1;
  }
  const protocol::FtpDirEntry& e = entries[static_cast<std::size_t>(index)];
  *out = tagDirFileInfo{};
  std::strncpy(out->FileName, e.name.c_str(), sizeof out->FileName - 1);
  std::memcpy(out->Attr, e.attributes.data(), 3);
  out->FileSize = static_cast<std::int32_t>(e.size);
  std::memcpy(out->FileDate, e.date.data(), 8);
  std::memcpy(out->FileTime, e.time.data(), 8);
  return index + 1;
}

}  // namespace tevo::client
