// One transfer request: the message head with a transaction id from the session's list,
// the transfer header and names, the block of an upload, and the reply with its checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/requests/request_core.h"
#include "client/session/session_util.h"
#include "client/session/texts.h"
#include "client/transfer/ftp_util.h"
#include "client/transfer/texts.h"
#include "platform/fileutil.h"
#include "platform/path.h"
#include "protocol/ftp_records.h"
#include "protocol/link_records.h"
#include "protocol/msg_head.h"

namespace tevo::client {

namespace text = transfer::text;
namespace stext = session::text;
using platform::fileutil::UniqueFd;
using session::Fail;
using session::Format;

static_assert(sizeof(tagFtpRequest) == sizeof(protocol::tagFtpRequest));

int ShareClass::BuildFtpAppRequest(const char* service, const char* code, tagHalvikApplicationRequest* out) {
  if (out == nullptr) return Fail(*this, stext::kFail, stext::kBadArgument);
  char id[17] = {};
  char security = m_TransIdList.GetSecurityType();
  int got = m_TransIdList.GetNextTransId(stext::kHalvik, service, code, id);
  if (got == kTransIdEmpty) {
    if (GetTransIds(m_TransIdList.BatchRequestSize(), service, code) != 1) return 0;
    got = m_TransIdList.GetNextTransId(stext::kHalvik, service, code, id);
    security = m_TransIdList.GetSecurityType();
  }
  if (got != kTransIdOk) {
    // Ids of another key or a broken list: one id of its own.
    tagClientTransIdReply single{};
    if (GetTransId(&single, code, service, stext::kHalvik) != 1) return 0;
    std::memcpy(id, single.TransId, 16);
    security = single.SecurityType;
  }
  protocol::RequestHead head{};
  protocol::SetField(head.TransId, std::string_view(id, 16));
  protocol::SetField(head.ClientTransId, stext::kClientTransId);
  protocol::SetField(head.ServiceDomain, stext::kHalvik);
  protocol::SetField(head.ServiceName, service);
  protocol::SetField(head.ServiceType, code);
  protocol::SetField(head.UserId, m_strUserId);
  protocol::SetField(head.OperatorId, m_strLoginName);
  protocol::SetDataSize(head.DataSize, 0);
  head.SigFlag = security;
  static_assert(sizeof head == sizeof *out);
  std::memcpy(out, &head, sizeof head);
  return 1;
}

int ShareClass::DoFtpRequest(const char* code, const char* name1, const char* name2, tagFtpRequest* request,
                             tagFtpReply* reply, int type) {
  return transfer::FtpExchange(*this, false, false, code, name1, name2, request, reply, type);
}

int ShareClass::DoFtpRequest1(bool digest, const char* code, const char* name1, const char* name2,
                              tagFtpRequest* request, tagFtpReply* reply, int type) {
  return transfer::FtpExchange(*this, digest, true, code, name1, name2, request, reply, type);
}

int ShareClass::GetFtpReply(tagFtpReply* reply) {
  if (reply == nullptr) return Fail(*this, stext::kFail, stext::kBadArgument);
  transfer::FtpReplyView view;
  if (!transfer::CurrentFtpReply(*this, view)) return 0;
  *reply = view.head;
  return 1;
}

namespace transfer {

namespace {

bool Encode(ShareClass& s, const char* name, std::string& wire) {
  std::string error;
  if (name == nullptr || *name == '\0') {
    wire.clear();
    return true;
  }
  if (!protocol::EncodeFtpName(name, wire, &error)) {
    Fail(s, stext::kFail, text::kUnicodeFailed);
    return false;
  }
  return true;
}

// The upload block of request (cut to what the file holds after the offset).
bool ReadUploadBlock(ShareClass& s, const char* localFile, tagFtpRequest& req, std::vector<unsigned char>& block) {
  UniqueFd fd(::open(platform::NativePathString(localFile).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(s, stext::kFail, Format(text::kCannotOpen, localFile));
    return false;
  }
  if (st.st_size > 0x7fffffff) {
    Fail(s, stext::kFail, Format(text::kCannotOpen, localFile));
    return false;
  }
  const auto size = static_cast<std::int32_t>(st.st_size);
  req.FileSize = size;
  if (req.Offset < 0 || req.Offset > size) {
    Fail(s, stext::kFail, text::kBadOffset);
    return false;
  }
  if (req.BlockSize < 0) req.BlockSize = 0;
  if (req.BlockSize > size - req.Offset) req.BlockSize = size - req.Offset;
  block.resize(static_cast<std::size_t>(req.BlockSize));
  std::size_t got = 0;
  while (got < block.size()) {
    const ssize_t n = ::pread(fd.get(), block.data() + got, block.size() - got, req.Offset + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != block.size()) {
    Fail(s, stext::kFail, text::kReadFailed);
    return false;
  }
  return true;
}

}  // namespace

bool CurrentFtpReply(ShareClass& s, FtpReplyView& out) {
  const requests::ReplyData data = requests::CurrentReplyData(s);
  if (data.bytes == nullptr || data.declared < 0 || data.length < data.declared) {
    Fail(s, stext::kFail, text::kReplyTooLong);
    return false;
  }
  protocol::FtpData parsed;
  std::string error;
  if (!protocol::ParseFtpData({data.bytes, static_cast<std::size_t>(data.length)}, parsed, &error)) {
    Fail(s, stext::kFail, text::kReplyTooLong);
    return false;
  }
  out.head.NameLen1 = parsed.head.nameLen1;
  out.head.NameLen2 = parsed.head.nameLen2;
  out.head.FileSize = parsed.head.fileSize;
  out.head.Offset = parsed.head.offset;
  out.head.BlockSize = parsed.head.blockSize;
  out.data = data.bytes + parsed.dataOffset;
  out.length = data.length - static_cast<int>(parsed.dataOffset);
  return true;
}

int FtpExchange(ShareClass& s, bool digest, bool timed, const char* code, const char* name1, const char* name2,
                tagFtpRequest* request, tagFtpReply* reply, int type) {
  if (!s.m_bLogin) return Fail(s, stext::kFail, text::kNotLoggedIn);
  if (code == nullptr || request == nullptr || reply == nullptr) return Fail(s, stext::kFail, stext::kBadArgument);
  const std::string fn(code);
  for (;;) {
    tagFtpRequest req = *request;
    std::string wire1, wire2;
    // The names that travel: the local file of an upload (first) and of a download
    // (second) stay here.
    const bool upload = fn == protocol::ftpop::kUpload;
    const bool download = fn == protocol::ftpop::kDownload;
    const char* sent1 = upload ? nullptr : name1;
    const char* sent2 = download || fn == protocol::ftpop::kList || fn == protocol::ftpop::kDelete ? nullptr : name2;
    if (fn != protocol::ftpop::kList && fn != protocol::ftpop::kDelete && fn != protocol::ftpop::kRename && !upload &&
        !download)
      return Fail(s, stext::kFail, text::kBadFtpType);
    for (const char* remote : {sent1, sent2}) {
      if (remote != nullptr && *remote != '\0' && !IsSafeRemoteName(remote))
        return Fail(s, stext::kFail, Format(text::kUnsafeName, remote));
    }
    if (!Encode(s, sent1, wire1) || !Encode(s, sent2, wire2)) return 0;
    std::vector<unsigned char> block;
    if (fn == protocol::ftpop::kList || fn == protocol::ftpop::kDelete) {
      req.FileSize = req.Offset = req.BlockSize = 0;
    } else if (fn == protocol::ftpop::kRename) {
      req.FileSize = req.Offset = req.BlockSize = 0;
    } else if (upload && !digest) {
      if (!ReadUploadBlock(s, name1, req, block)) return 0;
    }
    const std::string_view service = protocol::FtpServiceName(type);
    if (service.empty()) return Fail(s, stext::kFail, text::kBadArea);
    protocol::FtpHeader head{static_cast<std::uint8_t>(wire1.size()), static_cast<std::uint8_t>(wire2.size()),
                             req.FileSize, req.Offset, req.BlockSize};
    const std::size_t dataLen = protocol::kFtpHeaderLen + wire1.size() + wire2.size() + block.size();
    const std::string serviceText(service);
    tagHalvikApplicationRequest app{};
    if (s.BuildFtpAppRequest(serviceText.c_str(), code, &app) != 1) {
      s.m_strErrMsg = text::kNoTransId;
      return 0;
    }
    protocol::RequestHead wireHead{};
    std::memcpy(&wireHead, &app, sizeof app);
    protocol::SetDataSize(wireHead.DataSize, static_cast<int>(dataLen));
    unsigned char* payload = session::StartPacket(s, protocol::MSGHEAD_LEN + static_cast<int>(dataLen));
    if (payload == nullptr) return Fail(s, stext::kFail, stext::kOutBufEmpty);
    std::memcpy(payload, protocol::msgtype::kRequest40.code, 2);
    protocol::PackRequestHead(wireHead, payload + 2);
    unsigned char* p = payload + protocol::MSGHEAD_LEN;
    protocol::EncodeFtpHeader(head, p);
    p += protocol::kFtpHeaderLen;
    std::memcpy(p, wire1.data(), wire1.size());
    p += wire1.size();
    std::memcpy(p, wire2.data(), wire2.size());
    p += wire2.size();
    if (!block.empty()) std::memcpy(p, block.data(), block.size());

    _timeb start{};
    const bool timing = timed && !digest && (upload || download);
    if (timing) s.StartTimer(start);
    if (s.Send(1) != 1) return 0;
    if (s.Receive(wireHead.TransId, 600) != 1) return 0;
    protocol::ReplyHead rh;
    if (!requests::CurrentReplyHead(s, rh)) return Fail(s, stext::kFail, stext::kBadReplyData);
    s.m_strResultCode = protocol::FieldText(rh.RETCODE);
    if (s.m_strResultCode == stext::kFail) {
      s.m_TransIdList.RemoveAllTransId();
      continue;
    }
    if (s.m_strResultCode == stext::kGone) s.m_TransIdList.RemoveAllTransId();
    if (s.m_strResultCode != stext::kOk) {
      s.m_strErrMsg = session::Trim(protocol::FieldText(rh.Note));
      return 0;
    }
    if (protocol::FieldText(rh.ServiceType) != fn) {
      if (s.m_bShowMsg) s.Host().MessageBox(s, text::kNotThisReply, "");
      s.m_strErrMsg = text::kNotThisReply;
      return 0;
    }
    FtpReplyView view;
    if (!CurrentFtpReply(s, view)) return 0;
    *reply = view.head;
    if (timing) s.EndTimer(start, upload ? kTimerUpload : kTimerDownload, request->BlockSize);
    if (download && !digest) {
      // The block must be what the header says follows, and no more than was asked.
      if (view.head.BlockSize < 0 || view.head.BlockSize != view.length ||
          (req.BlockSize >= 0 && view.head.BlockSize > req.BlockSize))
        return Fail(s, stext::kFail, text::kBlockTooLong);
      if (!WriteBlockAt(s, name2, req.Offset, view.data, view.length)) return 0;
    } else if (upload && !digest) {
      reply->BlockSize = req.BlockSize;
    }
    *request = req;
    return 1;
  }
}

bool WriteBlockAt(ShareClass& s, const char* localFile, std::int32_t offset, const unsigned char* data, int length) {
  const std::string path = platform::NativePathString(localFile == nullptr ? "" : localFile);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : 0);
  UniqueFd fd(::open(path.c_str(), flags, 0644));
  struct stat st {};
  // A block lands right after what the file holds; a gap would leave a hole of zeros.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size < offset ||
      (st.st_size > offset && ::ftruncate(fd.get(), offset) != 0)) {
    Fail(s, stext::kFail, Format(text::kCannotOpen, localFile == nullptr ? "" : localFile));
    return false;
  }
  int done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd.get(), data + done, static_cast<std::size_t>(length - done), offset + done);
    if (n <= 0) {
      Fail(s, stext::kFail, Format(text::kCannotOpen, localFile));
      return false;
    }
    done += static_cast<int>(n);
  }
  return true;
}

}  // namespace transfer
}  // namespace tevo::client
