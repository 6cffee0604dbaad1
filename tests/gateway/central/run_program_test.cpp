/*
 * Runs small system programs through RunProgram and checks what comes back: the exit status of a
 * program that ended by itself, and -1 both for one that cannot be started and for one stopped at
 * its time limit. The second argument is the text the program reads on its standard input.
 * CommandLine is checked beside it as the plain text form of the same argument list.
 */
#include "gateway/central/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/gateway/central/link_test_support.h"

namespace tevo::gateway {
namespace {

class RunProgramTest : public ::testing::Test, public testing::LinkTestBase {};

TEST_F(RunProgramTest, ExitStatusOfTheProgram) {
  EXPECT_EQ(RunProgram({"/bin/true"}, "", 10000), 0);
  EXPECT_EQ(RunProgram({"/bin/false"}, "", 10000), 1);
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "exit 7"}, "", 10000), 7);
}

TEST_F(RunProgramTest, ProgramsThatCannotRunFail) {
  EXPECT_EQ(RunProgram({}, "", 1000), -1);
  EXPECT_EQ(RunProgram({"true"}, "", 1000), -1);  // only by absolute path
  EXPECT_EQ(RunProgram({"/nonexistent/program"}, "", 1000), -1);
}

TEST_F(RunProgramTest, ProgramPastItsTimeIsKilled) {
  EXPECT_EQ(RunProgram({"/bin/sleep", "30"}, "", 200), -1);
}

TEST_F(RunProgramTest, InputReachesTheProgramAndArgumentsAreNotInterpreted) {
  const std::string out = (dir() / "out.txt").string();
  ASSERT_EQ(RunProgram({"/usr/bin/tee", out}, "user\nsecret\n", 10000), 0);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "user\nsecret\n");

  // A shell would split this text at the semicolon and create the marker.
  const auto marker = dir() / "marker";
  ASSERT_EQ(RunProgram({"/bin/echo", "x; touch " + marker.string()}, "", 10000), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(CommandLine({"/usr/sbin/ip", "route", "del", "10.1.2.3/32"}),
            "/usr/sbin/ip route del 10.1.2.3/32");
}

}  // namespace
}  // namespace tevo::gateway
