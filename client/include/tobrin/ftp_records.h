#pragma once
// The records of file transfer: the 14-byte transfer header of every transfer request and
// reply (integers in host order here), and one entry of a directory listing as
// GetDirFileInfo fills it.

#include <cstdint>

namespace tevo::client {

// Transfer header. NameLen1 and NameLen2 are byte lengths of the UTF-16 names.
struct tagFtpRequest {
  unsigned char NameLen1;
  unsigned char NameLen2;
  std::int32_t FileSize;   // uploads: the local file's length; digests: the length digested
  std::int32_t Offset;     // of this block in the file
  std::int32_t BlockSize;  // request: bytes asked or sent (-1: digest); reply: bytes that follow
};
using tagFtpReply = tagFtpRequest;

// One entry of a listing (288 bytes).
struct tagDirFileInfo {
  char FileName[257];  // local code page, zero-terminated
  char Attr[4];        // three attribute characters and a zero
  std::int32_t FileSize;
  char FileDate[9];    // "YYYYMMDD"
  char FileTime[9];    // "HH:MM:SS"
};
static_assert(sizeof(tagDirFileInfo) == 288);

}  // namespace tevo::client
