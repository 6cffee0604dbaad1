#pragma once
// The catalogue of record descriptor tables shared by the gateway, the client library and
// the manager: each wire record with the table in the direction the client library uses
// and its twin for the other direction (the gateway's side).

#include <cstddef>
#include <span>
#include <string_view>

#include "protocol/admin_records.h"
#include "protocol/comfmt.h"
#include "protocol/link_records.h"

namespace tevo::protocol {

struct RecordTableInfo {
  const char* name;            // the table's name, e.g. "comfmt_Group"
  const struct_comfmt* table;  // the table under that name
  const struct_comfmt* twin;   // the same record in the other direction
  bool inbound;                // table converts wire -> structure
  std::size_t wireLen;         // bytes on the wire
  std::size_t structSize;      // sizeof the structure
};

// Every table of the catalogue, in catalogue order.
std::span<const RecordTableInfo> RecordTableCatalogue();

// The entry of one table by name; nullptr when there is none.
const RecordTableInfo* FindRecordTable(std::string_view name);

}  // namespace tevo::protocol
