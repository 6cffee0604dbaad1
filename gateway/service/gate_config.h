#pragma once
// The gateway's registry settings (HKLM "SOFTWARE\TEVO2000"), read once at start-up into
// one record with a default for every value, and the proxy settings read for every
// proxied connection. Value names match without regard to case (the registry layer).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tevo::gateway {

inline constexpr const char* kGateRegKey = "SOFTWARE\\TEVO2000";

// Text fields are NUL-terminated; the array size is the capacity, terminator included.
struct GateConfig {
  char GatePath[256];
  char HalvikIp[30];
  std::int32_t HalvikPort;
  std::int32_t GatePort;
  std::int32_t FastFTPPort;
  std::int32_t SslType;  // kept; nothing acts on it
  std::int32_t NetType;
  std::int32_t ResetTime;
  std::int32_t DisConnectTime;
  std::int32_t NoUserTime;
  char DialUpName[255];
  char DeviceName[256];
  char Tel[30];
  char UserName[30];
  char PassWord[17];  // deciphered dial-up password, up to 16 characters
  char AddressFile[255];
  char ExtFtpRight[2];  // first character of the value; '1' switches extended rights on
  std::int32_t ProxyType;
  std::int32_t ReGetUserInfoTime;
  std::int32_t ReGetSrvDirTime;
};

struct ProxyConfig {
  std::int32_t ProxyType;  // 0: no proxy
  char ProxyHost[31];
  std::int32_t ProxyPort;
  char ProxyUser[41];
  char ProxyPass[41];  // deciphered
};

// Built-in deployment values (placeholders for a real site).
inline constexpr const char* kDefaultHalvikIp = "127.0.0.1";
inline constexpr const char* kDefaultTel = "00000000";
// The server id of the built-in central server, used when "serverinfo.conf" is missing.
inline constexpr const char* kDefaultServerId = "HALVIK0001";

// Fills cfg from the key (created when absent), logging each fall-back. 1 when the key was
// opened, 0 when it could not be and the defaults were used.
int ReadGateConfig(GateConfig& cfg);
// Fills proxy; 1 when the key was opened (also with no proxy configured), else 0.
int ReadProxyConfig(ProxyConfig& proxy);

// One string value of the key: read (buf left empty when missing; 1 read, 0 missing,
// -1 registry failure) and write (1 done, else 0 or -1).
int ReadConfigString(const char* name, char* buf, std::size_t cap);
int WriteConfigString(const char* name, const char* text);

// Removes trailing blanks in place (values of the fetched configuration files).
void TrimTrailingSpaces(char* text);

// The stored-password key that deciphers PassWord and ProxyPass (the manager program
// enciphers them with the same key): the first line of "c:\tevo2000\passkey.conf", or
// the built-in default when that file is missing or empty.
std::string StoredPasswordKey();

// Deciphers a stored password: lowercase hexadecimal text of the enciphered bytes, under
// the stored-password key. 1 with the plain text in out (cut to cap - 1), 0 when it does
// not decipher (out empty).
int DecipherStoredPassword(std::string_view hex, char* out, std::size_t cap);

}  // namespace tevo::gateway
