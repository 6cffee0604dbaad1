#pragma once
// The shared steps of file transfer: one exchange of a transfer request, the reply's
// transfer header and data, writing a received block, the checks on names and the file
// digest.

#include <cstdint>
#include <string>
#include <string_view>

#include "tobrin/share_class.h"

namespace tevo::client::transfer {

// The transfer header and the data after the names of the current reply.
struct FtpReplyView {
  tagFtpReply head{};
  const unsigned char* data = nullptr;
  int length = 0;
};
// False (texts set) when the reply claims more data than it carries or its names run
// past its end.
bool CurrentFtpReply(ShareClass& s, FtpReplyView& out);

// One request of function code with the names (see ShareClass::DoFtpRequest1); timed
// adds the block timing that adapts the block sizes. 1, or 0 with the texts set.
int FtpExchange(ShareClass& s, bool digest, bool timed, const char* code, const char* name1, const char* name2,
                tagFtpRequest* request, tagFtpReply* reply, int type);

// Writes a received block at offset of the local file (created anew at offset 0); the
// file must already hold offset bytes. False with the texts set.
bool WriteBlockAt(ShareClass& s, const char* localFile, std::int32_t offset, const unsigned char* data, int length);

// A remote name as the file areas take it: relative, without a drive letter, without a
// ".." part.
bool IsSafeRemoteName(std::string_view name);
// A name that may become one local file name inside a folder: not empty, no separator,
// no drive letter, not "." or "..".
bool IsSafeLocalName(std::string_view name);
// The last part of a remote name (after the last '\' or '/').
std::string BaseName(std::string_view remote);

// MD5 of the whole local file; false when it cannot be read.
bool Md5File(const std::string& localFile, unsigned char (&digest)[16]);

}  // namespace tevo::client::transfer
