#pragma once
// Signed messages for the signature-log tests and their writer: each recognisable by its
// bytes alone, behind a central-link header in a spill buffer as in a frame.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "gateway/central/sig_log.h"
#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::sig_entries {

inline constexpr int kFrameHead = 9;  // messages sit behind a central-link header, as in a frame

// A message of a given TransId and data length: "41", a head naming the TransId, data
// bytes derived from the TransId, so an entry can be recognised by its bytes alone.
inline std::string MessageBytes(const std::string& transId, int dataLen) {
  std::string m = "41";
  std::string head(protocol::kHeadLen, ' ');
  head.replace(0, transId.size(), transId);
  m += head;
  for (int i = 0; i < dataLen; ++i)
    m.push_back(static_cast<char>(transId[static_cast<std::size_t>(i) % transId.size()] + i % 7));
  return m;
}

inline std::string SignatureBytes(const std::string& transId) {
  std::string sig(protocol::SIG_LEN, '\0');
  for (int i = 0; i < 64; ++i)
    sig[static_cast<std::size_t>(i)] = static_cast<char>(transId[15] ^ i);
  return sig;
}

// A spill buffer holding a 9-byte header and the message; the entry points at it.
struct Message {
  std::string transId;
  std::string bytes;
  std::string sig;
  protocol::DiriBuf buf;

  Message(std::string id, int dataLen)
      : transId(std::move(id)),
        bytes(MessageBytes(transId, dataLen)),
        sig(SignatureBytes(transId)) {
    const int total = kFrameHead + static_cast<int>(bytes.size());
    buf.SetSize(total);
    const std::string head(kFrameHead, 'H');
    buf.MemcpyToDiri(0, head.data(), kFrameHead);
    buf.MemcpyToDiri(kFrameHead, bytes.data(), static_cast<int>(bytes.size()));
  }
  SigLogEntry Entry(std::uint32_t certIndex = 123456789) const {
    SigLogEntry e;
    e.message = &buf;
    e.pos = kFrameHead;
    e.len = static_cast<int>(bytes.size());
    e.signature = reinterpret_cast<const unsigned char*>(sig.data());
    e.transId = transId;
    e.certIndex = certIndex;
    return e;
  }
  std::string Logged() const { return bytes + sig; }
};

inline std::string TransIdOf(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016d", n);
  return id;
}

// The numbered entries that the kill test's writer logs: n's data length, mostly short,
// every 50th beyond a page so that its write can be cut between pages.
inline int NumberedDataLen(long long n) { return static_cast<int>((n * 389) % 2000 + (n % 50 == 0 ? 6000 : 0)); }
inline std::string NumberedLogged(long long n) {
  const std::string id = TransIdOf(static_cast<int>(n));
  return MessageBytes(id, NumberedDataLen(n)) + SignatureBytes(id);
}

// The fixed moment of the writer's entries (UTC) and their day's files.
inline constexpr std::time_t kNumberedTime = 1797586205;  // 2026-12-18 09:30:05
inline constexpr char kNumberedDay[] = "20261218";

}  // namespace tevo::gateway::sig_entries
