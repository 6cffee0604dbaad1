#pragma once
// Storage of the software crypto device "soft": one folder per device number, holding the
// device's serial number and one file per storage area. An area file holds a random data
// key wrapped under the area's password (PBKDF2-HMAC-SHA256, AES-256-GCM) and the stored
// objects, each sealed with that data key. A wrong password fails the unwrap; a password
// change rewraps the key only. Every file is replaced whole (temporary file and rename),
// under an exclusive lock on the device folder; readers take a shared lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tools::softdev {

enum class Status { Ok, NoDevice, BadArgument, BadPassword, NoObject, General };

inline constexpr int kFirstArea = 1;
inline constexpr int kLastArea = 2;
inline constexpr int kFirstObject = 1;
inline constexpr int kLastObject = 3;
inline constexpr std::uint32_t kMaxObjectLen = 64 * 1024;

// Folder of all soft devices: $TEVO_SOFTDEV_DIR when set, else <machine prefix>/devices/soft
// (the machine prefix as the platform layer chooses it: $TEVO_PREFIX, else /var/lib/tevo for
// root and $HOME/.tevo otherwise).
std::filesystem::path DevicesRoot();
// Folder of device devNum; empty for a device number out of range (0..9999).
std::filesystem::path DeviceDir(int devNum);

// True when the device's storage exists (formatted).
bool Exists(int devNum);
// Erases every object of both areas and sets both passwords; creates the storage (and a
// fresh serial number) when it is missing. A formatted device keeps its serial number.
Status Format(int devNum, std::string_view password);
Status ReadSerial(int devNum, std::string& serial);
Status CheckPassword(int devNum, int area, std::string_view password);
Status ChangePassword(int devNum, int area, std::string_view oldPassword,
                      std::string_view newPassword);
Status ReadObject(int devNum, int area, std::string_view password, int objectNo,
                  std::vector<unsigned char>& out);
Status WriteObject(int devNum, int area, std::string_view password, int objectNo,
                   const unsigned char* data, std::uint32_t len);

}  // namespace tevo::tools::softdev
