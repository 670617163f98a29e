// Update Password on the real program: the header written in place, the
// records untouched, the file kept the same file (links, owner, a folder
// that cannot be written), the login afterwards, and a header write that
// fails.
//
// Each update digests the new password, and each login against it digests the
// typed one, so these runs are slower than the other screens'.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "desk_lock.h"
#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Logs in with the fixture login, chooses Update and types `lines`.
RunResult updateRun(const TestFolder& folder, std::string_view lines, const RunOptions& options = {}) {
  return runProgram(folder, std::string(kLoginInput) + "5\n" + std::string(lines), options);
}

const std::string kRecords = bookRecord(1, "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021) +
                             bookRecord(2, "Emma\n", "Jane Austen\n", "Anne\n", 29, 2, 2000);

TEST(UpdateCredential, ReplacesTheHeaderAndKeepsTheRecords) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + frame("Update Credential") + "\n\n\t\t\tNew Username:" +
                            "\n\n\t\t\tNew Password:" + "\n\t\t\tYour Password has been changed successfully" +
                            "\n\t\t\ttLogin Again:");
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  ASSERT_EQ(file.size(), kHeaderSize + kRecords.size());
  expectWrittenHeader(file, "librarian\n");
  EXPECT_EQ(file.find("new pass"), std::string::npos);
  EXPECT_EQ(file.substr(kHeaderSize), kRecords);
}

// The header is written in place: every byte after it stays, a torn end
// included, and no journal is left...
TEST(UpdateCredential, KeepsEveryByteAfterTheHeader) {
  TestFolder folder;
  const std::string after = kRecords + bookRecord(3, "Torn\n", "Author\n", "Student\n", 1, 1, 2001).substr(0, 100);
  folder.writeFile(kDataFile, clearTextHeader() + after);
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  expectWrittenHeader(file, "librarian\n");
  EXPECT_EQ(file.substr(kHeaderSize), after);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// ... and the file's permission bits (POSIX's; Windows has none).
TEST(UpdateCredential, KeepsThePermissionBits) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords, 0640);
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));
  EXPECT_EQ(folder.permissionBits(kDataFile), 0640u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// The file stays the same file: a symbolic link under the data file's name
// stays a link, and the file it leads to gets the new login.
TEST(UpdateCredential, ThroughASymbolicLinkChangesItsTargetAndTheLinkStays) {
  TestFolder folder;
  folder.writeFile("register.bin", clearTextHeader() + kRecords);
  ASSERT_EQ(::symlink("register.bin", folder.pathOf(kDataFile).c_str()), 0);
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));

  struct stat info;
  ASSERT_EQ(::lstat(folder.pathOf(kDataFile).c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  const std::string file = folder.readFile("register.bin").value();
  expectWrittenHeader(file, "librarian\n");
  EXPECT_EQ(file.substr(kHeaderSize), kRecords);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, "register.bin"}));
}

// A second name of the file (a hard link) still names it afterwards.
TEST(UpdateCredential, AHardLinkStaysShared) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  ASSERT_EQ(::link(folder.pathOf(kDataFile).c_str(), folder.pathOf("second.bin").c_str()), 0);
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));

  struct stat data, second;
  ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &data), 0);
  ASSERT_EQ(::stat(folder.pathOf("second.bin").c_str(), &second), 0);
  EXPECT_EQ(data.st_ino, second.st_ino);
  EXPECT_EQ(data.st_nlink, 2u);
  expectWrittenHeader(folder.readFile("second.bin").value(), "librarian\n");
}

// Root updating another account's 0600 file leaves it that account's, so
// that account logs in with the new login afterwards.
TEST(UpdateCredential, RootUpdatingAnotherAccountsFileLeavesItThatAccounts) {
  if (!runningAsRoot()) GTEST_SKIP() << "needs root, to update another account's file";
  TestFolder folder;
  folder.giveWorkFolderToTestUser();
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);  // the test user's, 0600
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));

  struct stat info;
  ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, testUserId());
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  RunOptions asTestUser;
  asTestUser.unprivileged = true;
  RunResult login = runProgram(folder, "librarian\nnew pass\n0\n", asTestUser);
  EXPECT_EQ(login.output, startupToLogin() + mainMenu() + thankYou());
  expectEndedWell(login);
}

// Where no journal can be made (a folder this account may not write), the
// header is written in place alone, and the update works as an add does.
TEST(UpdateCredential, WorksInAFolderThatCannotBeWritten) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  // A folder in which the desk was set up, so that its lock file is there.
  folder.writeFile(kLockFile, "");
  ASSERT_EQ(::chmod(folder.workPath().c_str(), 0555), 0);
  RunOptions asTestUser;
  asTestUser.unprivileged = true;
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n", asTestUser);
  ASSERT_EQ(::chmod(folder.workPath().c_str(), 0755), 0);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  expectWrittenHeader(file, "librarian\n");
  EXPECT_EQ(file.substr(kHeaderSize), kRecords);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// No byte goes past the journal's 116 in any file: the register of 600
// records (280 KB) is never copied, so an update works where there is no
// room for a copy. A file size limit of 116 bytes stands for the disk.
TEST(UpdateCredential, NeedsNoRoomForACopyOfTheRegister) {
  TestFolder folder;
  std::string records;
  for (std::uint32_t id = 1; id <= 600; ++id) records += bookRecord(id, "Book\n", "Author\n", "Student\n", 1, 1, 2001);
  folder.writeFile(kDataFile, clearTextHeader() + records);
  RunOptions limited;
  limited.fileSizeLimit = 116;
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n", limited);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  expectWrittenHeader(file, "librarian\n");
  EXPECT_EQ(file.substr(kHeaderSize), records);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// An update killed just before its journal goes leaves the new header on
// disk and the journal beside it. A start while another program holds the
// data file's lock leaves the journal (it may guard that program's update)
// and the new login works; the next start undoes the update, and only the
// old login works.
TEST(UpdateCredential, AJournalLeftByAKillIsUndoneByTheNextStartThatGetsTheLock) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  RunOptions killedAtTheRemoval;
  killedAtTheRemoval.startedBy = {"strace", "-f", "-o", "/dev/null", "-e", "inject=unlink:signal=SIGKILL:when=1"};
  RunResult killed = updateRun(folder, "librarian\nnew pass\n\n", killedAtTheRemoval);
  ASSERT_NE(killed.exitStatus, 127) << "strace is missing";
  ASSERT_EQ(killed.signal, SIGKILL);
  ASSERT_EQ(folder.names(), (std::vector<std::string>{kDataFile, kJournalFile}));
  expectWrittenHeader(folder.readFile(kDataFile).value(), "librarian\n");

  HeldDeskLock held(folder);
  ASSERT_TRUE(held.ok());
  RunResult whileHeld = runProgram(folder, "librarian\nnew pass\n0\n");
  ASSERT_TRUE(held.release());
  EXPECT_EQ(whileHeld.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_TRUE(folder.exists(kJournalFile));

  RunResult undone = runProgram(folder, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(undone.output, startupToLogin() + mainMenu() + thankYou());
  expectEndedWell(undone);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + kRecords);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// A cut header write (the kill above, then half of the header put back by
// hand, as a power cut in the write can leave it) admits nobody until it is
// undone: a desk that may only read the data file cannot, and says at the
// login that the file is not opened; one that may write puts the old login
// back.
TEST(UpdateCredential, AMixedHeaderThatCannotBePutBackIsNotLoggedInto) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  RunOptions killedAtTheRemoval;
  killedAtTheRemoval.startedBy = {"strace", "-f", "-o", "/dev/null", "-e", "inject=unlink:signal=SIGKILL:when=1"};
  RunResult killed = updateRun(folder, "librarian\nnew pass\n\n", killedAtTheRemoval);
  ASSERT_NE(killed.exitStatus, 127) << "strace is missing";
  ASSERT_EQ(killed.signal, SIGKILL);
  const std::string mixed = folder.readFile(kDataFile).value().substr(0, 25) + clearTextHeader().substr(25);
  folder.writeFile(kDataFile, mixed + kRecords, 0400);  // the test user's, who may only read it
  // As if the test user's own update had been cut short.
  folder.giveWorkFolderToTestUser();
  if (runningAsRoot()) {
    ASSERT_EQ(::chown(folder.pathOf(kJournalFile).c_str(), testUserId(), testGroupId()), 0);
    ASSERT_EQ(::chown(folder.pathOf(kLockFile).c_str(), testUserId(), testGroupId()), 0);
  }

  RunOptions asTestUser;
  asTestUser.unprivileged = true;
  RunResult refused = runProgram(folder, std::string(kLoginInput) + "0\n", asTestUser);
  EXPECT_EQ(refused.output, welcomeScreen() + loginScreen() + fileNotOpened());
  expectEndedWell(refused);
  EXPECT_EQ(folder.readFile(kDataFile), mixed + kRecords);
  EXPECT_TRUE(folder.exists(kJournalFile));

  ASSERT_EQ(::chmod(folder.pathOf(kDataFile).c_str(), 0600), 0);
  RunResult undone = runProgram(folder, std::string(kLoginInput) + "0\n", asTestUser);
  EXPECT_EQ(undone.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + kRecords);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

TEST(UpdateCredential, ShortFileBecomesExactlyAHeader) {
  TestFolder folder;
  folder.writeFile(kDataFile, shortHeader());
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  EXPECT_EQ(file.size(), kHeaderSize);
  expectWrittenHeader(file, "librarian\n");
}

TEST(UpdateCredential, OnlyTheNewLoginIsAdmittedAfterwards) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));

  // The old login, the new username with the old password, then the new login.
  RunResult run = runProgram(folder, "admin\nsecret\nlibrarian\nsecret\nlibrarian\nnew pass\n0\n");
  const std::string attempt = usernamePrompt() + passwordPrompt();
  EXPECT_EQ(run.output, welcomeScreen() + loginScreen() + attempt + loginFailedLine() + attempt + loginFailedLine() +
                            attempt + mainMenu() + thankYou());
  expectEndedWell(run);
}

struct EntryCase {
  const char* label;
  std::string typed;          // the username and password lines
  std::string storedUsername;
  std::string loginInput;     // what logs in with the new credentials
};

class NewEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NewEntries, AreStoredAsReadAndAdmitTheirLogin) {
  const EntryCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = updateRun(folder, c.typed + "\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + updateDone());
  expectEndedWell(run);
  expectWrittenHeader(folder.readFile(kDataFile).value(), c.storedUsername);

  RunResult login = runProgram(folder, c.loginInput + "0\n");
  EXPECT_EQ(login.output, startupToLogin() + mainMenu() + thankYou());
  expectEndedWell(login);
}

const std::string k29 = std::string(29, 'U');
const std::string k19 = std::string(19, 'P');

INSTANTIATE_TEST_SUITE_P(
    UpdateCredential, NewEntries,
    ::testing::Values(
        // Empty lines at both prompts, so empty lines log in.
        EntryCase{"EnterAlone", "\n\n", "\n", "\n\n"},
        // 29 characters and no line break; the rest is discarded before the
        // password is read. At the login, a line of the same 29 characters
        // gives the rest of its line as the password.
        EntryCase{"LongUsername", k29 + "rest of it\npw\n", k29, k29 + "pw\n"},
        // 19 characters and no line break; at the login a line of the same 19
        // characters leaves its line break for the menu, which skips it.
        EntryCase{"LongPassword", "librarian\n" + k19 + "rest of it\n", "librarian\n", "librarian\n" + k19 + "\n"}),
    [](const auto& info) { return std::string(info.param.label); });

struct EndCase {
  const char* label;
  std::string typed;
  std::string screens;  // the Update screen up to where the input ends
  bool headerWritten;
};

class EndOfInputInUpdate : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfInputInUpdate, EndsWithStatusOne) {
  const EndCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords);
  RunResult run = updateRun(folder, c.typed);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.screens + "\n");
  expectEndedWell(run);
  const std::string file = folder.readFile(kDataFile).value();
  if (c.headerWritten) {
    expectWrittenHeader(file, "librarian\n");
    EXPECT_EQ(file.substr(kHeaderSize), kRecords);
  } else {
    EXPECT_EQ(file, clearTextHeader() + kRecords);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UpdateCredential, EndOfInputInUpdate,
    ::testing::Values(EndCase{"AtTheUsername", "", frame("Update Credential") + "\n\n\t\t\tNew Username:", false},
                      EndCase{"AtThePassword", "librarian\n", updateScreen(), false},
                      EndCase{"AtTheClosingPrompt", "librarian\nnew pass\n", updateScreen() + updateDone(), true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UpdateCredential, MissingDataFileIsReportedAfterTheFrame) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runProgramWithPause(
      folder, kLoginInput, "Enter choice => ", [&] { ASSERT_EQ(::unlink(folder.pathOf(kDataFile).c_str()), 0); },
      "5\nlibrarian\nnew pass\n\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + frame("Update Credential") + "File is not opened\n");
  expectEndedWell(run);
  EXPECT_TRUE(folder.names().empty());
}

struct FailureCase {
  const char* label;
  std::string before;
  std::uint64_t limit;
};

class FailedUpdate : public ::testing::TestWithParam<FailureCase> {};

// Under a file size limit below the journal's 116 bytes the journal cannot
// be written, and the header is never touched; no journal is left.
TEST_P(FailedUpdate, IsReportedAndLeavesTheFileAsItWas) {
  const FailureCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.before);
  RunOptions limited;
  limited.fileSizeLimit = c.limit;
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n", limited);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + "\n\t\t\tFacing issue while updating password\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), c.before);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

INSTANTIATE_TEST_SUITE_P(UpdateCredential, FailedUpdate,
                         ::testing::Values(FailureCase{"NoRoomAtAll", clearTextHeader() + kRecords, 0},
                                           FailureCase{"RoomForTenBytes", clearTextHeader() + kRecords, 10},
                                           FailureCase{"RoomForAllButOneByte", clearTextHeader() + kRecords, 49},
                                           // The new header would lengthen the file.
                                           FailureCase{"ShortFile", shortHeader(), 45}),
                         [](const auto& info) { return std::string(info.param.label); });

// A file size limit with SIGXFSZ at its default, as a shell's ulimit leaves
// it: the write fails instead of killing the program, and the screen says so.
TEST(UpdateCredential, FileSizeLimitIsReportedNotAKill) {
  TestFolder folder;
  const std::string before = clearTextHeader() + kRecords;
  folder.writeFile(kDataFile, before);
  RunOptions limited;
  limited.fileSizeLimit = 100;
  limited.fileSizeLimitKills = true;
  RunResult run = updateRun(folder, "librarian\nnew pass\n\n", limited);

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + updateScreen() + "\n\t\t\tFacing issue while updating password\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), before);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

}  // namespace
}  // namespace desk::testing
