#include "gateway/admin/gate_info.h"

#include <algorithm>
#include <string_view>

#include "gateway/admin/gate_info_texts.h"
#include "gateway/security/device_settings.h"
#include "gateway/common/gate_util.h"
#include "platform/crypto/cert_info.h"
#include "platform/gbk.h"
#include "platform/logsink.h"
#include "platform/registry.h"
#include "platform/registry_cache.h"
#include "protocol/comfmt.h"

namespace tevo::gateway::admin {
namespace {

constexpr std::size_t kAuthorityTextLen = 40;  // the information record's text width
constexpr std::size_t kGenerationTextMin = 16;

// The text cut to at most width bytes without splitting a GBK double-byte character.
std::string_view CutGbk(std::string_view text, std::size_t width) {
  std::size_t cut = 0;
  while (cut < text.size()) {
    // A lead byte counts as two without a look at its trail byte. With width 8, seven ASCII bytes
    // followed by a double-byte character are cut at 7.
    const std::size_t step =
        platform::IsGbkLeadByte(static_cast<unsigned char>(text[cut])) ? 2 : 1;
    if (cut + step > width) break;
    cut += step;
  }
  // A lone lead byte at the end moves cut one past the text, hence the minimum.
  return text.substr(0, std::min(cut, text.size()));
}

// One byte of the array is kept back for the terminator: DeviceName[21] takes at most 20 bytes of
// text.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view value) {
  protocol::SetField(field, CutGbk(value, N - 1));
}

// One decimal digit: the network types are 0 to 3; any other value is sent as the first
// character of its decimal text, as a one-character field of "%d" holds it.
char NetTypeDigit(std::int32_t netType) {
  // Outside 0 to 9 the first character is not the whole number: 12 is sent as '1' and -3 as '-'.
  if (netType >= 0 && netType <= 9) return static_cast<char>('0' + netType);
  return std::to_string(netType).front();
}

// Only the first character of the configured value is sent; an empty value counts as switched off.
char ExtFtpRightFlag(const GateConfig& config) {
  return config.ExtFtpRight[0] != '\0' ? config.ExtFtpRight[0] : text::kExtFtpRightOff;
}

// Convert is given no buffer size, so wireLen must equal the packed length that table describes,
// and table must belong to Record.
template <typename Record>
std::vector<unsigned char> Pack(const Record& rec, const protocol::struct_comfmt* table,
                                std::size_t wireLen) {
  std::vector<unsigned char> wire(wireLen);
  protocol::Convert(wire.data(), &rec, table);
  return wire;
}

}  // namespace

std::string GateVersion() {
  // Read on every gate-information request: kept between requests, read again once the
  // registry file changes. One per process, as the registry is.
  static platform::registry::CachedValue cached{std::string(kGateRegKey), std::string(text::kGateProductId)};
  std::string version;
  const int r = cached.ReadString(version);
  if (r < 0) {
    platform::LogText(text::kLogVersionUnreadable, platform::registry::LastError().c_str());
  }
  if (r != 1 || version.empty()) return std::string(text::kNoVersion);
  return version;
}

// The length alone decides, not the content: 15 bytes give '0', 16 give '1'.
char CertGenerationFlag(const std::string& authorityText) {
  const std::size_t len = std::min(authorityText.size(), kAuthorityTextLen);
  return len >= kGenerationTextMin ? '1' : '0';
}

// Has no refusal of its own, since a version that cannot be read is replaced by the default text.
ServiceReply GateInformation(const protocol::RequestHead& /*head*/,
                             std::span<const unsigned char> /*body*/, const GateConfig& config) {
  protocol::tagGateInfoReply rec{};
  SetText(rec.GateVersion, GateVersion());
  rec.NetType = NetTypeDigit(config.NetType);
  return ListReply(Pack(rec, protocol::comfmt_GateInfoOut, kGateInfoLen));
}

// The steps follow their dependencies: the settings file gives the device name, and the name gives
// the certificate path. Both refusals return before Pack, so the fields filled so far are dropped.
ServiceReply ExtGateInformation(const protocol::RequestHead& /*head*/,
                                std::span<const unsigned char> /*body*/,
                                const GateConfig& config) {
  tagGateInfoExReply rec{};
  char today[kDayStampLen + 1] = {};
  MakeDayStamp(today);
  SetText(rec.CurrentDate, today);
  SetText(rec.GateVersion, GateVersion());
  rec.NetType = NetTypeDigit(config.NetType);
  rec.ExtFtpRight = ExtFtpRightFlag(config);

  const std::string gatePath(protocol::FieldText(config.GatePath));
  const std::string settingsPath = security::DeviceSettingsPath(gatePath);
  const security::DeviceSettingsFile settings = security::ReadDeviceSettings(settingsPath);
  // The client receives only the refusal note; the path that was tried appears in the log alone.
  if (settings.device.empty()) {
    platform::LogText(text::kLogNoDefaultDevice, settingsPath.c_str());
    return RefusedReply(protocol::Reply::kDefaultDeviceFailed);
  }
  SetText(rec.DeviceName, settings.device);

  const std::string certPath =
      security::DeviceFilePath(gatePath, settings.device, text::kSignCertFile);
  crypto::CertInfo info;
  // Any result other than 1 is a failure, and info is read only after this test.
  if (crypto::ASIP_GetCertInfo(certPath.c_str(), 0, &info) != 1) {
    platform::LogText(text::kLogCertInfoFailed, certPath.c_str());
    return RefusedReply(protocol::Reply::kCertInfoFailed);
  }
  SetText(rec.CertEndDate, info.LastValidDay());
  rec.CertGeneration = CertGenerationFlag(info.authority);
  return ListReply(Pack(rec, comfmt_GateInfoExOut, kGateInfoExLen));
}

}  // namespace tevo::gateway::admin
