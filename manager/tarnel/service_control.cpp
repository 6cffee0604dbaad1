#include "manager/tarnel/service_control.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>
#include <vector>

extern char** environ;

namespace tevo::manager {

bool StartServiceControl(const std::string& programDir, QObject* context, std::function<void(std::string)> done) {
  const std::string program = programDir + "/tevosc";
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<std::string> words{program, "query", kGateServiceName};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return false;
  }
  // Reads the output as it comes; at its end the child is reaped and done is called.
  auto output = std::make_shared<std::string>();
  auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, output, pid, done, fd = pipeFds[0]] {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      output->append(buf, static_cast<std::size_t>(n));
      return;
    }
    notifier->setEnabled(false);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    notifier->deleteLater();
    done(*output);
  });
  return true;
}

}  // namespace tevo::manager
