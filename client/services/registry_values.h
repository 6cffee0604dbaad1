#pragma once
// Registry values of the client library under HKEY_LOCAL_MACHINE "SOFTWARE\TEVO2000":
// numeric values (REG_DWORD) and strings (REG_SZ, at most 255 characters). Every call
// opens its key with create semantics, so readers create a missing key too.

#include <string>
#include <string_view>

namespace tevo::client::regvalues {

inline constexpr std::size_t kMaxString = 255;

// "SOFTWARE\TEVO2000\<productId>", the key of one program's private values.
std::string PrivateKey(std::string_view productId);

// The number, 0 when the key or value is missing or the value is not a number.
int ReadNumber(std::string_view key, std::string_view name);
// Stores value (as its 32-bit pattern); errors are ignored.
void WriteNumber(std::string_view key, std::string_view name, int value);

// String value name of "SOFTWARE\TEVO2000": 1 with the text (cut to 255 characters) and
// its length; 0 when the key cannot be opened or the value is missing (text untouched).
int ReadRegString(std::string_view name, std::string& text, int& length);
// Stores text (cut to 255 characters) as string value name of "SOFTWARE\TEVO2000";
// 1, also when the key cannot be opened.
int WriteRegString(std::string_view name, std::string_view text);

}  // namespace tevo::client::regvalues
