// Start-up: the first-run set-up that creates the data file, and what an
// existing data file of any kind is spared.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

TEST(FirstRun, CreatesTheHeaderAndTheNextStartAdmitsOnlyThatLogin) {
  TestFolder folder;
  RunResult first = runProgram(folder, "name\nopen sesame\nopen sesame\nname\nopen sesame\n0\n");
  EXPECT_EQ(first.output, firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                              startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(first.exitStatus, 1);
  EXPECT_EQ(first.errorOutput, "");

  ASSERT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  const std::string file = folder.readFile(kDataFile).value();
  ASSERT_EQ(file.size(), kHeaderSize);
  expectWrittenHeader(file, "name\n");
  EXPECT_EQ(file.find("sesame"), std::string::npos) << "the password is stored in clear";

  // The wrong letter case of the username, then a wrong password, then the
  // login chosen at set-up.
  RunResult second = runProgram(folder, "Name\nopen sesame\nname\nopen Sesame\nname\nopen sesame\n0\n");
  const std::string failed = usernamePrompt() + passwordPrompt() + loginFailedLine();
  EXPECT_EQ(second.output, welcomeScreen() + loginScreen() + failed + failed + usernamePrompt() + passwordPrompt() +
                               mainMenu() + thankYou());
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

// Permission bits are POSIX's; on Windows the folder's access rules decide.
TEST(FirstRun, NewDataFileIsTheOperatorsAlone) {
  TestFolder folder;
  runProgram(folder, "name\npw\npw\n");
  ASSERT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.permissionBits(kDataFile), 0600u);
}

struct SetUpCase {
  const char* label;
  std::string input;     // the set-up dialogue's lines, then a login follows
  std::string dialogue;  // what set-up shows after its introduction
  std::string username;  // the login it stores, as typed
  std::string password;
};


class SetUpAnswers : public ::testing::TestWithParam<SetUpCase> {};

// Each case ends in a login with what set-up should have stored, so a wrong
// line stored shows as a failed login.
TEST_P(SetUpAnswers, RefusesWhatDoesNotFitAndStoresWhatWasAccepted) {
  const SetUpCase& c = GetParam();
  TestFolder folder;
  RunResult run = runProgram(folder, c.input + c.username + "\n" + c.password + "\n0\n");
  EXPECT_EQ(run.output, firstRunIntro() + c.dialogue + startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize);
  expectWrittenHeader(file, c.username + "\n");
}

const std::string U = newUsernamePrompt();
const std::string P = newPasswordPrompt();
const std::string R = repeatPasswordPrompt();

INSTANTIATE_TEST_SUITE_P(
    FirstRun, SetUpAnswers,
    ::testing::Values(
        SetUpCase{"EmptyUsername", "\nname\npw\npw\n", U + usernameRefused() + U + P + R, "name", "pw"},
        SetUpCase{"UsernameOf29", std::string(29, 'a') + "\nname\npw\npw\n", U + usernameRefused() + U + P + R,
                  "name", "pw"},
        // The rest of the long line is thrown away, not taken as the next answer.
        SetUpCase{"UsernameOf60", std::string(60, 'b') + "\nname\npw\npw\n", U + usernameRefused() + U + P + R,
                  "name", "pw"},
        SetUpCase{"UsernameOf28", std::string(28, 'c') + "\npw\npw\n", U + P + R, std::string(28, 'c'), "pw"},
        SetUpCase{"EmptyPassword", "name\n\npw\npw\n", U + P + passwordRefused() + P + R, "name", "pw"},
        SetUpCase{"PasswordOf19", "name\n" + std::string(19, 'p') + "\npw\npw\n", U + P + passwordRefused() + P + R,
                  "name", "pw"},
        SetUpCase{"PasswordOf18", "name\n" + std::string(18, 'q') + "\n" + std::string(18, 'q') + "\n", U + P + R,
                  "name", std::string(18, 'q')},
        // A repeat that differs asks for the password again, and the new
        // pair is what counts.
        SetUpCase{"RepeatDiffers", "name\nfirst\nfirsT\nsecond\nsecond\n", U + P + R + passwordsDiffer() + P + R,
                  "name", "second"}),
    [](const auto& info) { return std::string(info.param.label); });

struct EndCase {
  const char* label;
  std::string input;
  std::string dialogue;  // after the introduction, before the closing line break
};


class SetUpEndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(SetUpEndOfInput, CreatesNoFile) {
  const EndCase& c = GetParam();
  TestFolder folder;
  RunResult run = runProgram(folder, c.input);
  EXPECT_EQ(run.output, firstRunIntro() + c.dialogue + "\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    FirstRun, SetUpEndOfInput,
    ::testing::Values(EndCase{"AtUsername", "", U},
                      // A name cut off by the end of the input has no line break: refused.
                      EndCase{"InsideUsername", "nam", U + usernameRefused() + U},
                      EndCase{"AtPassword", "name\n", U + P},
                      EndCase{"AtRepeat", "name\npw\n", U + P + R},
                      EndCase{"AfterMismatch", "name\npw\npx\n", U + P + R + passwordsDiffer() + P}),
    [](const auto& info) { return std::string(info.param.label); });

struct ExistingCase {
  const char* label;
  std::string bytes;
  unsigned mode;
  std::string afterLoginFrame;
  int exitStatus;
};


class ExistingDataFile : public ::testing::TestWithParam<ExistingCase> {};

// Nobody gets in with such a file, and it is never replaced or repaired.
TEST_P(ExistingDataFile, GetsNoSetUpAndIsLeftAsItWas) {
  const ExistingCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.bytes, c.mode);
  // A program that wrongly replaced the file would have the right to.
  folder.giveWorkFolderToTestUser();
  RunOptions options;
  // Permission bits bind only an unprivileged user; the other cases run as
  // the current user, so that they run on Windows too.
  options.unprivileged = c.mode == 0000;
  RunResult run = runProgram(folder, kLoginInput, options);
  EXPECT_EQ(run.output, welcomeScreen() + loginScreen() + c.afterLoginFrame);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.permissionBits(kDataFile), c.mode);
  ASSERT_EQ(::chmod(folder.pathOf(kDataFile).c_str(), 0600), 0);
  EXPECT_EQ(folder.readFile(kDataFile), c.bytes);
}

std::string fourFailures() {
  const std::string failed = usernamePrompt() + passwordPrompt() + loginFailedLine();
  return failed + failed + failed + failed + loginFailedScreen();
}

INSTANTIATE_TEST_SUITE_P(
    FirstRun, ExistingDataFile,
    ::testing::Values(ExistingCase{"Empty", "", 0600, fourFailures(), 0},
                      ExistingCase{"TenBytes", std::string("admin\n\0\0\0\0", 10), 0600, fourFailures(), 0},
                      ExistingCase{"Damaged", std::string(150, '\xff'), 0640, fourFailures(), 0},
                      ExistingCase{"Unreadable", clearTextHeader(), 0000, fileNotOpened(), 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FirstRun, HeaderThatCannotBeWrittenLeavesNoFile) {
  TestFolder folder;
  RunOptions options;
  options.fileSizeLimit = 10;
  RunResult run = runProgram(folder, "name\npw\npw\n" + std::string(kLoginInput), options);
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R + creationFailed());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

TEST(FirstRun, FolderThatCannotBeWrittenGetsNoFileAndTheLoginSaysSo) {
  TestFolder folder;
  ASSERT_EQ(::chmod(folder.workPath().c_str(), 0555), 0);
  RunOptions options;
  options.unprivileged = true;
  RunResult run = runProgram(folder, "name\npw\npw\n" + std::string(kLoginInput), options);
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R + welcomeScreen() + loginScreen() + fileNotOpened());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

// A file size limit with SIGXFSZ at its default kills the set-up at an exact
// byte of its header: every byte from the first to the last. No kill leaves
// a data file that would lock the desk out, and each start removes what the
// killed one before it left, so the last start sets up the desk as usual.
TEST(FirstRun, KilledAtAnyByteOfTheHeaderLeavesNoDataFile) {
  TestFolder folder;
  for (std::uint64_t limit = 0; limit < kHeaderSize; ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = limit;
    options.fileSizeLimitKills = true;
    RunResult run = runProgram(folder, "name\npw\npw\n", options);
    EXPECT_EQ(run.signal, SIGXFSZ);
    EXPECT_FALSE(folder.exists(kDataFile));
  }
  RunResult run = runProgram(folder, "name\npw\npw\nname\npw\n0\n");
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R + startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile).value_or("").size(), kHeaderSize);
}

// Another window finished its set-up while this one was asking: its file is
// never replaced, and its login is the desk's.
TEST(FirstRun, DataFileThatAppearsMeanwhileIsNeverReplaced) {
  TestFolder folder;
  RunResult run = runProgramWithPause(
      folder, "name\npw\n", "Repeat Password:", [&] { folder.writeFile(kDataFile, clearTextHeader()); },
      "pw\n" + std::string(kLoginInput) + "0\n");
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R + startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader());
}

enum class Leftover { TornHeader, Fifo, DanglingLink };

class LeftoverSetUpFile : public ::testing::TestWithParam<Leftover> {};

// Whatever stands under the set-up file's name when set-up starts is removed,
// never followed, and never waited on.
TEST_P(LeftoverSetUpFile, IsRemovedByTheNextSetUp) {
  TestFolder folder;
  const std::string path = folder.pathOf(kSetUpFile);
  switch (GetParam()) {
    case Leftover::TornHeader:
      folder.writeFile(kSetUpFile, clearTextHeader().substr(0, 20));
      break;
    case Leftover::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Leftover::DanglingLink:
      ASSERT_EQ(::symlink("planted.bin", path.c_str()), 0);
      break;
  }
  RunResult run = runProgram(folder, "name\npw\npw\nname\npw\n0\n");
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R + startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile).value_or("").size(), kHeaderSize);
}

INSTANTIATE_TEST_SUITE_P(FirstRun, LeftoverSetUpFile,
                         ::testing::Values(Leftover::TornHeader, Leftover::Fifo, Leftover::DanglingLink),
                         [](const ::testing::TestParamInfo<Leftover>& info) {
                           switch (info.param) {
                             case Leftover::TornHeader: return "TornHeader";
                             case Leftover::Fifo: return "Fifo";
                             case Leftover::DanglingLink: return "DanglingLink";
                           }
                           return "";
                         });

// A scratch file that a killed delete or set-up left beside a whole data
// file is gone once the next start reaches the login, whatever runs then.
class LeftoverScratchFile : public ::testing::TestWithParam<const char*> {};

TEST_P(LeftoverScratchFile, IsRemovedByTheNextStart) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  folder.writeFile(GetParam(), clearTextHeader() + "torn");
  RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader());
}

// While another program holds the lock that guards it (the data file's for
// a delete's copy, its own for a set-up's file), the file may be that
// program's work in progress: the start leaves it and does not wait.
TEST_P(LeftoverScratchFile, WhoseLockIsHeldElsewhereStaysAndIsNotWaitedFor) {
  const std::string name = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  folder.writeFile(name, clearTextHeader() + "torn");
  const std::string guard = name == kTempFile ? kDataFile : name;
  const int held = ::open(folder.pathOf(guard).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
  ASSERT_EQ(::close(held), 0);
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(folder.exists(name));
  EXPECT_EQ(folder.readFile(name), clearTextHeader() + "torn");
}

INSTANTIATE_TEST_SUITE_P(Startup, LeftoverScratchFile, ::testing::Values(kTempFile, kSetUpFile),
                         [](const auto& info) { return std::string(info.param) == kTempFile ? "DeleteCopy" : "SetUpFile"; });

}  // namespace
}  // namespace desk::testing
