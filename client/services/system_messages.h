#pragma once
// Message texts of the Windows error numbers that the platform layers report (file,
// registry and socket errors), worded as the system's English message table with its
// trailing "\r\n".

#include <cstdint>

namespace tevo::client::sysmsg {

// The text, or nullptr when the system has none for the number.
const char* MessageText(std::uint32_t code);

}  // namespace tevo::client::sysmsg
