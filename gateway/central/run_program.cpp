#include "gateway/central/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace tevo::gateway {

namespace {

// Closes a descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits for pid to end within timeoutMs: its wait status, or -1 (still running).
int WaitChild(pid_t pid, int timeoutMs) {
  Fd pidFd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    if (pidFd.fd >= 0) {
      pollfd p{pidFd.fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    } else {
      // No pidfd on this kernel: look again after a short while.
      std::this_thread::sleep_for(std::chrono::milliseconds(left.count() < 20 ? left.count() : 20));
    }
  }
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& stdinText, int timeoutMs) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return -1;
  // Standard input is one end of a socket pair, so the writer can refuse SIGPIPE.
  int pipeFds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return -1;
  Fd readEnd{pipeFds[0]};
  Fd writeEnd{pipeFds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readEnd.fd, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  ::close(readEnd.fd);
  readEnd.fd = -1;

  // The input is small (a user name and a password) and goes at once; a program that does
  // not read it finds it unread. MSG_NOSIGNAL: a program that has gone raises no SIGPIPE.
  if (!stdinText.empty()) {
    ssize_t ignored =
        ::send(writeEnd.fd, stdinText.data(), stdinText.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
  }
  ::close(writeEnd.fd);
  writeEnd.fd = -1;

  const int status = WaitChild(pid, timeoutMs);
  if (status < 0) {
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

}  // namespace tevo::gateway
