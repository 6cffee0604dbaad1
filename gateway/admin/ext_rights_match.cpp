/*
 * Finds the rights entries that match a domain, service name and type, one per call. The caller
 * starts *position at 0 and passes it on unchanged to get the next match.
 */
#include "gateway/admin/ext_rights_match.h"

#include "gateway/store/code_key.h"

namespace tevo::gateway::admin {

store::ExtRightList::Ptr FindExtRight(const store::ExtRightList& list, std::string_view domain,
                                      std::string_view name, std::string_view type,
                                      std::size_t* position) {
  const auto entries = list.Snapshot();
  for (std::size_t i = *position; i < entries.size(); ++i) {
    const store::EXT_RIGHT& e = *entries[i];
    if (store::FieldText(e.ServiceDomain) == domain && store::FieldText(e.ServiceName) == name &&
        store::FieldText(e.ServiceType) == type) {
      *position = i + 1;
      return entries[i];
    }
  }
  // Without a match *position keeps its value.
  return nullptr;
}

}  // namespace tevo::gateway::admin
