#pragma once
// Helpers shared by the protocol tests: a private machine prefix that is also the current
// directory (where spill buffers put their files), and a capture of the gate log lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "protocol/diri_buf.h"
#include "tests/platform/temp_prefix.h"
#include "tests/support/log_capture.h"

namespace tevo::protocol::testing {

// A fresh TEVO_PREFIX, entered as the current directory for the test's lifetime.
class TempPrefix : public tevo::testing::CurrentTempPrefix {
 public:
  const std::filesystem::path& dir() const { return path(); }

  // Names of the spill files now in the directory.
  std::vector<std::string> SpillFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("diri", 0) == 0) names.push_back(name);
    }
    return names;
  }
};

// Collects the lines written to the log sink while it lives.
using tevo::testing::LogCapture;

// The first n bytes of a buffer; all of them when n is not given.
inline std::vector<unsigned char> Contents(const DiriBuf& buf, int n) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(n));
  EXPECT_EQ(buf.DiriToMemcpy(bytes.data(), 0, n), n);
  return bytes;
}
inline std::vector<unsigned char> Contents(const DiriBuf& buf) { return Contents(buf, buf.GetSize()); }

// Makes buf hold exactly bytes.
inline void Fill(DiriBuf& buf, const std::vector<unsigned char>& bytes) {
  const auto n = static_cast<int>(bytes.size());
  ASSERT_EQ(buf.SetSize(n), n);
  ASSERT_EQ(buf.MemcpyToDiri(0, bytes.data(), n), n);
}

// Bytes 0..n-1 with a pattern that shows a shifted or lost byte.
inline std::vector<unsigned char> Pattern(std::size_t n, unsigned seed = 1) {
  std::vector<unsigned char> bytes(n);
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 16);
  }
  return bytes;
}

// Two ends of one TCP connection on 127.0.0.1; the gateway's end is non-blocking.
struct LoopbackPair {
  platform::net::Socket gate;  // non-blocking, as the session thread has it
  platform::net::Socket peer;  // blocking, the client program

  static LoopbackPair Open() {
    LoopbackPair pair;
    platform::net::Socket listener = platform::net::Socket::Tcp();
    if (!listener.valid() || !listener.Bind("127.0.0.1", 0) || !listener.Listen(1)) std::abort();
    pair.peer = platform::net::Socket::Tcp();
    if (!pair.peer.Connect("127.0.0.1", listener.LocalPort())) std::abort();
    pair.gate = listener.Accept();
    if (!pair.gate.valid() || !pair.gate.SetNonBlocking(true)) std::abort();
    return pair;
  }
};

}  // namespace tevo::protocol::testing
