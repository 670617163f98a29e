// The login: four attempts against the header read once, lines that run
// over into the next field, and a data file that cannot be read.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

struct LoginCase {
  const char* label;
  std::string header;
  std::string input;
  int failures;   // failed attempts shown before the menu or the "Login Failed" screen
  bool admitted;  // the menu opens (and the input's "0" leaves it)
};


class LoginAttempts : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginAttempts, ShowExactlyTheAttemptsMade) {
  const LoginCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.header);
  RunResult run = runProgram(folder, c.input);

  std::string expected = welcomeScreen() + loginScreen();
  for (int i = 0; i < c.failures; ++i) expected += usernamePrompt() + passwordPrompt() + loginFailedLine();
  expected += c.admitted ? usernamePrompt() + passwordPrompt() + mainMenu() + thankYou() : loginFailedScreen();
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exitStatus, c.admitted ? 1 : 0);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), c.header);
}

const std::string kWrong = "admin\nsecreT\n";
const std::string k29(29, 'u');

INSTANTIATE_TEST_SUITE_P(
    Login, LoginAttempts,
    ::testing::Values(
        LoginCase{"FirstAttempt", clearTextHeader(), std::string(kLoginInput) + "0\n", 0, true},
        LoginCase{"WrongLetterCase", clearTextHeader(), "Admin\nsecret\nadmin\nSecret\nADMIN\nSECRET\n", 4, false},
        // The right login typed fifth is never asked for.
        LoginCase{"FourFailuresThenNoFifthPrompt", clearTextHeader(),
                  kWrong + kWrong + kWrong + kWrong + kLoginInput + "0\n", 4, false},
        LoginCase{"RightAtTheFourthAttempt", clearTextHeader(), kWrong + kWrong + kWrong + kLoginInput + "0\n", 3,
                  true},
        LoginCase{"EndOfInputAtOnce", clearTextHeader(), "", 4, false},
        LoginCase{"EndOfInputAtThePassword", clearTextHeader(), "admin\n", 4, false},
        // The line's 29 characters are the username; its rest is the password,
        // taken without waiting.
        LoginCase{"UsernameLineOf29FeedsThePassword", clearTextHeader(k29, "pw\n"), k29 + "pw\n0\n", 0, true},
        // Only the line break is left for the password, so the next line
        // becomes the next attempt's username.
        LoginCase{"UsernameOf29LeavesItsLineBreakAsThePassword", clearTextHeader(k29, "secret\n"),
                  k29 + "\nsecret\n", 4, false},
        // 29 + 19 characters fill both fields; the rest of the line is the
        // next attempt's username.
        LoginCase{"LineOf48FeedsTheNextAttempt", clearTextHeader(),
                  std::string(48, 'x') + "admin\nsecret\n0\n", 1, true},
        LoginCase{"LineOf48OnlyItsLineBreakLeft", clearTextHeader(),
                  std::string(48, 'x') + "\n" + kLoginInput + "0\n", 4, false},
        LoginCase{"LineOf48MatchingBothFields", clearTextHeader(k29, std::string(19, 'p')),
                  k29 + std::string(19, 'p') + "\n0\n", 0, true},
        LoginCase{"HeaderOfZerosAdmitsNobody", std::string(kHeaderSize, '\0'),
                  "\n\n\n\n" + std::string(kLoginInput) + "\n\n", 4, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Only a regular file is a data file; opening anything else must not wait
// (a FIFO would wait for a writer) nor read without end (/dev/zero).
enum class Unopenable { Unreadable, Folder, DanglingLink, Fifo, LinkToDevZero };

const char* unopenableName(Unopenable kind) {
  switch (kind) {
    case Unopenable::Unreadable: return "Unreadable";
    case Unopenable::Folder: return "Folder";
    case Unopenable::DanglingLink: return "DanglingLink";
    case Unopenable::Fifo: return "Fifo";
    case Unopenable::LinkToDevZero: return "LinkToDevZero";
  }
  return "?";
}

void PrintTo(Unopenable kind, std::ostream* os) { *os << unopenableName(kind); }

class DataFileNotOpened : public ::testing::TestWithParam<Unopenable> {};

TEST_P(DataFileNotOpened, EndsRightAfterTheLoginFrame) {
  TestFolder folder;
  const std::string path = folder.pathOf(kDataFile);
  switch (GetParam()) {
    case Unopenable::Unreadable:
      folder.writeFile(kDataFile, clearTextHeader(), 0000);
      break;
    case Unopenable::Folder:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    case Unopenable::DanglingLink:
      ASSERT_EQ(::symlink("gone.bin", path.c_str()), 0);
      break;
    case Unopenable::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Unopenable::LinkToDevZero:
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
      break;
  }
  RunOptions options;
  // Permission bits bind only an unprivileged user; the other cases run as
  // the current user, so that a folder is tried on Windows too.
  options.unprivileged = GetParam() == Unopenable::Unreadable;
  RunResult run = runProgram(folder, kLoginInput, options);
  EXPECT_EQ(run.output, welcomeScreen() + loginScreen() + fileNotOpened());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");

  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  struct stat info;
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  switch (GetParam()) {
    case Unopenable::Unreadable:
      EXPECT_EQ(info.st_mode & 07777, 0000u);
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader());
      break;
    case Unopenable::Folder:
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      break;
    case Unopenable::DanglingLink: {
      char target[PATH_MAX] = {};
      EXPECT_EQ(::readlink(path.c_str(), target, sizeof target - 1), 8);
      EXPECT_STREQ(target, "gone.bin");
      break;
    }
    case Unopenable::Fifo:
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      break;
    case Unopenable::LinkToDevZero:
      EXPECT_TRUE(S_ISLNK(info.st_mode));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Login, DataFileNotOpened,
                         ::testing::Values(Unopenable::Unreadable, Unopenable::Folder, Unopenable::DanglingLink,
                                           Unopenable::Fifo, Unopenable::LinkToDevZero),
                         [](const ::testing::TestParamInfo<Unopenable>& info) {
                           return std::string(unopenableName(info.param));
                         });

}  // namespace
}  // namespace desk::testing
