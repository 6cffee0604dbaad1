#pragma once
// The running PIN: the 8 characters (space-padded) under which the tables and the key file
// are enciphered. Start-up sets it from the PIN start parameter; a PIN change replaces it
// as a whole, so a table load or save on another thread never reads a mix of two PINs.
// The type only: its one instance lives with the gateway's other process-wide state.

#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace tevo::gateway::security {

class RunningPin {
 public:
  RunningPin() = default;
  ~RunningPin();
  RunningPin(const RunningPin&) = delete;
  RunningPin& operator=(const RunningPin&) = delete;

  // Replaces the PIN by pin cut to 8 characters and padded with spaces.
  void Set(std::string_view pin) EXCLUDES(mutex_);
  // The 8 characters as they are now.
  std::string Get() const EXCLUDES(mutex_);
  // True when pin equals the running PIN on all 8 characters, byte for byte (case and
  // spaces count), as the PIN change compares the old PIN.
  bool Equals(std::string_view pin) const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  char pin_[9] GUARDED_BY(mutex_) = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
};

}  // namespace tevo::gateway::security
