#include "gateway/security/running_pin.h"

#include <openssl/crypto.h>

#include <cstring>

#include "gateway/security/pin_file.h"

namespace tevo::gateway::security {

RunningPin::~RunningPin() { OPENSSL_cleanse(pin_, sizeof pin_); }

void RunningPin::Set(std::string_view pin) {
  std::string padded = MakeRunningPin(pin);
  platform::MutexLock lock(mutex_);
  std::memcpy(pin_, padded.data(), 8);
  OPENSSL_cleanse(padded.data(), padded.size());
}

std::string RunningPin::Get() const {
  platform::MutexLock lock(mutex_);
  return std::string(pin_, 8);
}

bool RunningPin::Equals(std::string_view pin) const {
  if (pin.size() != 8) return false;
  platform::MutexLock lock(mutex_);
  return std::memcmp(pin_, pin.data(), 8) == 0;
}

}  // namespace tevo::gateway::security
