#pragma once
// Profile (INI) files with the behaviour callers expect of the Windows profile functions.
// Section and key names match without regard to ASCII case; LF and CRLF lines; lines
// starting with ';' are comments; names and values are trimmed of blanks and tabs.
// File names are Windows-form paths (mapped with NativePath).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::platform::profile {

// GetPrivateProfileString: copies the value of [section] key (or def when missing) into
// buf of capacity size, cut to size - 1 bytes and NUL-terminated; returns the bytes copied.
// key == nullptr copies the section's key names, each NUL-terminated, then one more NUL;
// section == nullptr does the same with the section names.
std::size_t GetPrivateProfileString(const char* section, const char* key, const char* def,
                                    char* buf, std::size_t size, const char* file);

// GetPrivateProfileInt: the value's leading decimal digits (optional sign), def when the
// key is missing, 0 when the value does not start with a number.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);

// WritePrivateProfileString: sets (creating section and file as needed) or, with
// value == nullptr, deletes the key; key == nullptr deletes the section. The file is
// replaced atomically. Returns true on success.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// Modern forms of the same reads.
std::optional<std::string> ReadString(std::string_view file, std::string_view section,
                                      std::string_view key);
std::vector<std::string> KeysOf(std::string_view file, std::string_view section);
std::vector<std::string> SectionsOf(std::string_view file);

// The numbers n in [first, last], ascending and once each, for which `names` holds
// prefix + n (prefix matched without regard to ASCII case, n in plain decimal as "%d"
// writes it). A numbered list "NUMBER=n" + "<prefix>1".."<prefix>n" is walked through this,
// so a count larger than the file can hold costs nothing.
std::vector<int> NumberedNames(const std::vector<std::string>& names, std::string_view prefix,
                               int first, int last);

}  // namespace tevo::platform::profile
