#pragma once
// The data bytes of a client request (after its 128-byte message), as the checks that read
// them need: a view into the packet when it lives in memory, else a copy of its first
// kRequestDataPeek bytes.

#include <span>
#include <vector>

#include "protocol/diri_buf.h"
#include "protocol/msg_head.h"
#include "protocol/packet_header.h"

namespace tevo::gateway {

inline constexpr int kRequestDataAt = protocol::TXB_LEN + protocol::MSGHEAD_LEN;  // 145
inline constexpr int kRequestDataPeek = 65536;

class RequestData {
 public:
  std::span<const unsigned char> bytes() const { return view_; }

  friend RequestData RequestDataOf(const protocol::DiriBuf& packet, const protocol::RequestHead& head);

 private:
  std::vector<unsigned char> copy_;
  std::span<const unsigned char> view_;
};

// The DataSize bytes (as far as the packet holds them) after the message of packet.
inline RequestData RequestDataOf(const protocol::DiriBuf& packet, const protocol::RequestHead& head) {
  RequestData d;
  const int size = protocol::DataSizeOf(head.DataSize);
  const int avail = packet.GetSize() - kRequestDataAt;
  const int n = size < 0 || avail <= 0 ? 0 : (size < avail ? size : avail);
  if (n == 0) return d;
  if (const unsigned char* mem = packet.GetData()) {
    d.view_ = std::span<const unsigned char>(mem + kRequestDataAt, static_cast<std::size_t>(n));
    return d;
  }
  const int take = n < kRequestDataPeek ? n : kRequestDataPeek;
  d.copy_.resize(static_cast<std::size_t>(take));
  if (packet.DiriToMemcpy(d.copy_.data(), kRequestDataAt, take) != take) d.copy_.clear();
  d.view_ = std::span<const unsigned char>(d.copy_.data(), d.copy_.size());
  return d;
}

}  // namespace tevo::gateway
