#pragma once
// The crash report: handlers for the fatal signals that stand in for the unhandled-exception
// filter. Each crash appends to the crash report file a description of the fault (code,
// address, module, ELF section and offset) and a symbolic stack walk, then leaves the
// signal to the handler that was installed before (by default the process ends).
//
// Signals map to the exception codes: SIGSEGV and SIGBUS 0xC0000005 (access violation),
// SIGFPE 0xC0000094 (divide by zero), SIGILL 0xC000001D (other); a SIGSEGV at the stack
// pointer, caught on the alternate signal stack, is 0xC00000FD (stack overflow).

#include <cstdint>
#include <string_view>

namespace tevo::gateway {

inline constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kExceptionIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kExceptionStackOverflow = 0xC00000FD;
inline constexpr std::uint32_t kExceptionIllegalInstruction = 0xC000001D;

inline constexpr std::size_t kCrashPathCap = 260;    // Windows-form path, terminator included
inline constexpr std::size_t kStackTextCap = 520;    // the stack report's text

// Sets the crash report file (Windows form, cut to 259 characters); empty: no report.
// Resolves the native path now, since the handler may not.
void SetCrashReportPath(std::string_view windowsPath);
// Installs the handlers (once; a second call does nothing) on an alternate signal stack
// for the calling thread, keeping the handlers they replace.
void InstallCrashHandler();
// Puts the kept handlers back and drops the alternate stack.
void RemoveCrashHandler();

// An alternate signal stack for the calling thread, so that a stack overflow on it is
// reported too (the handler needs a stack to run on). A thread that wants the report holds
// one for its whole life; without one its overflow ends the process unreported.
class ThreadCrashStack {
 public:
  ThreadCrashStack();
  ~ThreadCrashStack();
  ThreadCrashStack(const ThreadCrashStack&) = delete;
  ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;
  bool active() const { return mem_ != nullptr; }

 private:
  void* mem_ = nullptr;
};

}  // namespace tevo::gateway
