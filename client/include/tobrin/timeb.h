#pragma once
// The time stamp of transfer timing, standing for the C runtime's _timeb: whole seconds
// since 1970 (UTC) and milliseconds.

#include <cstdint>

namespace tevo::client {

struct _timeb {
  std::int64_t time = 0;
  std::uint16_t millitm = 0;
};

}  // namespace tevo::client
