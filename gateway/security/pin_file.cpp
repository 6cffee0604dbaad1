#include "gateway/security/pin_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gateway/security/security_texts.h"
#include "platform/crypto/asip.h"
#include "platform/fileutil.h"
#include "platform/logsink.h"
#include "platform/path.h"

namespace tevo::gateway::security {
namespace {

constexpr long kMinFileSize = 8;
constexpr std::size_t kMinRead = 10;
constexpr std::size_t kMaxRead = 50;
constexpr std::size_t kPinLen = 8;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// "12" becomes "12" and six spaces, "1234567890" becomes "12345678", and an empty PIN becomes
// eight spaces.
std::string MakeRunningPin(std::string_view pin) {
  std::string out(pin.substr(0, kPinLen));
  out.resize(kPinLen, ' ');
  return out;
}

std::string PinFilePath(std::string_view gatePath) {
  return std::string(gatePath) + kPinFileName;
}

int CheckPin(std::string_view pinFilePath, std::string_view pin) {
  FilePtr file(std::fopen(platform::NativePathString(pinFilePath).c_str(), "rb"));
  if (!file) return kPinFileMissing;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return kPinFileDamaged;
  long size = std::ftell(file.get());
  // A failed ftell gives -1, which also counts as damaged here. A file of 8 or 9 bytes passes this
  // test but fails the kMinRead test after the read.
  if (size < kMinFileSize) return kPinFileDamaged;
  std::rewind(file.get());
  unsigned char in[kMaxRead];
  std::size_t got = std::fread(in, 1, sizeof in, file.get());
  file.reset();
  if (got < kMinRead) return kPinFileDamaged;

  std::string password = MakeRunningPin(pin);
  // 66 bytes: the 50 that can be read at most, plus 16 spare.
  unsigned char out[kMaxRead + 16] = {};
  int outLen = static_cast<int>(sizeof out);
  if (crypto::ASIP_PasswordDecrypt(password.c_str(), in, static_cast<int>(got), out, &outLen) != 1)
    return kPinWrong;
  // A plain text shorter than the check text cannot be it (and must not be read past).
  if (outLen < kPinCheckTextLen) return kPinWrong;
  return std::memcmp(out, kPinCheckText, kPinCheckTextLen) == 0 ? kPinOk : kPinWrong;
}

std::string MakePinFileBytes(std::string_view pin) {
  std::string password = MakeRunningPin(pin);
  unsigned char out[kPinCheckTextLen + 64] = {};
  int outLen = static_cast<int>(sizeof out);
  if (crypto::ASIP_PasswordEncrypt(password.c_str(),
                                   reinterpret_cast<const unsigned char*>(kPinCheckText),
                                   kPinCheckTextLen, out, &outLen) != 1 ||
      outLen <= 0 || outLen > static_cast<int>(sizeof out))
    return {};
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(outLen));
}

int WritePinFile(std::string_view pinFilePath, std::string_view pin) {
  std::string bytes = MakePinFileBytes(pin);
  if (bytes.empty()) return 0;
  const std::filesystem::path target = platform::NativePath(pinFilePath);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::string error;
  if (!platform::fileutil::ReplaceFile(target, bytes, &error)) {
    platform::LogText("%s\r\n", error.c_str());
    return 0;
  }
  return 1;
}

}  // namespace tevo::gateway::security
