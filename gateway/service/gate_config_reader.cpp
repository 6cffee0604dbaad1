#include "gateway/service/gate_config_reader.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "gateway/service/login_places.h"
#include "gateway/service/gate_globals.h"
#include "gateway/common/gate_util.h"
#include "gateway/service/service_texts.h"
#include "platform/crypto/asip.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "protocol/msg_head.h"

namespace tevo::gateway {
namespace reg = platform::registry;
namespace {

constexpr const char* kDefaultGatePath = "c:\\Tevo2000\\";
constexpr const char* kFailedKeyGatePath = "C:\\tevo2000\\";
constexpr const char* kDefaultStoredKey = "{kta}+=?;^8|~";
constexpr std::size_t kStoredPassReadCap = 101;  // stored passwords: up to 100 characters

// Reads a string value cut to the capacity; the registry layer's result.
template <std::size_t N>
int ReadText(const char* name, char (&field)[N], std::size_t readCap = N) {
  std::string value;
  const int r = reg::ReadString(kGateRegKey, name, value);
  if (r != 1) value.clear();
  protocol::SetField(field, std::string_view(value).substr(0, readCap - 1));
  return r;
}

int ReadNumber(const char* name, std::int32_t& out) {
  std::uint32_t value = 0;
  const int r = reg::ReadDword(kGateRegKey, name, value);
  if (r == 1) out = static_cast<std::int32_t>(value);
  return r;
}

// A number with a logged fall-back.
void ReadNumberOrLog(const char* name, std::int32_t& out, std::int32_t def, const char* line) {
  if (ReadNumber(name, out) != 1) {
    WriteGateLog("%s", line);
    out = def;
  }
}

// A number with a silent fall-back.
void ReadNumberOr(const char* name, std::int32_t& out, std::int32_t def) {
  if (ReadNumber(name, out) != 1) out = def;
}

void SetDefaults(GateConfig& cfg, const char* gatePath) {
  protocol::SetField(cfg.GatePath, gatePath);
  protocol::SetField(cfg.HalvikIp, kDefaultHalvikIp);
  cfg.HalvikPort = 20040;
  cfg.GatePort = 8888;
  cfg.FastFTPPort = 8021;
  cfg.SslType = 0;
  cfg.NetType = 1;
  cfg.ResetTime = 360000;
  cfg.DisConnectTime = 30;
  cfg.NoUserTime = 300;
  protocol::SetField(cfg.DialUpName, "GateDialup");
  protocol::SetField(cfg.Tel, kDefaultTel);
  protocol::SetField(cfg.UserName, "remote");
  protocol::SetField(cfg.AddressFile, "address.conf");
  protocol::SetField(cfg.ExtFtpRight, "0");
  cfg.ProxyType = 0;
  cfg.ReGetUserInfoTime = 600;
  cfg.ReGetSrvDirTime = 1200;
  cfg.MaxLoginConnections = kDefaultMaxLoginConnections;
}

int HexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : static_cast<unsigned char>(c) - 87; }

}  // namespace

std::string StoredPasswordKey() {
  std::ifstream in(platform::NativePathString(texts::kStoredKeyFile), std::ios::binary);
  std::string line;
  if (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) return line;
  }
  return kDefaultStoredKey;
}

int DecipherStoredPassword(std::string_view hex, char* out, std::size_t cap) {
  if (cap == 0) return 0;
  out[0] = '\0';
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<unsigned char>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
  std::vector<unsigned char> plain(bytes.size() + 16);
  int plainLen = static_cast<int>(plain.size());
  const std::string key = StoredPasswordKey();
  if (bytes.empty() ||
      crypto::ASIP_PasswordDecrypt(key.c_str(), bytes.data(), static_cast<int>(bytes.size()),
                                   plain.data(), &plainLen) != 1 ||
      plainLen < 0) {
    return 0;
  }
  std::string_view text(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(plainLen));
  text = text.substr(0, text.find('\0'));
  const std::size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  text.copy(out, n);
  out[n] = '\0';
  return 1;
}

int ReadGateConfig(GateConfig& cfg) {
  std::memset(&cfg, 0, sizeof cfg);
  if (reg::CreateKey(kGateRegKey) != 1) {
    WriteGateLog("%s", texts::kRegistryFailed);
    // Every value takes its default, as with an empty key.
    SetDefaults(cfg, kFailedKeyGatePath);
    return 0;
  }
  GateConfig def{};
  SetDefaults(def, kDefaultGatePath);

  if (ReadText("GatePath", cfg.GatePath) != 1) WriteGateLog("%s", texts::kRegGatePath);
  if (cfg.GatePath[0] == '\0') protocol::SetField(cfg.GatePath, kDefaultGatePath);
  std::size_t len = std::strlen(cfg.GatePath);
  if (cfg.GatePath[len - 1] != '\\') {
    if (len + 1 >= sizeof cfg.GatePath) --len;  // keep room for the backslash
    cfg.GatePath[len] = '\\';
    cfg.GatePath[len + 1] = '\0';
  }

  if (ReadText("HalvikIp", cfg.HalvikIp) != 1) WriteGateLog("%s", texts::kRegHalvikIp);
  if (cfg.HalvikIp[0] == '\0') protocol::SetField(cfg.HalvikIp, kDefaultHalvikIp);

  ReadText("Tel", cfg.Tel);
  if (cfg.Tel[0] == '\0') protocol::SetField(cfg.Tel, kDefaultTel);
  ReadText("UserName", cfg.UserName);
  if (cfg.UserName[0] == '\0') protocol::SetField(cfg.UserName, def.UserName);
  ReadText("DeviceName", cfg.DeviceName);

  char stored[kStoredPassReadCap];
  if (ReadText("PassWord", stored) == 1 && stored[0] != '\0')
    DecipherStoredPassword(stored, cfg.PassWord, sizeof cfg.PassWord);

  ReadNumberOrLog("ResetTime", cfg.ResetTime, def.ResetTime, texts::kRegResetTime);
  ReadNumberOrLog("HalvikPort", cfg.HalvikPort, def.HalvikPort, texts::kRegHalvikPort);
  ReadNumberOrLog("GatePort", cfg.GatePort, def.GatePort, texts::kRegGatePort);
  ReadNumberOrLog("FastFTPPort", cfg.FastFTPPort, def.FastFTPPort, texts::kRegFastFtpPort);
  ReadNumberOrLog("SslType", cfg.SslType, def.SslType, texts::kRegSslType);
  ReadNumberOr("NetType", cfg.NetType, def.NetType);
  ReadNumberOrLog("DisConnectTime", cfg.DisConnectTime, def.DisConnectTime, texts::kRegDisConnectTime);

  if (ReadText("DialUpName", cfg.DialUpName) != 1) {
    WriteGateLog("%s", texts::kRegDialUpName);
    protocol::SetField(cfg.DialUpName, def.DialUpName);
  }
  if (ReadText("AddressFile", cfg.AddressFile) != 1 || cfg.AddressFile[0] == '\0')
    protocol::SetField(cfg.AddressFile, def.AddressFile);
  ReadNumberOr("NoUserTime", cfg.NoUserTime, def.NoUserTime);
  if (ReadText("ExtFtpRight", cfg.ExtFtpRight) != 1 || cfg.ExtFtpRight[0] == '\0')
    protocol::SetField(cfg.ExtFtpRight, def.ExtFtpRight);
  ReadNumberOr("ProxyType", cfg.ProxyType, def.ProxyType);
  ReadNumberOr("ReGetUserInfoTime", cfg.ReGetUserInfoTime, def.ReGetUserInfoTime);
  ReadNumberOr("ReGetSrvDirTime", cfg.ReGetSrvDirTime, def.ReGetSrvDirTime);
  ReadNumberOr("MaxLoginConnections", cfg.MaxLoginConnections, def.MaxLoginConnections);
  if (cfg.MaxLoginConnections <= 0) cfg.MaxLoginConnections = def.MaxLoginConnections;
  return 1;
}

int ReadProxyConfig(ProxyConfig& proxy) {
  std::memset(&proxy, 0, sizeof proxy);
  if (reg::CreateKey(kGateRegKey) != 1) {
    WriteGateLog("%s", texts::kRegistryFailed);
    return 0;
  }
  if (ReadNumber("ProxyType", proxy.ProxyType) != 1) proxy.ProxyType = 0;
  if (proxy.ProxyType == 0) return 1;

  ReadText("ProxyUser", proxy.ProxyUser);
  char stored[kStoredPassReadCap];
  if (ReadText("ProxyPass", stored) == 1 && stored[0] != '\0' &&
      DecipherStoredPassword(stored, proxy.ProxyPass, sizeof proxy.ProxyPass) != 1) {
    WriteGateLog("%s", texts::kDecryptProxyPass);
  }
  ReadText("ProxyHost", proxy.ProxyHost);
  if (ReadNumber("ProxyPort", proxy.ProxyPort) != 1) proxy.ProxyPort = 0;
  return 1;
}

int ReadConfigString(const char* name, char* buf, std::size_t cap) {
  if (buf == nullptr || cap == 0) return -1;
  buf[0] = '\0';
  std::string value;
  const int r = reg::ReadString(kGateRegKey, name, value);
  if (r != 1) return r;
  const std::size_t n = value.size() < cap - 1 ? value.size() : cap - 1;
  value.copy(buf, n);
  buf[n] = '\0';
  return 1;
}

int WriteConfigString(const char* name, const char* text) {
  return reg::WriteString(kGateRegKey, name, text ? text : "");
}

void TrimTrailingSpaces(char* text) { CutTrailingSpaces(text); }

}  // namespace tevo::gateway
