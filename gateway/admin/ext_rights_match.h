#pragma once
// Lookup in the extended-right list (ExtRightTable.dat): which services' file operations
// the extended file rights check, and as which operation.

#include <cstddef>
#include <string_view>

#include "gateway/store/record_tables.h"

namespace tevo::gateway::admin {

// The next entry, from index *position of the list (head first), whose ServiceDomain,
// ServiceName and ServiceType equal domain, name and type exactly (the caller passes the
// request's trimmed fields); *position is then the index after it. nullptr when none is
// left (*position unchanged).
store::ExtRightList::Ptr FindExtRight(const store::ExtRightList& list, std::string_view domain,
                                      std::string_view name, std::string_view type,
                                      std::size_t* position);

}  // namespace tevo::gateway::admin
