/*
 * Logs in against a ready-made data file, leaves by menu choice 0 and checks everything the run
 * printed.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

TEST(Smoke, FixtureLoginThenExit) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  // Choice 0 ends with status 1; four failed logins end with 0.
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
}

}  // namespace
}  // namespace desk::testing
