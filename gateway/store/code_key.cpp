#include "gateway/store/code_key.h"

namespace tevo::gateway::store {
namespace {

constexpr std::size_t kCodeLen = 8;

// Character i of the code as "%-8s" gives it, upper-cased (ASCII letters only).
char CodeChar(std::string_view code, std::size_t i) {
  const char c = i < code.size() ? code[i] : ' ';
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool SameCode(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < kCodeLen; ++i) {
    if (CodeChar(a, i) != CodeChar(b, i)) return false;
  }
  return true;
}

}  // namespace tevo::gateway::store
