#pragma once
// The texts tevosc prints: usage, state and start-type names, and the error messages of the
// service control numbers.

#include <cstdint>
#include <string_view>

namespace tevo::tools::sc {

extern const char* const kUsage;

std::string_view StateName(std::uint32_t state);
std::string_view StartTypeName(std::uint32_t startType);
// The message of a Windows error number; a generic text for unknown numbers.
std::string_view ErrorText(std::uint32_t code);

}  // namespace tevo::tools::sc
