// The console mode's start parameters: copied, blanked in the process's own argument text,
// and the secrets taken from standard input when the site is followed by "-".
#include "gateway/service/start_params.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tevo::gateway {
namespace {

// An argv whose strings live in one block, as the kernel lays them out.
struct Argv {
  explicit Argv(const std::vector<std::string>& args) {
    for (const std::string& a : args) block.insert(block.end(), a.begin(), a.end()), block.push_back('\0');
    std::size_t at = 0;
    for (const std::string& a : args) {
      ptrs.push_back(block.data() + at);
      at += a.size() + 1;
    }
  }
  std::string Visible() const { return std::string(block.begin(), block.end()); }
  std::vector<char> block;
  std::vector<char*> ptrs;
};

TEST(StartParams, ArgumentsAreCopiedAndBlankedInPlace) {
  Argv argv({"TevoGate", "-debug", "SITE0001", "secretpw", "12345678"});
  std::istringstream in("unused\n");
  const auto args = TakeStartParameters(static_cast<int>(argv.ptrs.size()), argv.ptrs.data(), in);
  EXPECT_EQ(args, (std::vector<std::string>{"TevoGate", "-debug", "SITE0001", "secretpw", "12345678"}));
  const std::string visible = argv.Visible();
  EXPECT_EQ(visible.find("secretpw"), std::string::npos);
  EXPECT_EQ(visible.find("12345678"), std::string::npos);
  EXPECT_EQ(visible.find("SITE0001"), std::string::npos);
  EXPECT_EQ(visible.rfind("TevoGate", 0), 0u);
  EXPECT_NE(visible.find("-debug"), std::string::npos);
}

TEST(StartParams, SecretsComeFromTheInputAfterADash) {
  struct Case {
    const char* input;
    std::vector<std::string> tail;  // after program, switch and site
  } cases[] = {
      {"secretpw\n12345678\n", {"secretpw", "12345678"}},
      {"secretpw\r\n12345678\r\ndevpass\r\n", {"secretpw", "12345678", "devpass"}},
      {"secretpw\n12345678\ndevpass\nignored\n", {"secretpw", "12345678", "devpass"}},
      {"secretpw\n", {"secretpw"}},  // too few: start-up refuses the count
      {"", {}},
  };
  for (const Case& c : cases) {
    Argv argv({"TevoGate", "-debug", "SITE0001", "-"});
    std::istringstream in(c.input);
    auto args = TakeStartParameters(static_cast<int>(argv.ptrs.size()), argv.ptrs.data(), in);
    std::vector<std::string> want{"TevoGate", "-debug", "SITE0001"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(args, want) << c.input;
  }
}

TEST(StartParams, ADashAmongMoreParametersIsAParameter) {
  Argv argv({"TevoGate", "-debug", "SITE0001", "-", "12345678"});
  std::istringstream in("secretpw\n");
  const auto args = TakeStartParameters(static_cast<int>(argv.ptrs.size()), argv.ptrs.data(), in);
  EXPECT_EQ(args, (std::vector<std::string>{"TevoGate", "-debug", "SITE0001", "-", "12345678"}));
}

}  // namespace
}  // namespace tevo::gateway
