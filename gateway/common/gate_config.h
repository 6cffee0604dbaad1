#pragma once
// The gateway's registry settings (HKLM "SOFTWARE\TEVO2000") as one record with a default
// for every value, and the proxy record. Every layer reads them; the service core fills
// them (gateway/service/gate_config_reader.h).

#include <cstddef>
#include <cstdint>

namespace tevo::gateway {

inline constexpr const char* kGateRegKey = "SOFTWARE\\TEVO2000";
// The registry value naming the threads that share a large packet's cipher chunks.
inline constexpr const char* kChunkThreadsValue = "ChunkThreads";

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
  // At most this many connections may be logging in at a time (every listener together);
  // registry "MaxLoginConnections", default 128.
  std::int32_t MaxLoginConnections;
};

struct ProxyConfig {
  std::int32_t ProxyType;  // 0: no proxy
  char ProxyHost[31];
  std::int32_t ProxyPort;
  char ProxyUser[41];
  char ProxyPass[41];  // deciphered
};

// Built-in defaults when the registry names none (a real site sets its own).
inline constexpr const char* kDefaultHalvikIp = "127.0.0.1";
inline constexpr const char* kDefaultTel = "00000000";
// The server id of the built-in central server, used when "serverinfo.conf" is missing.
inline constexpr const char* kDefaultServerId = "HALVIK0001";

}  // namespace tevo::gateway
