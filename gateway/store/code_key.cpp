#include "gateway/store/code_key.h"

#include "gateway/common/gate_util.h"

namespace tevo::gateway::store {

bool SameCode(std::string_view a, std::string_view b) { return CompareCode(a, b) == 0; }

}  // namespace tevo::gateway::store
