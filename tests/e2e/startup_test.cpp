// Start-up: the first-run set-up that creates the data file, and what an
// existing data file of any kind is spared.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "desk_lock.h"
#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// An answer file written on Windows ends its lines in CR LF: each ends a
// line as an LF does, so the login is stored as typed, and a later start
// whose lines end in LF alone is admitted by it (and one with CR LF again).
// A CR on its own stays a character of the line, as before.
TEST(FirstRun, AnAnswerFileWithCrLfLineEndsStoresTheLoginAsTyped) {
  TestFolder folder;
  RunResult first = runProgram(folder, "name\r\nopen sesame\r\nopen sesame\r\nname\r\nopen sesame\r\n0\r\n");
  EXPECT_EQ(first.output, firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                              startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(first.exitStatus, 1);
  expectWrittenHeader(folder.readFile(kDataFile).value_or(""), "name\n");

  RunResult typed = runProgram(folder, "name\nopen sesame\n0\n");
  EXPECT_EQ(typed.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(typed.exitStatus, 1);

  // A lone CR is no line end: "na\rme" is not the username.
  RunResult loneCr = runProgram(folder, "na\rme\nopen sesame\n");
  EXPECT_EQ(loneCr.output.find("MAIN MENU"), std::string::npos);
  EXPECT_EQ(loneCr.exitStatus, 0);
}

struct ClosedStreamCase {
  const char* label;
  int descriptor;  // closed by the shell that starts the program
};

class ClosedStandardStream : public ::testing::TestWithParam<ClosedStreamCase> {};

// A standard stream that the program is started without (`2>&-`) is opened
// on the null device before any file, so no file of the program's ever
// stands as the standard input, output or error: strace shows under which
// descriptor each file of the program was opened. The dialogue ends in a
// delete that a file size limit fails, with its message; the data file
// stays whole. (With the standard input closed nothing can be typed, and
// the login ends as at the end of the input.)
TEST_P(ClosedStandardStream, IsOpenedOnTheNullDeviceBeforeAnyFile) {
  const ClosedStreamCase& c = GetParam();
  TestFolder folder;
  const std::string file = clearTextHeader() + bookRecord(7, "A\n", "B\n", "C\n", 1, 1, 2000) +
                           bookRecord(8, "D\n", "E\n", "F\n", 1, 1, 2000) + bookRecord(9, "G\n", "H\n", "I\n", 1, 1, 2000);
  folder.writeFile(kDataFile, file);
  const std::string log = folder.ioPath() + "/strace.log";
  RunOptions options;
  // The limit (one block of 512 bytes, less than a header and a record)
  // binds the program alone, not strace's log.
  options.startedBy = {"strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat", "/bin/sh", "-c",
                       "ulimit -f 1 && exec \"$0\" " + std::to_string(c.descriptor) + (c.descriptor == 0 ? "<&-" : ">&-")};
  // A sanitizer build's leak check cannot run under strace, and would fail
  // the run at its end.
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n7\n0\n", options);

  if (c.descriptor == 0) {
    EXPECT_EQ(run.exitStatus, 0) << "four logins that met the end of the input";
  } else {
    EXPECT_EQ(run.exitStatus, 1);
  }
  if (c.descriptor == 2) {
    EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + "\n\t\t\tFacing issue while deleting record\n");
  }
  EXPECT_TRUE(folder.readFile(kDataFile) == file);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});

  std::ifstream traced(log);
  std::stringstream lines;
  lines << traced.rdbuf();
  const std::string trace = lines.str();
  ASSERT_NE(trace.find("/dev/null"), std::string::npos) << "strace is missing, or the run did not start";
  const std::regex opened(R"re(open(?:at)?\((?:AT_FDCWD, )?"([^"]*)".*\) = (\d+))re");
  int filesOfTheProgram = 0;
  for (auto match = std::sregex_iterator(trace.begin(), trace.end(), opened); match != std::sregex_iterator(); ++match) {
    const std::string name = (*match)[1];
    if (name != kDataFile && name != kTempFile && name != kSetUpFile && name != ".") continue;
    ++filesOfTheProgram;
    EXPECT_GE(std::stoi((*match)[2]), 3) << name << " opened as a standard stream";
  }
  EXPECT_GT(filesOfTheProgram, 0);
  if (c.descriptor != 0) {
    EXPECT_NE(trace.find("\"tmp.bin\""), std::string::npos) << "the dialogue never reached the delete";
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, ClosedStandardStream,
                         ::testing::Values(ClosedStreamCase{"Input", 0}, ClosedStreamCase{"Output", 1},
                                           ClosedStreamCase{"Error", 2}),
                         [](const auto& info) { return std::string(info.param.label); });

struct ArgumentsCase {
  const char* label;
  std::vector<std::string> arguments;
};

class StartedWithArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// The desk takes no arguments: given any, it starts nothing (no set-up in a
// folder without a register, no lock file beside one), says so in one line
// on the standard error, and ends with status 2.
TEST_P(StartedWithArguments, RefusesToStartAndTouchesNothing) {
  const ArgumentsCase& c = GetParam();
  for (const bool withRegister : {false, true}) {
    SCOPED_TRACE(withRegister ? "beside a register" : "in a folder without one");
    TestFolder folder;
    if (withRegister) folder.writeFile(kDataFile, clearTextHeader());
    RunOptions options;
    options.arguments = c.arguments;
    RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n", options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput,
              "lending-desk: takes no arguments; start it in the register's folder "
              "(see the manual page lending-desk(1))\n");
    EXPECT_EQ(folder.names(), withRegister ? std::vector<std::string>{kDataFile} : std::vector<std::string>{});
    EXPECT_FALSE(folder.exists(kLockFile));
    if (withRegister) {
      EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, StartedWithArguments,
                         ::testing::Values(ArgumentsCase{"Help", {"--help"}}, ArgumentsCase{"Version", {"--version"}},
                                           ArgumentsCase{"ShortHelp", {"-h"}}, ArgumentsCase{"AWord", {"reports"}},
                                           ArgumentsCase{"AnEmptyOne", {""}},
                                           ArgumentsCase{"EndOfOptions", {"--"}},
                                           ArgumentsCase{"Two", {"--file", "MorvantquistLibBookS.bin"}}),
                         [](const auto& info) { return std::string(info.param.label); });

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

struct ObstacleCase {
  const char* label;
  std::function<void(const TestFolder&)> prepare;
  std::string line;        // what the screen says instead of asking
  std::vector<std::string> left;  // the working folder's names afterwards
  bool unprivileged = false;
  bool needsAnotherAccount = false;  // a file of the test's own account, which runs as another
};

class SetUpObstacle : public ::testing::TestWithParam<ObstacleCase> {};

// What would make any set-up fail is found before the login is asked for:
// one line names it, the run ends with status 1, and nothing is created,
// instead of a whole dialogue typed in vain and "File is not opened" at
// every start.
TEST_P(SetUpObstacle, IsNamedBeforeAnythingIsAsked) {
  const ObstacleCase& c = GetParam();
  if (c.needsAnotherAccount && !runningAsRoot()) GTEST_SKIP() << "the program runs as the test's own account";
  TestFolder folder;
  c.prepare(folder);
  RunOptions options;
  options.unprivileged = c.unprivileged;
  RunResult run = runProgram(folder, "name\npw\npw\n" + std::string(kLoginInput), options);
  EXPECT_EQ(run.output, frame("First Run Setup") + c.line + "\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.names(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    FirstRun, SetUpObstacle,
    ::testing::Values(
        ObstacleCase{"FolderUnderTheSetUpName",
                     [](const TestFolder& folder) { ASSERT_EQ(::mkdir(folder.pathOf(kSetUpFile).c_str(), 0755), 0); },
                     "\n\n\t\t\tA folder named MorvantquistLibBookS.bin.new blocks the set-up.", {kSetUpFile}},
        ObstacleCase{"FolderThatCannotBeWritten",
                     [](const TestFolder& folder) { ASSERT_EQ(::chmod(folder.workPath().c_str(), 0555), 0); },
                     "\n\n\t\t\tThis folder cannot be written, so no data file can be set up here.", {}, true},
        // Another account's file, which this one may not even read.
        ObstacleCase{"AnotherAccountsSetUpFile",
                     [](const TestFolder& folder) {
                       folder.giveWorkFolderToTestUser();
                       folder.writeFile(kSetUpFile, "theirs", 0600);
                       ASSERT_EQ(::chown(folder.pathOf(kSetUpFile).c_str(), 0, 0), 0);  // root's, not the test user's
                     },
                     "\n\n\t\t\tMorvantquistLibBookS.bin.new is another account's and blocks the set-up.",
                     {kSetUpFile}, true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A file size limit at any byte of the header, with SIGXFSZ at its default
// as a shell's ulimit leaves it: the write fails instead of killing the
// set-up, the screen says so, and no data file is left that would lock the
// desk out, nor a set-up file; the next start sets up the desk as usual.
TEST(FirstRun, FileSizeLimitAtAnyByteOfTheHeaderIsReportedAndLeavesNoFile) {
  TestFolder folder;
  for (std::uint64_t limit = 0; limit < kHeaderSize; ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = limit;
    options.fileSizeLimitKills = true;
    RunResult run = runProgram(folder, "name\npw\npw\n", options);
    EXPECT_EQ(run.output, firstRunIntro() + U + P + R + creationFailed());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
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
  // Told, before the welcome screen, whose login is the desk's now.
  EXPECT_EQ(run.output, firstRunIntro() + U + P + R +
                            "\n\n\t\t\tThe desk was set up meanwhile in another window: its login is the one to use.\n" +
                            "\t\t\t Enter any key to continue....." + startupToLogin() + mainMenu() + thankYou());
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

// While another program holds the desk's lock, which guards both a delete's
// copy and a set-up's file, the file may be that program's work in
// progress: the start leaves it and does not wait.
TEST_P(LeftoverScratchFile, WhoseLockIsHeldElsewhereStaysAndIsNotWaitedFor) {
  const std::string name = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  folder.writeFile(name, clearTextHeader() + "torn");
  HeldDeskLock held(folder);
  ASSERT_TRUE(held.ok());
  RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
  ASSERT_TRUE(held.release());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_TRUE(folder.exists(name));
  EXPECT_EQ(folder.readFile(name), clearTextHeader() + "torn");
}

INSTANTIATE_TEST_SUITE_P(Startup, LeftoverScratchFile, ::testing::Values(kTempFile, kSetUpFile),
                         [](const auto& info) { return std::string(info.param) == kTempFile ? "DeleteCopy" : "SetUpFile"; });

}  // namespace
}  // namespace desk::testing
