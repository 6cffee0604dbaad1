#pragma once
// Whole-file reads and all-or-nothing file writes for the table files.

#include <filesystem>
#include <string>
#include <string_view>

namespace tevo::gateway::store {

// Reads the whole file; false (bytes cleared) when it cannot be opened or read.
bool ReadWholeFile(const std::filesystem::path& file, std::string* bytes);

// Replaces file by bytes, whole or not at all: writes "<file>.tmp" beside it, flushes it to
// disk, renames it over file and flushes the directory. On failure the previous file is
// left as it was, the temporary file is removed and *error says why.
bool ReplaceFile(const std::filesystem::path& file, std::string_view bytes, std::string* error);

}  // namespace tevo::gateway::store
