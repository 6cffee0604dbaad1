/*
 * Turns a fatal signal into a text report appended to a file, then lets the signal take its
 * earlier course. SetCrashReportPath and InstallCrashHandler do the preparation in normal context
 * and leave the results in g_crash, because the handler must not allocate. On a signal,
 * CrashHandler reads the instruction and stack pointers, derives an exception code from them,
 * writes the fault description, then the stack walk, and finally passes the signal on. The two
 * set-up calls may come in either order, but a crash with no report path set writes nothing.
 */
#include "gateway/service/crash_report.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "gateway/service/service_texts.h"
#include "gateway/service/text_appender.h"
#include "platform/path.h"

namespace tevo::gateway {
namespace {

// The position in this list is also the index into CrashState::previous, so install, removal and
// SignalIndex must all walk the same array.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr std::size_t kMaxFrames = 64;
// Largest distance, in bytes, between the fault address and the stack pointer at which a SIGSEGV
// still counts as a stack overflow.
constexpr std::uintptr_t kStackFaultReach = 64 * 1024;

// The crash module's process-wide state: written by Set/Install/Remove (start-up thread),
// only read by the handler.
struct CrashState {
  char windowsPath[kCrashPathCap] = {};
  TextAppender report;  // native path of the report; empty: none
  char exePath[TextAppender::kPathCap] = {};
  long utcOffset = 0;  // seconds east of UTC, taken at install
  bool installed = false;
  struct sigaction previous[sizeof kSignals / sizeof kSignals[0]] = {};
  void* altStack = nullptr;
  // Set by the first crash and not cleared afterwards: a second fault, on another thread or inside
  // the report code itself, skips the report and goes straight to PassOn. This also keeps the
  // static ELF buffers to one user.
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
};
CrashState g_crash;

// Scratch for the ELF lookup (the handler may not allocate).
Elf64_Phdr g_phdrs[64];
// The table sizes, 64 and 256, are the limits AddSection checks the header's counts against before
// it reads; change them together.
Elf64_Shdr g_shdrs[256];
char g_shstr[16384];

// A fixed-capacity text built without allocation; a piece that does not fit is refused.
template <std::size_t N>
struct FixedText {
  // Not null-terminated; read it through view(), which carries the length.
  char data[N];
  std::size_t len = 0;

  bool Add(std::string_view s) {
    // len never exceeds N, so the subtraction cannot wrap. A refused piece leaves the text as it
    // was, and later, shorter pieces may still fit.
    if (s.size() > N - len) return false;
    std::memcpy(data + len, s.data(), s.size());
    len += s.size();
    return true;
  }
  bool Add(const char* s) { return Add(std::string_view(s ? s : "")); }
  // Hexadecimal (lowercase) / decimal, right-aligned in width, filled with fill.
  bool AddHex(std::uint64_t v, int width = 0, char fill = ' ') { return AddNumber(v, 16, width, fill); }
  bool AddDec(std::uint64_t v, int width = 0, char fill = '0') { return AddNumber(v, 10, width, fill); }
  std::string_view view() const { return {data, len}; }

 private:
  // Writes the digits backwards from the end of buf, then pads to the left. AddDec(7, 2) stores
  // "7", sees one character where two are wanted, and puts the fill in front: "07". The do-while
  // makes zero come out as "0", and 32 bytes hold the 20 decimal digits of the largest 64-bit
  // value.
  bool AddNumber(std::uint64_t v, unsigned base, int width, char fill) {
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
      *--p = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0);
    while (end - p < width && p > buf) *--p = fill;
    return Add(std::string_view(p, static_cast<std::size_t>(end - p)));
  }
};

struct FaultContext {
  std::uintptr_t ip = 0;
  std::uintptr_t sp = 0;
};

// Both fields stay 0 for a null context or another processor type; the callers treat 0 as unknown.
FaultContext ContextOf(void* uctx) {
  FaultContext fc;
  const auto* uc = static_cast<const ucontext_t*>(uctx);
  if (uc == nullptr) return fc;
#if defined(__x86_64__)
  fc.ip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  fc.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  fc.ip = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  fc.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#endif
  return fc;
}

std::uint32_t ExceptionCode(int sig, const siginfo_t* info, const FaultContext& fc) {
  switch (sig) {
    case SIGSEGV: {
      const auto addr = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
      // Subtracts the smaller from the larger, since the unsigned difference would otherwise wrap.
      // With sp 0x7fff1000 and a fault at 0x7fff0ff8 the distance is 8, a stack overflow; a null
      // pointer access with the same sp is far beyond 64 KiB and stays an access violation.
      const std::uintptr_t dist = addr > fc.sp ? addr - fc.sp : fc.sp - addr;
      return fc.sp != 0 && dist <= kStackFaultReach ? kExceptionStackOverflow
                                                     : kExceptionAccessViolation;
    }
    case SIGBUS:
      return kExceptionAccessViolation;
    case SIGFPE:
      return kExceptionIntDivideByZero;
    default:
      return kExceptionIllegalInstruction;
  }
}

const char* Headline(std::uint32_t code) {
  switch (code) {
    case kExceptionAccessViolation: return texts::kCrashAccessViolation;
    case kExceptionIntDivideByZero: return texts::kCrashDivideByZero;
    case kExceptionStackOverflow: return texts::kCrashStackOverflow;
    default: return texts::kCrashOther;
  }
}

// The module holding addr: its path and the address it is mapped at.
struct Module {
  const char* path = "";
  std::uintptr_t base = 0;
};

// An unknown address gives an empty path and base 0. The path is borrowed from the loader or from
// g_crash.exePath, so nothing is freed.
Module ModuleOf(std::uintptr_t addr) {
  Module m;
  Dl_info dl{};
  if (addr == 0 || dladdr(reinterpret_cast<void*>(addr), &dl) == 0) return m;
  m.base = reinterpret_cast<std::uintptr_t>(dl.dli_fbase);
  // For the main program the loader names the module by argv[0]; use its full path.
  const bool mainProgram = dl.dli_fname == nullptr || dl.dli_fname[0] != '/' ||
                           std::strcmp(dl.dli_fname, program_invocation_name) == 0;
  m.path = mainProgram ? g_crash.exePath : dl.dli_fname;
  return m;
}

bool ReadAt(int fd, void* buf, std::size_t len, std::uint64_t off) {
  char* p = static_cast<char*>(buf);
  while (len > 0) {
    // pread may deliver less than asked, so the loop moves buffer, length and offset on together
    // until all is read. End of file before that counts as failure.
    const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(off));
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
    off += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Finds the allocated section of the module's file that holds addr: name and offset from
// the section's start (both ends of the range included). Only read(2)-family calls.
template <std::size_t N>
void AddSection(FixedText<N>& out, const Module& m, std::uintptr_t addr) {
  if (m.path[0] == '\0') return;
  const int fd = ::open(m.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  Elf64_Ehdr eh{};
  // The order of the tests matters: the header must be read and recognised before its fields are
  // used, and the entry sizes and counts must pass before they size the reads into the fixed
  // tables.
  const bool ok = ReadAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
                  eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr) &&
                  eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_phnum <= 64 && eh.e_shnum <= 256 &&
                  eh.e_shstrndx < eh.e_shnum &&
                  ReadAt(fd, g_phdrs, eh.e_phnum * sizeof(Elf64_Phdr), eh.e_phoff) &&
                  ReadAt(fd, g_shdrs, eh.e_shnum * sizeof(Elf64_Shdr), eh.e_shoff);
  if (!ok) {
    ::close(fd);
    return;
  }
  // The mapping starts at the page of the lowest loaded segment.
  std::uint64_t lowest = UINT64_MAX;
  for (int i = 0; i < eh.e_phnum; ++i)
    if (g_phdrs[i].p_type == PT_LOAD && g_phdrs[i].p_vaddr < lowest) lowest = g_phdrs[i].p_vaddr;
  if (lowest == UINT64_MAX) lowest = 0;
  // Converts the run-time address to the file's own address. For a program linked at 0x400000 and
  // mapped there, 0x401136 - 0x400000 + 0x400000 gives 0x401136; for a library whose lowest
  // segment is 0, the result is just the offset from the base.
  const std::uint64_t vaddr = addr - m.base + (lowest & ~std::uint64_t{0xfff});

  const Elf64_Shdr& strs = g_shdrs[eh.e_shstrndx];
  // Keeps one byte back for the terminator, so at most 16383 bytes of section names are read.
  const std::size_t strLen = strs.sh_size < sizeof g_shstr - 1 ? strs.sh_size : sizeof g_shstr - 1;
  const bool haveNames = ReadAt(fd, g_shstr, strLen, strs.sh_offset);
  g_shstr[haveNames ? strLen : 0] = '\0';
  ::close(fd);

  for (int i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr& s = g_shdrs[i];
    // Sections without SHF_ALLOC, such as debug data, occupy no memory at run time and cannot hold
    // the address.
    if ((s.sh_flags & SHF_ALLOC) == 0 || s.sh_addr == 0) continue;
    // Because the end is included, an address on the border of two adjoining sections matches
    // both; the first in table order is reported.
    if (vaddr < s.sh_addr || vaddr > s.sh_addr + s.sh_size) continue;
    const char* name = s.sh_name < strLen ? g_shstr + s.sh_name : "";
    out.Add(texts::kCrashSection);
    out.Add(name);
    out.Add(texts::kCrashSectionOffset);
    out.AddHex(vaddr - s.sh_addr);
    return;
  }
}

// "%04d年%02d月%02d日  %02d时%02d分%02d秒" of the local time, from the offset kept at install.
template <std::size_t N>
void AddLocalDate(FixedText<N>& out) {
  // The date is worked out by hand because localtime_r may take locks or allocate, which a signal
  // handler must not risk.
  const long long t = static_cast<long long>(std::time(nullptr)) + g_crash.utcOffset;
  long long days = t / 86400;
  long long secs = t % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder: t = -1 gives
  // day 0 and -1 seconds, corrected to day -1 and 86399 seconds.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01.
  days += 719468;
  // Days are now counted from 1 March of year 0, so the leap day falls at the end of a year. An
  // era is 400 years, or 146097 days. For 1970-01-01, days is 719468, era 4, doe 135080, yoe 369
  // and doy 306.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March as 0. Continuing the example, doy 306 gives mp 10 and day 1; mp 10
  // is January, which belongs to the next calendar year, so 369 + 1600 + 1 gives 1970.
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.AddDec(static_cast<std::uint64_t>(year), 4);
  out.Add(texts::kCrashYear);
  out.AddDec(static_cast<std::uint64_t>(month), 2);
  out.Add(texts::kCrashMonth);
  out.AddDec(static_cast<std::uint64_t>(day), 2);
  out.Add(texts::kCrashDay);
  out.AddDec(static_cast<std::uint64_t>(secs / 3600), 2);
  out.Add(texts::kCrashHour);
  out.AddDec(static_cast<std::uint64_t>(secs / 60 % 60), 2);
  out.Add(texts::kCrashMinute);
  out.AddDec(static_cast<std::uint64_t>(secs % 60), 2);
  out.Add(texts::kCrashSecond);
}

// Builds the whole description in a stack buffer first and writes it after a dashed line and the
// date. A module path that does not fit is dropped whole, while the pieces after it are still
// tried.
void ExceptionReport(std::uint32_t code, std::uintptr_t address) {
  FixedText<2048> text;
  text.Add(Headline(code));
  text.AddHex(code, 8);
  text.Add(texts::kCrashAfterCode);
  text.Add(texts::kCrashAddress);
  text.AddHex(address);
  text.Add(texts::kCrashModule);
  const Module m = ModuleOf(address);
  text.Add(m.path);
  AddSection(text, m, address);

  const TextAppender& file = g_crash.report;
  if (file.GetPath()[0] == '\0') return;
  FixedText<128> date;
  AddLocalDate(date);
  file.Append(texts::kCrashDashes);
  file.AppendLineEnd();
  file.Append(date.view());
  file.AppendLineEnd();
  file.Append(text.view());
  file.AppendLineEnd();
  file.AppendLineEnd();
}

void StackReport(std::uintptr_t ip) {
  FixedText<kStackTextCap> text;
  text.Add(texts::kCrashStackHead);
  text.Add(ModuleOf(ip).path);
  text.Add(texts::kCrLf);

  void* frames[kMaxFrames];
  const int n = backtrace(frames, static_cast<int>(kMaxFrames));
  // Start at the faulting frame, past the handler's own frames.
  int first = 0;
  // If the faulting address is not among the frames, first stays 0 and the walk is printed from
  // the handler's own frames on.
  for (int i = 0; i < n; ++i)
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == ip) {
      first = i;
      break;
    }
  for (int i = first; i < n; ++i) {
    Dl_info dl{};
    // Frames for which the loader knows no symbol, such as static functions missing from the
    // dynamic symbol table, are skipped, so the printed walk can have gaps.
    if (dladdr(frames[i], &dl) == 0 || dl.dli_sname == nullptr || dl.dli_saddr == nullptr) continue;
    FixedText<kStackTextCap> frame;
    frame.Add(texts::kCrashFrameName);
    frame.Add(dl.dli_sname);
    frame.Add(texts::kCrashFrameOffset);
    frame.AddHex(reinterpret_cast<std::uintptr_t>(frames[i]) -
                 reinterpret_cast<std::uintptr_t>(dl.dli_saddr));
    const bool whole = frame.Add(texts::kCrLf);
    if (whole) text.Add(frame.view());  // a frame that does not fit is left out
  }

  const TextAppender& file = g_crash.report;
  if (file.GetPath()[0] == '\0') return;
  file.Append(texts::kCrashStackBanner);
  file.AppendLineEnd();
  file.Append(text.view());
  file.Append(texts::kCrashDashes);
  file.AppendLineEnd();
  file.AppendLineEnd();
}

int SignalIndex(int sig) {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    if (kSignals[i] == sig) return static_cast<int>(i);
  return -1;
}

// Hands the signal to the handler installed before ours; without one, the default action
// ends the process (a fault re-raises itself when the instruction runs again).
void PassOn(int sig, siginfo_t* info, void* uctx) {
  const int idx = SignalIndex(sig);
  struct sigaction prev {};
  // For a signal not in the list prev stays zeroed, which reads as SIG_DFL and leads to the
  // default action below.
  if (idx >= 0) prev = g_crash.previous[idx];
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction != nullptr) {
    prev.sa_sigaction(sig, info, uctx);
    return;
  }
  // sa_handler and sa_sigaction may share storage, so SA_SIGINFO decides which one is valid.
  // SIG_IGN is not honoured: returning from an ignored fault would run the same instruction again
  // without end.
  if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
      prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // A positive si_code marks a signal raised by the kernel, where returning repeats the fault. One
  // sent by kill or raise has no instruction to repeat. The signal is blocked while its handler
  // runs, so the raised one takes effect on return.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);  // sent, not a fault: send again
}

void CrashHandler(int sig, siginfo_t* info, void* uctx) {
  // The report's system calls change errno, and the interrupted code may go on if an earlier
  // handler recovers from the signal.
  const int savedErrno = errno;
  if (!g_crash.busy.test_and_set()) {
    const FaultContext fc = ContextOf(uctx);
    ExceptionReport(ExceptionCode(sig, info, fc), fc.ip);
    StackReport(fc.ip);
  }
  errno = savedErrno;
  PassOn(sig, info, uctx);
}

}  // namespace

void SetCrashReportPath(std::string_view windowsPath) {
  // Leaves room for the terminator, which string_view::copy does not write.
  windowsPath = windowsPath.substr(0, kCrashPathCap - 1);
  windowsPath.copy(g_crash.windowsPath, windowsPath.size());
  g_crash.windowsPath[windowsPath.size()] = '\0';
  g_crash.report.SetPath(windowsPath.empty() ? std::string()
                                             : platform::NativePathString(windowsPath));
}

// The alternate stack belongs to the calling thread, so construct and destroy the object on the
// same thread. If mapping or registering fails, mem_ stays null and active() returns false.
ThreadCrashStack::ThreadCrashStack() {
  void* mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(mem, kAltStackSize);
    return;
  }
  mem_ = mem;
}

ThreadCrashStack::~ThreadCrashStack() {
  if (mem_ == nullptr) return;
  stack_t ss{};
  // Disabled before the memory is unmapped; otherwise a signal in between would be delivered on a
  // stack that no longer exists.
  ss.ss_flags = SS_DISABLE;
  ::sigaltstack(&ss, nullptr);
  ::munmap(mem_, kAltStackSize);
}

void InstallCrashHandler() {
  if (g_crash.installed) return;
  // readlink adds no terminator, hence the reserved byte and the explicit zero; a failure leaves
  // an empty path, and AddSection then adds nothing.
  const ssize_t n = ::readlink("/proc/self/exe", g_crash.exePath, sizeof g_crash.exePath - 1);
  g_crash.exePath[n > 0 ? n : 0] = '\0';
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_crash.utcOffset = local.tm_gmtoff;
  // The first backtrace loads the unwinder; do it now, not in the handler.
  void* warm[2];
  (void)backtrace(warm, 2);

  void* mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // Without an alternate stack the handlers are still installed and run on the normal stack, which
  // serves every fault except an overflow of that stack.
  if (mem != MAP_FAILED) {
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, nullptr) == 0) {
      g_crash.altStack = mem;
    } else {
      ::munmap(mem, kAltStackSize);
    }
  }
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = CrashHandler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kSignals[i], &sa, &g_crash.previous[i]);
  }
  g_crash.installed = true;
}

void RemoveCrashHandler() {
  if (!g_crash.installed) return;
  // The old handlers go back first, so that CrashHandler is no longer installed when its stack is
  // dropped. Call this on the installing thread, since sigaltstack affects only the caller.
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    ::sigaction(kSignals[i], &g_crash.previous[i], nullptr);
  if (g_crash.altStack != nullptr) {
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    ::sigaltstack(&ss, nullptr);
    ::munmap(g_crash.altStack, kAltStackSize);
    g_crash.altStack = nullptr;
  }
  g_crash.installed = false;
}

}  // namespace tevo::gateway
