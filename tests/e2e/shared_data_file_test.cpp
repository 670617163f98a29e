// One data file used by both builds in turn: what the first-run set-up or
// an update of one writes (a salted password verifier, digested by OpenSSL
// on POSIX and by BCrypt on Windows) admits its login in the other, and the
// login it replaced no longer.
//
// It needs both programs, so it runs in the run against the Windows build
// alone, where programPath() is lending-desk.exe (under wine) and
// builtProgramPath() is this build's POSIX program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

struct Direction {
  const char* label;
  bool posixMakes;  // the POSIX build sets up and later logs in after the other's update
};

class SharedDataFile : public ::testing::TestWithParam<Direction> {};

RunResult runBy(const std::string& program, const TestFolder& folder, const std::string& input) {
  RunOptions options;
  options.program = program;
  return runProgram(folder, input, options);
}

TEST_P(SharedDataFile, EachBuildAdmitsTheLoginTheOtherStored) {
  const std::string maker = GetParam().posixMakes ? builtProgramPath() : programPath();
  const std::string user = GetParam().posixMakes ? programPath() : builtProgramPath();
  ASSERT_NE(maker, user) << "the environment names no Windows build";
  TestFolder folder;
  const std::string refused = usernamePrompt() + passwordPrompt() + loginFailedLine();

  RunResult setUp = runBy(maker, folder, "desk\nfirst pass\nfirst pass\ndesk\nfirst pass\n0\n");
  EXPECT_EQ(setUp.output, firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                              startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(setUp.exitStatus, 1);
  ASSERT_EQ(folder.readFile(kDataFile).value_or("").size(), kHeaderSize);

  // The other build admits that login and replaces it.
  RunResult update = runBy(user, folder, "desk\nfirst pass\n5\nlibrarian\nnew pass\n\n");
  EXPECT_EQ(update.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  EXPECT_EQ(update.exitStatus, 1);
  EXPECT_EQ(update.errorOutput, "");
  const std::string updated = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(updated.size(), kHeaderSize);

  // The first build admits the new login alone.
  RunResult login = runBy(maker, folder, "desk\nfirst pass\nlibrarian\nnew pass\n0\n");
  EXPECT_EQ(login.output, welcomeScreen() + loginScreen() + refused + usernamePrompt() + passwordPrompt() +
                              mainMenu() + thankYou());
  EXPECT_EQ(login.exitStatus, 1);
  EXPECT_EQ(login.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), updated);
}

INSTANTIATE_TEST_SUITE_P(Builds, SharedDataFile,
                         ::testing::Values(Direction{"PosixFileInWindows", true},
                                           Direction{"WindowsFileInPosix", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
