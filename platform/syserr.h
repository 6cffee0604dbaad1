#pragma once
// The message texts of the Windows system error numbers that our platform layers set, as
// the system's message table words them (what FormatMessage gives for those numbers).

#include <cstdint>

namespace tevo::platform {

// The system's message for `code`, or nullptr for a number the table does not hold.
const char* SystemMessageText(std::uint32_t code);

}  // namespace tevo::platform
