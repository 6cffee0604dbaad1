#include "tools/tevo-client/exit_codes.h"

#include <cstdio>

#include "platform/gbk.h"

namespace tevo::tools::client {
namespace {

int Report(tevo::client::ShareClass& s, const char* what, int otherwise) {
  std::fprintf(stderr, "tevo-client: %s failed: %s (%s)\n", what, platform::GbkToConsole(s.m_strErrMsg).c_str(),
               s.m_strResultCode.c_str());
  return s.m_strResultCode == kTimeoutResult ? kExitTimeout : otherwise;
}

}  // namespace

int UsageError(const std::string& text) {
  std::fprintf(stderr, "tevo-client: %s\n(tevo-client --help shows the usage)\n", text.c_str());
  return kExitUsage;
}

int Failed(tevo::client::ShareClass& s, const char* what) { return Report(s, what, kExitRefused); }
int LinkFailed(tevo::client::ShareClass& s, const char* what) { return Report(s, what, kExitConnection); }

int LocalFailure(const std::string& text) {
  std::fprintf(stderr, "tevo-client: %s\n", text.c_str());
  return kExitRefused;
}

}  // namespace tevo::tools::client
