#pragma once
// The PIN file: the check text enciphered with the password cipher under the PIN. It proves
// a PIN right before anything is deciphered with it.

#include <string>
#include <string_view>

namespace tevo::gateway::security {

// A PIN as the gateway holds it: cut to 8 characters and padded with spaces to 8, the
// same rule the start parameters follow. Everything enciphered under the PIN uses this form.
std::string MakeRunningPin(std::string_view pin);

// "<gatePath>Data\GatePin.dat" as a Windows-form path; gatePath ends in a backslash.
std::string PinFilePath(std::string_view gatePath);

// Result of CheckPin.
inline constexpr int kPinOk = 0;
inline constexpr int kPinFileMissing = -1;  // cannot be opened
inline constexpr int kPinFileDamaged = -2;  // shorter than 8 bytes, or fewer than 10 read
inline constexpr int kPinWrong = -3;        // does not decipher to the check text

// Checks pin (the running PIN, 8 characters) against the PIN file at pinFilePath (a
// Windows-form path). Only the first 50 bytes of the file are read.
int CheckPin(std::string_view pinFilePath, std::string_view pin);

// The bytes of a PIN file for pin: the check text enciphered under it. Empty on failure.
std::string MakePinFileBytes(std::string_view pin);

// Writes a PIN file for pin at pinFilePath, whole or not at all (temporary file and
// rename). Returns 1 on success, 0 on failure.
int WritePinFile(std::string_view pinFilePath, std::string_view pin);

}  // namespace tevo::gateway::security
