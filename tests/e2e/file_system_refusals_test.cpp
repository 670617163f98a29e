// What the program does when the file system refuses it: a data file that
// can no longer be read or written, a folder where no file can be created,
// and a dangling symbolic link where the delete puts its scratch file. Each
// refusal ends the run with status 1 after the operation's message and
// changes nothing; what the file system still allows goes on working.
//
// The tests run as root in CI, where permission bits do not stop anything,
// so these runs are made as the unprivileged test user.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

const std::string kFirst = typedBookRecord(1, "Emma", "Jane", "Anne", 2, 2, 2002);
const std::string kSecond = typedBookRecord(2, "Ulysses", "James", "Molly", 16, 6, 1904);
const std::string kRegister = clearTextHeader() + kFirst + kSecond;

RunOptions asTestUser() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}

struct RefusedOperationCase {
  const char* label;
  unsigned modeAfterLogin;  // the data file's permission bits from the menu on
  std::string typed;        // after the login
  std::string shown;        // after the first menu
};

void PrintTo(const RefusedOperationCase& c, std::ostream* os) { *os << c.label; }

class DataFileRefusedAfterLogin : public ::testing::TestWithParam<RefusedOperationCase> {};

// The file is readable at the login and is then taken away from the program,
// as an operator of another account might: each operation reports it under
// its own frame (or under the menu, where it opens the file first).
TEST_P(DataFileRefusedAfterLogin, IsReportedAndLeftAsItWas) {
  const RefusedOperationCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, kRegister);
  // With the folder its own, a faulty program could replace or add files.
  folder.giveWorkFolderToTestUser();
  const std::string path = folder.pathOf(kDataFile);
  RunResult run = runProgramWithPause(
      folder, kLoginInput, "Enter choice => ", [&] { ASSERT_EQ(::chmod(path.c_str(), c.modeAfterLogin), 0); },
      c.typed, asTestUser());

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.shown);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.permissionBits(kDataFile), c.modeAfterLogin);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(folder.readFile(kDataFile), kRegister);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, DataFileRefusedAfterLogin,
    ::testing::Values(
        RefusedOperationCase{"AddUnreadable", 0000, "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n",
                             fileNotOpened()},
        RefusedOperationCase{"AddReadOnly", 0400, "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n", fileNotOpened()},
        RefusedOperationCase{"ViewUnreadable", 0000, "3\n\n0\n", viewScreen() + fileNotOpened()},
        RefusedOperationCase{"SearchUnreadable", 0000, "2\nEmma\n\n0\n", "\n\t\t\t" + fileNotOpened()},
        RefusedOperationCase{"DeleteUnreadable", 0000, "4\n1\n0\n", frame("Delete Books Details") + fileNotOpened()},
        RefusedOperationCase{"UpdateUnreadable", 0000, "5\nnew\npw\n\n", frame("Update Credential") + fileNotOpened()},
        RefusedOperationCase{"UpdateReadOnly", 0400, "5\nnew\npw\n\n", frame("Update Credential") + fileNotOpened()}),
    [](const auto& info) { return std::string(info.param.label); });

enum class NotRegular { Fifo, LinkToDevZero };

struct OperationCase {
  const char* label;
  std::string typed;  // after the login
  std::string shown;  // after the first menu
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.label; }

class NotARegularFileAfterLogin : public ::testing::TestWithParam<std::tuple<NotRegular, OperationCase>> {};

// The data file is replaced after the login by something that is not a
// regular file: a FIFO, which would keep an open waiting for a writer, or a
// link to /dev/zero, which would read as endless zeros. Each operation
// reports it at once and leaves it in place.
TEST_P(NotARegularFileAfterLogin, IsReportedWithoutWaiting) {
  const auto& [kind, c] = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, kRegister);
  const std::string path = folder.pathOf(kDataFile);
  RunResult run = runProgramWithPause(
      folder, kLoginInput, "Enter choice => ",
      [&] {
        ASSERT_EQ(::unlink(path.c_str()), 0);
        if (kind == NotRegular::Fifo) {
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
          ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        }
      },
      c.typed);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.shown);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(kind == NotRegular::Fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, NotARegularFileAfterLogin,
    ::testing::Combine(
        ::testing::Values(NotRegular::Fifo, NotRegular::LinkToDevZero),
        ::testing::Values(OperationCase{"Add", "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n", fileNotOpened()},
                          OperationCase{"View", "3\n\n0\n", viewScreen() + fileNotOpened()},
                          OperationCase{"Search", "2\nEmma\n\n0\n", "\n\t\t\t" + fileNotOpened()},
                          OperationCase{"Delete", "4\n1\n0\n", frame("Delete Books Details") + fileNotOpened()},
                          OperationCase{"Update", "5\nnew\npw\n\n", frame("Update Credential") + fileNotOpened()})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == NotRegular::Fifo ? "Fifo" : "LinkToDevZero") +
             std::get<1>(info.param).label;
    });

// A folder that lets the operator write the data file but make no files in
// it. Each change finds out before its first prompt whether it can be made,
// so that nothing is typed in vain: without a lock file none can take the
// lock, and the delete, which builds its new file beside the old one, can
// never be made there, which it says in words of its own. Once a lock file
// is there, Add works, since it writes in place. View works throughout.
struct UnwritableFolderCase {
  const char* label;
  bool lockFile;
  std::string typed;  // after the login
  std::string shown;  // after the first menu
  bool added = false;  // the record typed at Add is stored
};

void PrintTo(const UnwritableFolderCase& c, std::ostream* os) { *os << c.label; }

class FolderThatCannotBeWritten : public ::testing::TestWithParam<UnwritableFolderCase> {};

TEST_P(FolderThatCannotBeWritten, IsFoundBeforeTheFirstPrompt) {
  const UnwritableFolderCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, kRegister);
  if (c.lockFile) folder.writeFile(kLockFile, "");
  ASSERT_EQ(::chmod(folder.workPath().c_str(), 0555), 0);
  const std::vector<std::string> before = folder.names();

  RunResult run = runProgram(folder, std::string(kLoginInput) + c.typed, asTestUser());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.shown);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(folder.exists(kLockFile), c.lockFile);
  EXPECT_EQ(folder.readFile(kDataFile),
            c.added ? kRegister + typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000) : kRegister);
}

const std::string kAddTyped = "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n";
const std::string kViewShown = viewScreen() + viewedRecord(1, 1, "Emma\n", "Jane\n", 2, 2, 2002) +
                               viewedRecord(2, 2, "Ulysses\n", "James\n", 16, 6, 1904) + viewClosing() + mainMenu() +
                               thankYou();

INSTANTIATE_TEST_SUITE_P(
    FileSystem, FolderThatCannotBeWritten,
    ::testing::Values(
        UnwritableFolderCase{"AddWithoutALockFile", false, kAddTyped, fileNotOpened()},
        UnwritableFolderCase{"UpdateWithoutALockFile", false, "5\nnew\npw\n\n",
                             frame("Update Credential") + fileNotOpened()},
        UnwritableFolderCase{"DeleteWithoutALockFile", false, "4\n1\n0\n",
                             frame("Delete Books Details") + deleteFolderNotWritable()},
        UnwritableFolderCase{"ViewWithoutALockFile", false, "3\n\n0\n", kViewShown},
        UnwritableFolderCase{"DeleteBesideALockFile", true, "4\n1\n0\n",
                             frame("Delete Books Details") + deleteFolderNotWritable()},
        UnwritableFolderCase{"AddBesideALockFile", true, kAddTyped, addDialogue() + mainMenu() + thankYou(), true}),
    [](const auto& info) { return std::string(info.param.label); });

// A symbolic link under the scratch file's name is never followed: a link to
// a file that does not exist must not bring that file into being, and the
// delete does its work. (A link to an existing file is in delete_test.cpp.)
TEST(FileSystem, DanglingTempFileLinkIsNotFollowed) {
  TestFolder folder;
  folder.writeFile(kDataFile, kRegister);
  ASSERT_EQ(::symlink("planted.bin", folder.pathOf(kTempFile).c_str()), 0);
  // The program could create the link's target if it followed it.
  folder.giveWorkFolderToTestUser();

  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n1\n0\n", asTestUser());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + kSecond);
  EXPECT_EQ(folder.permissionBits(kDataFile), 0600u);
}

// Something that is not a lock file stands under the lock file's name: no
// change can take the lock, so each says so before its first prompt and
// changes nothing; what stands
// there is never followed, replaced or removed. A set-up then makes no data
// file, and the login says so. View still shows the records.
enum class InTheLocksPlace { Folder, DanglingLink, LinkToAFile };

struct LockRefusedCase {
  const char* label;
  bool setUp;  // no data file: the start sets up the desk
  std::string typed;
  std::string shown;
};

class LockFileRefused : public ::testing::TestWithParam<std::tuple<InTheLocksPlace, LockRefusedCase>> {};

TEST_P(LockFileRefused, IsReportedAndNothingChanges) {
  const auto& [standing, c] = GetParam();
  TestFolder folder;
  if (!c.setUp) folder.writeFile(kDataFile, kRegister);
  folder.writeFile("elsewhere", "not a lock file");
  switch (standing) {
    case InTheLocksPlace::Folder: ASSERT_TRUE(std::filesystem::create_directory(folder.pathOf(kLockFile))); break;
    case InTheLocksPlace::DanglingLink: ASSERT_EQ(::symlink("planted", folder.pathOf(kLockFile).c_str()), 0); break;
    case InTheLocksPlace::LinkToAFile: ASSERT_EQ(::symlink("elsewhere", folder.pathOf(kLockFile).c_str()), 0); break;
  }

  RunResult run = runProgram(folder, c.typed);
  EXPECT_EQ(run.output, c.shown);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), c.setUp ? std::nullopt : std::optional<std::string>(kRegister));
  EXPECT_EQ(folder.readFile("elsewhere"), "not a lock file");
  EXPECT_FALSE(folder.exists("planted"));
  const std::vector<std::string> left =
      c.setUp ? std::vector<std::string>{"elsewhere"} : std::vector<std::string>{kDataFile, "elsewhere"};
  EXPECT_EQ(folder.names(), left);
  if (standing == InTheLocksPlace::Folder) {
    EXPECT_TRUE(std::filesystem::is_directory(folder.pathOf(kLockFile)));
  }

  if (c.setUp) return;
  RunResult view = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");
  EXPECT_EQ(view.output, startupToLogin() + mainMenu() + viewScreen() +
                             viewedRecord(1, 1, "Emma\n", "Jane\n", 2, 2, 2002) +
                             viewedRecord(2, 2, "Ulysses\n", "James\n", 16, 6, 1904) + viewClosing() + mainMenu() +
                             thankYou());
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, LockFileRefused,
    ::testing::Combine(
        ::testing::Values(InTheLocksPlace::Folder, InTheLocksPlace::DanglingLink, InTheLocksPlace::LinkToAFile),
        ::testing::Values(
            LockRefusedCase{"Add", false, std::string(kLoginInput) + "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n",
                            startupToLogin() + mainMenu() + fileNotOpened()},
            LockRefusedCase{"Delete", false, std::string(kLoginInput) + "4\n1\n0\n",
                            startupToLogin() + mainMenu() + frame("Delete Books Details") + fileNotOpened()},
            LockRefusedCase{"Update", false, std::string(kLoginInput) + "5\nnew\npw\n\n",
                            startupToLogin() + mainMenu() + frame("Update Credential") + fileNotOpened()},
            LockRefusedCase{"SetUp", true, "name\npw\npw\n" + std::string(kLoginInput),
                            firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                                welcomeScreen() + loginScreen() + fileNotOpened()})),
    [](const auto& info) {
      const InTheLocksPlace standing = std::get<0>(info.param);
      return std::string(standing == InTheLocksPlace::Folder         ? "Folder"
                         : standing == InTheLocksPlace::DanglingLink ? "DanglingLink"
                                                                     : "LinkToAFile") +
             std::get<1>(info.param).label;
    });

}  // namespace
}  // namespace desk::testing
