#pragma once
// The session host of tevo-client: no status window; message boxes go to standard error;
// questions are answered No (Yes to ending a transfer whose wait was given up) and the
// re-login dialog is cancelled; a wait for the gateway is given up (as the Cancel button
// would) after the time given or on Ctrl+C. Long transfers show a progress bar on a
// terminal.

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/gbk.h"
#include "tobrin/share_class.h"

namespace tevo::tools::client {

class ConsoleHost : public tevo::client::SessionHost {
 public:
  explicit ConsoleHost(int waitSeconds, bool progress = false)
      : waitSeconds_(waitSeconds), progress_(progress && ::isatty(STDERR_FILENO) == 1) {}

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
      gaveUp_ = true;
      s.m_bCancel = 1;
    }
  }
  void MessageBox(tevo::client::ShareClass&, const char* text, const char*) override {
    std::fprintf(stderr, "tevo-client: %s\n", platform::GbkToConsole(text == nullptr ? "" : text).c_str());
  }
  // Only the question after a wait that was given up is answered Yes: end the transfer.
  bool AskYesNo(tevo::client::ShareClass&, const char*, const char*) override {
    const bool yes = gaveUp_;
    gaveUp_ = false;
    return yes;
  }
  void ShowProgress(tevo::client::ShareClass&, const char*, long long done, long long total) override {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!barShown_) {
      barShown_ = true;
      barStart_ = now;
      barFrom_ = done;
    }
    const double seconds = std::chrono::duration<double>(now - barStart_).count();
    const double rate = seconds > 0 ? static_cast<double>(done - barFrom_) / seconds : 0;
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(part * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, ' ');
    const long long left = rate > 0 ? static_cast<long long>(static_cast<double>(total - done) / rate) : 0;
    std::fprintf(stderr, "\r[%s] %3.0f%% %8.2f MiB/s %3lld:%02lld left ", bar.c_str(), part * 100, rate / 1048576.0,
                 left / 60, left % 60);
    if (done >= total) {
      std::fputc('\n', stderr);
      barShown_ = false;
    }
    std::fflush(stderr);
  }
  bool AskRelogin(tevo::client::ShareClass&, std::string&, std::string&) override { return false; }

  // A new wait begins with the next pump.
  void NextWait() { waiting_ = false; }

 private:
  static inline volatile std::sig_atomic_t interrupted_ = 0;
  int waitSeconds_;
  bool progress_;
  bool waiting_ = false;
  bool gaveUp_ = false;
  bool barShown_ = false;
  long long barFrom_ = 0;
  std::chrono::steady_clock::time_point barStart_{};
  std::chrono::steady_clock::time_point waitStart_{};
};

}  // namespace tevo::tools::client
