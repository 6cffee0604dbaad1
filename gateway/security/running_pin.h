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

  // Runs fn(pin) with the running PIN while no PIN change runs: every write of a file
  // enciphered under the PIN (a table save) goes through here, and so does the PIN change
  // itself, so a file is never written under a PIN that has just been replaced.
  template <typename Fn>
  decltype(auto) WithPin(Fn&& fn) const EXCLUDES(filesMutex_) {
    platform::MutexLock lock(filesMutex_);
    return fn(Get());
  }

 private:
  mutable platform::Mutex filesMutex_;  // held by WithPin; taken before mutex_
  mutable platform::Mutex mutex_;
  char pin_[9] GUARDED_BY(mutex_) = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
};

}  // namespace tevo::gateway::security
