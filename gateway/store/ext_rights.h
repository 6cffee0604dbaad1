#pragma once
// The extended file-service rights: a plain text file installed with the gateway,
// "%sData\ExtRightTable.dat", one EXT_RIGHT per line, read-only at run time.
//
// Line format: ServiceDomain, ServiceName, ServiceType and a level digit '0'..'3',
// separated by tabs (a run of tabs is one separator). Blanks and tabs at both ends are
// ignored; empty lines and lines starting with '#' are skipped; only the first character
// of the fourth field counts.

#include <string_view>

#include "gateway/store/record_tables.h"

namespace tevo::gateway::store {

// Parses one line (without its line end) into *record. Returns 1 for a record, 0 for a
// line to skip, -1 for a malformed line.
int ParseExtRightLine(std::string_view line, EXT_RIGHT* record);

// Empties the list and loads the file, adding each record at the head. Result: the number
// of records in the list; -1 when the file is missing or a line is malformed (the records
// of the lines before it stay in the list).
int LoadExtRightTable(ExtRightList& list, const TableFiles& files);

}  // namespace tevo::gateway::store
