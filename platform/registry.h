#pragma once
// HKEY_LOCAL_MACHINE, kept in $TEVO_PREFIX/system.reg (REGEDIT4 text, GBK strings).
// Key paths name keys below HKLM ("SOFTWARE\TEVO2000"); a leading "HKLM\" or
// "HKEY_LOCAL_MACHINE\" is accepted. Key and value names match without regard to case
// and keep the case they were created with. Writers hold an exclusive lock on the file
// and replace it atomically; readers hold a shared lock.
//
// Results: 1 done, 0 no such key or value, -1 the registry could not be read or written
// (damaged file, I/O error); LastError() then says why.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevo::platform::registry {

enum class Type { String, Dword };

struct Value {
  Type type = Type::String;
  std::string text;         // REG_SZ, GBK bytes
  std::uint32_t dword = 0;  // REG_DWORD
};

int Read(std::string_view key, std::string_view name, Value& out);
// Typed reads: 0 also when the value exists with the other type.
int ReadString(std::string_view key, std::string_view name, std::string& out);
int ReadDword(std::string_view key, std::string_view name, std::uint32_t& out);

// Sets a value, creating the key (and its parents) as needed.
int Write(std::string_view key, std::string_view name, const Value& value);
int WriteString(std::string_view key, std::string_view name, std::string_view text);
int WriteDword(std::string_view key, std::string_view name, std::uint32_t value);

int CreateKey(std::string_view key);
int DeleteValue(std::string_view key, std::string_view name);
// Deletes the key with its values and subkeys.
int DeleteKey(std::string_view key);

// The key's full name as stored ("HKEY_LOCAL_MACHINE\SOFTWARE\TEVO2000", in the case its
// parts were created with); 0 when it does not exist.
int KeyName(std::string_view key, std::string& out);

int EnumValues(std::string_view key, std::vector<std::pair<std::string, Value>>& out);
int EnumSubkeys(std::string_view key, std::vector<std::string>& out);

// REGEDIT4 files of the same form as system.reg, for tevoreg import and export.
int ImportFile(const std::string& nativePath);
// The two registry files as they would be after importing REGEDIT4 text into the current
// registry, for a caller that writes them itself as part of a larger transaction. 1 done,
// -1 failure (damaged text or registry; LastError says why).
struct ImportPreview {
  std::filesystem::path publicFile, secretFile;
  std::string publicText, secretText;
};
int PreviewImport(std::string_view regeditText, ImportPreview& out);
int ExportKey(std::string_view key, const std::string& nativePath);

// Why the last call of this thread returned -1.
const std::string& LastError();

}  // namespace tevo::platform::registry
