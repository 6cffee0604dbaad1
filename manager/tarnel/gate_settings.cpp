/*
 * Loads the gateway's settings from its registry key into a GateSettings record and writes them
 * back. Reading replaces a field only when its value is found, so whatever the record held before,
 * normally its defaults, stands in for missing values. Writing goes on after a failure and reports
 * at the end whether everything was stored. The four link types share one index, which orders the
 * suffixes of the value names and the per-type arrays.
 */
#include "manager/tarnel/gate_settings.h"

#include "manager/logread/gate_dir.h"
#include "platform/registry.h"

namespace tevo::manager {
namespace reg = platform::registry;
namespace {

constexpr const char* kKey = logread::kGateRegKey;
// The order is that of the link index returned by LinkIndexOfNetType, so the two must change
// together.
constexpr const char* kSuffix[4] = {"_Dialup", "_DDN", "_SDH", "_Internet"};

void Text(const char* name, std::string& field, std::size_t cap) {
  std::string v;
  // The field stays as it is unless the value was read; a longer text is cut to cap bytes.
  if (reg::ReadString(kKey, name, v) == 1) field = v.substr(0, cap);
}

void Number(const char* name, std::uint32_t& field) {
  std::uint32_t v = 0;
  if (reg::ReadDword(kKey, name, v) == 1) field = v;
}

}  // namespace

// The index must be 0 to 3. LinkIndexOfNetType can return -1, which a caller has to rule out
// first.
const char* LinkSuffix(int index) { return kSuffix[index]; }

// The stored number is not the index: 0 and 1 are swapped, so NetType 0 gives index 1, "_DDN". An
// unknown number gives -1.
int LinkIndexOfNetType(std::uint32_t netType) {
  switch (netType) {
    case 1: return 0;
    case 0: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return -1;
  }
}

bool ReadGateSettings(GateSettings& s) {
  std::string probe;
  // Only a negative result gives up, and it does so before any field of s is touched.
  if (reg::ReadString(kKey, "GatePath", probe) < 0) return false;
  Text("GatePath", s.GatePath, 255);
  Text("HalvikIp", s.HalvikIp, 24);
  Number("HalvikPort", s.HalvikPort);
  for (int i = 0; i < 4; ++i) {
    // HalvikPort must have been read by now. With a common port of 7000 and only "HalvikPort_SDH"
    // set, to 7100, the four ports become 7000, 7000, 7100 and 7000.
    s.HalvikPortByType[i] = s.HalvikPort;  // "as read": the common port until one is set
    Text((std::string("HalvikIp") + kSuffix[i]).c_str(), s.HalvikIpByType[i], 24);
    Number((std::string("HalvikPort") + kSuffix[i]).c_str(), s.HalvikPortByType[i]);
  }
  Text("Tel", s.Tel, 29);
  Text("UserName", s.UserName, 29);
  Text("PassWord", s.PassWord, 1024);
  Text("DialUpName", s.DialUpName, 29);
  Text("DeviceName", s.DeviceName, 255);
  Text("ConfigFile", s.ConfigFile, 255);
  Text("ServiceFile", s.ServiceFile, 254);
  Number("GatePort", s.GatePort);
  Number("SslType", s.SslType);
  Number("DisConnectTime", s.DisConnectTime);
  Number("FirstReq", s.FirstReq);
  Number("NetType", s.NetType);
  std::string ext;
  // ExtFtpRight stays unset when the value is absent, which differs from an empty text.
  if (reg::ReadString(kKey, "ExtFtpRight", ext) == 1) s.ExtFtpRight = ext;
  return true;
}

bool WriteGateSettings(const GateSettings& s) {
  bool ok = reg::WriteString(kKey, "GatePath", s.GatePath) == 1;
  // The write stands left of && so that it is still made when an earlier one has failed; ok only
  // collects the outcome.
  ok = reg::WriteString(kKey, "HalvikIp", s.HalvikIp) == 1 && ok;
  ok = reg::WriteDword(kKey, "HalvikPort", s.HalvikPort) == 1 && ok;
  for (int i = 0; i < 4; ++i) {
    ok = reg::WriteString(kKey, std::string("HalvikIp") + kSuffix[i], s.HalvikIpByType[i]) == 1 && ok;
    ok = reg::WriteDword(kKey, std::string("HalvikPort") + kSuffix[i], s.HalvikPortByType[i]) == 1 && ok;
  }
  ok = reg::WriteString(kKey, "Tel", s.Tel) == 1 && ok;
  ok = reg::WriteString(kKey, "UserName", s.UserName) == 1 && ok;
  ok = reg::WriteString(kKey, "PassWord", s.PassWord) == 1 && ok;
  ok = reg::WriteString(kKey, "DialUpName", s.DialUpName) == 1 && ok;
  ok = reg::WriteString(kKey, "DeviceName", s.DeviceName) == 1 && ok;
  ok = reg::WriteString(kKey, "ConfigFile", s.ConfigFile) == 1 && ok;
  ok = reg::WriteString(kKey, "ServiceFile", s.ServiceFile) == 1 && ok;
  ok = reg::WriteDword(kKey, "GatePort", s.GatePort) == 1 && ok;
  ok = reg::WriteDword(kKey, "SslType", s.SslType) == 1 && ok;
  ok = reg::WriteDword(kKey, "DisConnectTime", s.DisConnectTime) == 1 && ok;
  ok = reg::WriteDword(kKey, "NetType", s.NetType) == 1 && ok;
  // Written only when set, so that saving other settings does not create a value that was absent.
  if (s.ExtFtpRight) ok = reg::WriteString(kKey, "ExtFtpRight", *s.ExtFtpRight) == 1 && ok;
  return ok;
}

}  // namespace tevo::manager
