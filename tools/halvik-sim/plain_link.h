#pragma once
// The plain TCP end of a fast file-server connection; reads and writes give up when the
// run stops.

#include <atomic>

#include "tools/halvik-sim/link.h"

namespace tevo::tools::halvik {

class PlainLink : public Link {
 public:
  PlainLink(int fd, const std::atomic<bool>& stop);
  ~PlainLink() override;
  PlainLink(const PlainLink&) = delete;
  PlainLink& operator=(const PlainLink&) = delete;

  int ReadExact(void* buf, std::size_t n) override;
  bool WriteAll(const void* buf, std::size_t n) override;
  bool WaitReadable(int ms) override;

 private:
  int fd_;
  const std::atomic<bool>& stop_;
};

}  // namespace tevo::tools::halvik
