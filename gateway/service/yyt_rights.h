#pragma once
// The business-hall rights of "yytqx.conf" (Public\Config), read once at start-up: which
// service rights belong to the online business hall and are relayed to its manager.

#include <string>

#include "gateway/common/ptr_list.h"
#include "protocol/admin_records.h"

namespace tevo::gateway {

inline constexpr char kYytRightsFile[] = "yytqx.conf";  // in "%sPublic\Config\"

// One business-hall right: domain and name space-padded to 16, type to 2.
struct YytRightEntry {
  char ServiceDomain[17];
  char ServiceName[17];
  char ServiceType[3];
  char RightKind;       // first character of "cs" (NUL when empty)
  char Desc[256];
};

using YytRightList = OwningPtrList<YytRightEntry>;

// "<gatePath>Public\Config\yytqx.conf".
std::string YytRightsPath(const char* gatePath);

// LoadYytRights: empties list (releasing its entries) and fills it from sections
// "yytqx_1" .. "yytqx_<NUMBER>" of [yytqx], each entry added at the head. A missing file
// or NUMBER below 1 leaves the list empty. 1 done; 0 when memory ran out (the list is
// then emptied).
int LoadYytRights(const char* path, YytRightList* list);

// True when some entry has the right's domain, name and type (space-padded, exact) and
// its RightKind: the right belongs to the business hall and is relayed, not kept.
bool IsYytRight(const YytRightList& list, const protocol::tagUserRightTable& right);

}  // namespace tevo::gateway
