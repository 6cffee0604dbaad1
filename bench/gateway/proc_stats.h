#pragma once
// Figures of a running process read from /proc: resident memory and its peak, CPU time,
// context switches summed over its threads. Linux only; every reader gives -1 when the
// value cannot be read.

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tevo::bench {

// The process id of a child of this process whose command name is comm; -1 when none.
inline pid_t FindChild(const std::string& comm) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (stat.substr(open + 1, close - open - 1) != comm) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) {
      found = static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// A "Name:   value kB" line of a status file; -1 when missing.
inline long StatusField(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// VmRSS, VmHWM (KiB), Threads of the process.
inline long StatusValue(pid_t pid, const std::string& field) {
  return StatusField("/proc/" + std::to_string(pid) + "/status", field);
}

// utime + stime of the whole process in clock ticks.
inline long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long utime = -1, stime = -1;
  // Fields after the command: state is field 3, utime field 14, stime field 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// Voluntary and involuntary context switches summed over every thread: the number of
// times the process's threads went to sleep or were taken off a CPU.
inline long ContextSwitches(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = ::opendir(dir.c_str());
  if (tasks == nullptr) return -1;
  long sum = 0;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string status = dir + "/" + e->d_name + "/status";
    const long v = StatusField(status, "voluntary_ctxt_switches");
    const long n = StatusField(status, "nonvoluntary_ctxt_switches");
    if (v > 0) sum += v;
    if (n > 0) sum += n;
  }
  ::closedir(tasks);
  return sum;
}

// Resets the process's peak resident size (VmHWM) to its present size.
inline bool ResetPeak(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace tevo::bench
