/*
 * Changes the PIN by gathering the new contents of all affected files in one list and handing that
 * list to security::SwitchFiles. PinService sorts out the request type and decodes the body,
 * ChangePin reads the device settings, and ChangeUnderPin does the work inside the running PIN's
 * WithPin. The old PIN is checked before anything is enciphered, and the running PIN is replaced
 * only when the switch has not failed, so a refusal on the way leaves it as it was.
 */
#include "gateway/admin/pin_service.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "gateway/admin/admin_util.h"
#include "gateway/security/device_settings.h"
#include "gateway/security/key_file.h"
#include "gateway/security/pin_file.h"
#include "platform/crypto/asip.h"
#include "platform/path.h"
#include "protocol/admin_records.h"

namespace tevo::gateway::admin {
namespace {

using protocol::Reply;
namespace fs = std::filesystem;

constexpr char kKeyFileName[] = "signkey.der";
constexpr char kPinBackupSuffix[] = ".old";

// A secret wiped when it goes.
struct Secret {
  std::string bytes;
  // Wipes size() bytes as they stand at destruction, on early returns too. Give the string its
  // size before filling it, since later growth could free an old block unwiped.
  ~Secret() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// False means only that the file could not be opened; an empty file gives true with out empty. A
// 100-byte file read with max 4096 ends as 100 bytes, because out is cut to what was read.
bool ReadAtMost(const fs::path& file, std::size_t max, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(max, '\0');
  in.read(out.data(), static_cast<std::streamsize>(max));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

// The key file re-enciphered from oldPin to newPin; the reply row of a failure.
std::optional<Reply> Reencipher(const std::string& sealed, const std::string& oldPin, const std::string& newPin,
                                std::string& out) {
  Secret plain;
  plain.bytes.assign(security::kKeyFileMax, '\0');
  // Goes in as the room in the buffer and is read afterwards as the plain length. The buffer
  // itself is not shortened to it, so Secret wipes all of it.
  int len = static_cast<int>(plain.bytes.size());
  if (crypto::ASIP_PasswordDecrypt(oldPin.c_str(), reinterpret_cast<const unsigned char*>(sealed.data()),
                                   static_cast<int>(sealed.size()),
                                   reinterpret_cast<unsigned char*>(plain.bytes.data()), &len) != 1 ||
      len <= 0)
    return Reply::kKeyFileDecipherFailed;
  std::string sealedNew(security::kKeyFileMax, '\0');
  int outLen = static_cast<int>(sealedNew.size());
  if (crypto::ASIP_PasswordEncrypt(newPin.c_str(), reinterpret_cast<const unsigned char*>(plain.bytes.data()), len,
                                   reinterpret_cast<unsigned char*>(sealedNew.data()), &outLen) != 1 ||
      outLen <= 0 || outLen > static_cast<int>(sealedNew.size()))
    return Reply::kKeyFileEncipherFailed;
  // Drops the unused tail of the buffer, which would otherwise end up in the key file as zero
  // bytes.
  sealedNew.resize(static_cast<std::size_t>(outLen));
  out = std::move(sealedNew);
  return std::nullopt;
}

ServiceReply ChangeUnderPin(const PinChangeContext& c, const protocol::tagPinRequest& request,
                            const security::DeviceSettingsFile& device, bool keyInFile, const std::string& running);

ServiceReply ChangePin(const PinChangeContext& c, const protocol::tagPinRequest& request) {
  const security::DeviceSettingsFile device =
      security::ReadDeviceSettings(security::DeviceSettingsPath(c.gatePath));
  if (device.device.empty()) return Refuse(Reply::kDeviceSettingsUnreadable);
  if (device.priKeyFromFile.empty()) return Refuse(Reply::kKeyStoreTypeUnreadable);
  // Only the first character counts: "1" gives true, while "0" or a non-digit gives false and the
  // key file stays out of the switch.
  const bool keyInFile = std::atoi(device.priKeyFromFile.substr(0, 1).c_str()) != 0;

  // The whole change runs while no table file is written under the running PIN.
  return c.pin.WithPin([&](const std::string& running) { return ChangeUnderPin(c, request, device, keyInFile, running); });
}

ServiceReply ChangeUnderPin(const PinChangeContext& c, const protocol::tagPinRequest& request,
                            const security::DeviceSettingsFile& device, bool keyInFile, const std::string& running) {
  // All 8 bytes are compared, padding included. The new PIN is instead taken up to its first NUL
  // and put through MakeRunningPin.
  const std::string oldPin(request.OldPin, 8);
  if (oldPin != running) return Refuse(Reply::kOldPinWrong);
  const std::string newPin = security::MakeRunningPin(std::string_view(request.NewPin, strnlen(request.NewPin, 8)));

  std::vector<security::NewFile> files;
  const fs::path pinFile = platform::NativePath(security::PinFilePath(c.gatePath));
  // The PIN file of the old PIN stays as its backup.
  std::string oldPinFile;
  if (!ReadAtMost(pinFile, 4096, oldPinFile)) return Refuse(Reply::kKeyFileWriteFailed);
  fs::path backup = pinFile;
  // Appends to the whole name and keeps the extension: "a.dat" would become "a.dat.old".
  backup += kPinBackupSuffix;
  files.push_back({backup, oldPinFile});
  std::string pinBytes = security::MakePinFileBytes(newPin);
  if (pinBytes.empty()) return Refuse(Reply::kKeyFileEncipherFailed);
  files.push_back({pinFile, std::move(pinBytes)});

  if (keyInFile) {
    const fs::path keyFile = platform::NativePath(security::DeviceFilePath(c.gatePath, device.device, kKeyFileName));
    Secret sealed;
    // A key file that cannot be opened is left alone.
    if (ReadAtMost(keyFile, security::kKeyFileMax, sealed.bytes)) {
      std::string sealedNew;
      if (auto failed = Reencipher(sealed.bytes, running, newPin, sealedNew)) return Refuse(*failed);
      files.push_back({keyFile, std::move(sealedNew)});
    }
  }
  std::vector<store::TableImage> images = store::EncipherAllTables(c.tables, newPin, c.files);
  for (store::TableImage& image : images) {
    // A negative count marks a table that could not be enciphered. One such table refuses the
    // whole change, as its file would otherwise stay under the old PIN.
    if (image.records < 0) return Refuse(Reply::kKeyFileEncipherFailed);
    // Only the bytes are moved out; records is needed again after the switch.
    files.push_back({image.path, std::move(image.bytes)});
  }
  std::string error;
  const int switched = security::SwitchFiles(PinSwitchJournal(c.gatePath), files, &error, c.observe);
  if (switched == security::kSwitchFailed) return Refuse(Reply::kKeyFileWriteFailed);
  // Committed: every file is under the new PIN now (or is at the next start).
  c.pin.Set(newPin);
  // One step of the serial for each table written with records: with two of six tables empty, it
  // advances by four.
  if (c.files.serial != nullptr)
    for (const store::TableImage& image : images)
      if (image.records > 0) c.files.serial->Increment();
  return Ok();
}

}  // namespace

// Plain concatenation, so gatePath must end in its backslash: "C:\Gate\" gives
// "C:\Gate\Data\PinSwitch.dat".
fs::path PinSwitchJournal(const std::string& gatePath) {
  return platform::NativePath(gatePath + "Data\\PinSwitch.dat");
}

ServiceReply PinService(const PinChangeContext& ctx, const protocol::RequestHead& head,
                        std::span<const unsigned char> body) {
  const std::string_view type = protocol::FieldText(head.ServiceType);
  if (type == "01") return Refuse(Reply::kCancelled);
  if (type != "00") return Refuse(Reply::kPinTypeUndefined);
  protocol::tagPinRequest request{};
  // The 16 bytes are the old PIN and the new PIN, 8 each. The cancelling type has returned by now,
  // so its body is not looked at.
  if (!FromWire(&request, body, 0, 16, protocol::comfmt_PinReqIn.fields)) return Refuse(Reply::kBadDataSize);
  return ChangePin(ctx, request);
}

}  // namespace tevo::gateway::admin
