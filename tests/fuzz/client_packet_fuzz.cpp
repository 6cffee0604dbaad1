// Client packets as they arrive on the gate port, in pieces of any size, through the session
// reader: the clear form of the fast channel and the enciphered form of a logged-in session.
#include <algorithm>
#include <cstring>

#include "protocol/packet_reader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Hands the input out in pieces whose sizes the input's first bytes choose.
class PieceStream final : public tevo::protocol::ByteStream {
 public:
  PieceStream(const std::uint8_t* data, std::size_t size, std::uint8_t step)
      : data_(data), size_(size), step_(step == 0 ? 1 : step) {}
  int Recv(unsigned char* buf, int len) override {
    if (pos_ >= size_) {
      if (closed_) return 0;
      closed_ = true;  // once "would block", then the peer's close
      lastError_ = 10035;
      return -1;
    }
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(len), step_ * 97u, size_ - pos_});
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int Send(const unsigned char*, int len) override { return len; }
  int LastError() const override { return lastError_; }
  int WaitWritable(int) override { return 1; }
  bool Done() const { return pos_ >= size_ && closed_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t step_;
  std::size_t pos_ = 0;
  bool closed_ = false;
  int lastError_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tevo::fuzz::ScratchDir();
  if (size < 2) return 0;
  tevo::protocol::PacketLink link;
  link.clearLink = (data[0] & 1) != 0;
  for (std::size_t i = 0; i < link.key.size(); ++i) link.key[i] = static_cast<unsigned char>(i * 7 + 1);
  PieceStream stream(data + 2, size - 2, data[1]);
  const tevo::protocol::PacketHandler handler = [](tevo::protocol::PacketLink& l) {
    // Read the whole clear packet back, as a dispatcher would.
    const int n = l.fromClient.GetSize();
    std::vector<unsigned char> all(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) l.fromClient.DiriToMemcpy(all.data(), 0, n);
    return 1;
  };
  for (int rounds = 0; rounds < 100000 && !stream.Done(); ++rounds)
    if (tevo::protocol::ReadClientPacket(stream, link, handler) < 0) break;
  return 0;
}
