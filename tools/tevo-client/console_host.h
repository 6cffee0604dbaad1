#pragma once
// The session host of tevo-client: no status window; message boxes go to standard error;
// questions are answered No and the re-login dialog is cancelled; a wait for the gateway
// is given up (as the Cancel button would) after the time given or on Ctrl+C.

#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/gbk.h"
#include "tobrin/share_class.h"

namespace tevo::tools::client {

class ConsoleHost : public tevo::client::SessionHost {
 public:
  explicit ConsoleHost(int waitSeconds) : waitSeconds_(waitSeconds) {}

  static void OnInterrupt(int) { interrupted_ = 1; }

  void ShowStatus(tevo::client::ShareClass&, const char*, int) override {}
  void Pump(tevo::client::ShareClass& s) override {
    const auto now = std::chrono::steady_clock::now();
    if (!waiting_) {
      waiting_ = true;
      waitStart_ = now;
    }
    const bool late = waitSeconds_ > 0 && now - waitStart_ >= std::chrono::seconds(waitSeconds_);
    if (interrupted_ || late) {
      interrupted_ = 0;
      waiting_ = false;
      s.m_bCancel = 1;
    }
  }
  void MessageBox(tevo::client::ShareClass&, const char* text, const char*) override {
    std::fprintf(stderr, "tevo-client: %s\n", platform::GbkToConsole(text == nullptr ? "" : text).c_str());
  }
  bool AskYesNo(tevo::client::ShareClass&, const char*, const char*) override { return false; }
  bool AskRelogin(tevo::client::ShareClass&, std::string&, std::string&) override { return false; }

  // A new wait begins with the next pump.
  void NextWait() { waiting_ = false; }

 private:
  static inline volatile std::sig_atomic_t interrupted_ = 0;
  int waitSeconds_;
  bool waiting_ = false;
  std::chrono::steady_clock::time_point waitStart_{};
};

}  // namespace tevo::tools::client
