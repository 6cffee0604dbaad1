#pragma once
// Crash tests: a writer runs in a child process and is killed with SIGKILL at a moment the
// test chooses, once the writer has said it is ready; the test then checks what it left.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tevo::testing {

// Forks a child that runs writer(readyFd): it writes one byte to readyFd once the kill may
// fall and then goes on writing until it is killed. The parent waits for that byte, then
// for wait() to return, kills the child and reaps it. True when the child got ready and
// died of the kill (not of its own end or fault).
template <typename Writer, typename Wait>
bool KillOnceAfter(Writer writer, Wait wait) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(ready[0]);
    writer(ready[1]);
    ::_exit(0);  // a writer that stops by itself was not killed: the test sees it
  }
  ::close(ready[1]);
  char byte = 0;
  const bool gotReady = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (gotReady) wait();
  ::kill(child, SIGKILL);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return gotReady && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// KillOnceAfter, the kill falling `delay` after the child got ready.
template <typename Writer>
bool KillOnce(Writer writer, std::chrono::microseconds delay) {
  return KillOnceAfter(writer, [delay] { std::this_thread::sleep_for(delay); });
}

// In the child of KillOnce: runs a writer program of the build, with the ready
// descriptor's number as its last argument and its output in the file `output`.
inline void ExecWriter(const std::string& program, std::vector<std::string> args, int readyFd,
                       const std::string& output) {
  args.insert(args.begin(), program);
  args.push_back(std::to_string(readyFd));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// A writer killed at random moments, 100 times: write(0) runs first, then the child says
// it is ready and calls write(1), write(2), ... until the kill, which falls within 3 ms.
// check() runs after each kill.
template <typename Write, typename Check>
void KillWriterAtRandom(Write write, Check check) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const bool killed = KillOnce(
        [&](int readyFd) {
          write(0);
          (void)!::write(readyFd, "r", 1);
          for (int generation = 1;; ++generation) write(generation);
        },
        std::chrono::microseconds(random() % 3000));
    ASSERT_TRUE(killed);
    check();
  }
}

}  // namespace tevo::testing
