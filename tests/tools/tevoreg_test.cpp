// Runs the real tevoreg program against a temporary machine prefix.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/temp_prefix.h"

namespace tevo::tools {
namespace {

namespace reg = platform::registry;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs tevoreg with args, feeding input on standard input; killed after 30 s.
Result RunTevoreg(const std::vector<std::string>& args, const std::string& input = "") {
  signal(SIGPIPE, SIG_IGN);  // the program may exit before reading its input
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setenv("LC_ALL", "C.UTF-8", 1);
    const std::string program = std::string(TEVO_BIN_DIR) + "/tevoreg";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    // the program may not read its input
  }
  close(in[1]);
  Result r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  if (open > 0) kill(pid, SIGKILL);
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class TevoregTest : public ::testing::Test {
 protected:
  std::string Raw(const std::filesystem::path& p) const {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  testing::TempPrefix prefix_;
};

TEST_F(TevoregTest, AddAndQueryInRegExeStyle) {
  Result r = RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "GatePath", "/d", "c:\\Tevo2000\\"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "The operation completed successfully.\n");
  ASSERT_EQ(RunTevoreg({"add", "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000", "/v", "GatePort", "/t", "REG_DWORD", "/d",
                        "8888"}).status, 0);
  ASSERT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000\\Client", "/v", "X", "/d", "1"}).status, 0);

  r = RunTevoreg({"query", "hklm\\software\\tevo2000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\n"
            "    GatePath    REG_SZ    c:\\Tevo2000\\\n"
            "    GatePort    REG_DWORD    0x22b8\n"
            "\n"
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\\Client\n");
  r = RunTevoreg({"query", "HKLM\\SOFTWARE\\TEVO2000", "/v", "gateport"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000\n    GatePort    REG_DWORD    0x22b8\n\n");
}

TEST_F(TevoregTest, DwordDataIsDecimalOrHex) {
  struct Case {
    const char* data;
    int status;
    std::uint32_t value;
  } cases[] = {{"30", 0, 30}, {"0x1e", 0, 30}, {"0XFFFFFFFF", 0, 0xFFFFFFFFu}, {"4294967296", 1, 0},
               {"0x100000000", 1, 0}, {"12abc", 1, 0}, {"-1", 1, 0}, {"0x", 1, 0}};
  for (const Case& c : cases) {
    reg::DeleteValue("SOFTWARE\\T", "N");
    const Result r = RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "N", "/t", "REG_DWORD", "/d", c.data, "/f"});
    EXPECT_EQ(r.status, c.status) << c.data;
    std::uint32_t n = 0;
    if (c.status == 0) {
      EXPECT_EQ(reg::ReadDword("SOFTWARE\\T", "N", n), 1) << c.data;
      EXPECT_EQ(n, c.value) << c.data;
    } else {
      EXPECT_FALSE(r.err.empty()) << c.data;
      EXPECT_NE(reg::ReadDword("SOFTWARE\\T", "N", n), 1) << c.data;
    }
  }
}

TEST_F(TevoregTest, OverwriteAndDeleteAskWithoutForce) {
  ASSERT_EQ(reg::WriteString("SOFTWARE\\T", "V", "old"), 1);
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}, "no\n").status, 1);
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}).status, 1);  // no answer
  std::string text;
  ASSERT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/d", "new"}, "yes\n").status, 0);
  ASSERT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(text, "new");

  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V"}, "n\n").status, 1);
  EXPECT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 1);
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V", "/f"}).status, 0);
  EXPECT_EQ(reg::ReadString("SOFTWARE\\T", "V", text), 0);
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T", "/v", "V", "/f"}).status, 1);
  EXPECT_EQ(RunTevoreg({"delete", "HKLM\\SOFTWARE\\T"}, "y\n").status, 0);
  EXPECT_EQ(reg::KeyName("SOFTWARE\\T", text), 0);
}

TEST_F(TevoregTest, FailuresExitOneWithAMessage) {
  ASSERT_EQ(reg::WriteString("SOFTWARE\\T", "V", "x"), 1);
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"query"},
      {"frobnicate", "HKLM\\SOFTWARE\\T"},
      {"query", "HKCU\\SOFTWARE\\T"},
      {"query", "SOFTWARE\\T"},
      {"query", "HKLM\\SOFTWARE\\Missing"},
      {"query", "HKLM\\SOFTWARE\\T", "/v", "Missing"},
      {"query", "HKLM\\SOFTWARE\\T", "/d", "x"},
      {"add", "HKLM\\SOFTWARE\\T", "/v", "V"},
      {"add", "HKLM\\SOFTWARE\\T", "/d", "x"},
      {"add", "HKLM\\SOFTWARE\\T", "/v", "V", "/t", "REG_BINARY", "/d", "x", "/f"},
      {"add", "HKLM\\SOFTWARE\\T", "/v"},
      {"delete", "HKLM\\SOFTWARE\\Missing", "/f"},
      {"import", "/nonexistent/file.reg"},
      {"export", "HKLM\\SOFTWARE\\Missing", "out.reg"},
  };
  for (const auto& args : bad) {
    const Result r = RunTevoreg(args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(r.status, 1) << joined;
    EXPECT_FALSE(r.err.empty()) << joined;
  }
}

TEST_F(TevoregTest, DamagedRegistryIsReportedAndKept) {
  const std::filesystem::path file = prefix_.path() / "system.reg";
  std::ofstream(file, std::ios::binary) << "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S\r\n";
  Result r = RunTevoreg({"query", "HKLM\\S"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  r = RunTevoreg({"add", "HKLM\\S", "/v", "A", "/d", "x", "/f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Raw(file), "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\S\r\n");
}

TEST_F(TevoregTest, ExportImportAndGbkText) {
  // Arguments and output are UTF-8 (the locale); the registry holds GBK bytes.
  ASSERT_EQ(RunTevoreg({"add", "HKLM\\SOFTWARE\\TEVO2000", "/v", "Name", "/d", "\xe8\xaf\x81\xe5\x88\xb8"}).status, 0);
  std::string text;
  ASSERT_EQ(reg::ReadString("SOFTWARE\\TEVO2000", "Name", text), 1);
  EXPECT_EQ(text, "证券");  // GBK literal
  Result r = RunTevoreg({"query", "HKLM\\SOFTWARE\\TEVO2000", "/v", "Name"});
  EXPECT_NE(r.out.find("REG_SZ    \xe8\xaf\x81\xe5\x88\xb8\n"), std::string::npos) << r.out;

  const std::string out = (prefix_.path() / "tevo.reg").string();
  ASSERT_EQ(RunTevoreg({"export", "HKLM\\SOFTWARE\\TEVO2000", out}).status, 0);
  EXPECT_EQ(Raw(out), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\TEVO2000]\r\n\"Name\"=\"证券\"\r\n");
  ASSERT_EQ(reg::DeleteKey("SOFTWARE"), 1);
  ASSERT_EQ(RunTevoreg({"import", out}).status, 0);
  ASSERT_EQ(reg::ReadString("SOFTWARE\\TEVO2000", "Name", text), 1);
  EXPECT_EQ(text, "证券");
}

}  // namespace
}  // namespace tevo::tools
