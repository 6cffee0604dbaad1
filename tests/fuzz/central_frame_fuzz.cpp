// Frames from the central side: the 9-byte header and its data, zlib or gzip compressed as
// its ZipFlag says, expanded and re-framed for the client.
#include "gateway/central/compression.h"
#include "gateway/central/message_exchange.h"
#include "protocol/reframe.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tevo::fuzz::ScratchDir();  // gzip bodies spill into the current folder
  using tevo::protocol::DiriBuf;
  DiriBuf frame;
  if (frame.SetSize(static_cast<int>(size)) < 0) return 0;
  if (size > 0 && frame.MemcpyToDiri(0, data, static_cast<int>(size)) < 0) return 0;
  (void)tevo::gateway::FrameCode(frame);
  (void)tevo::gateway::FrameDataLength(frame);
  if (tevo::gateway::TransFromHalvik(frame) == 1) {
    DiriBuf client;
    (void)tevo::protocol::ReframeToClient(frame, client);
  }
  return 0;
}
