#pragma once
// The key rule of every table lookup: codes are equal when their first 8 characters, each
// side space-padded to 8 ("%-8s") and upper-cased, are the same bytes.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tevo::gateway::store {

// True when codes a and b are the same code under the lookup rule.
bool SameCode(std::string_view a, std::string_view b);

// The text of a NUL-terminated record field, never reading past the field.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

}  // namespace tevo::gateway::store
