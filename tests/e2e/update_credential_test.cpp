// Update Password on the real program: the header replaced whole, the
// records untouched, the login afterwards, and a header write that fails.
//
// Each update digests the new password, and each login against it digests the
// typed one, so these runs are slower than the other screens'.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>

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

// The update writes a whole new file and renames it over the old one: that
// file keeps every byte after the header, a torn end included...
TEST(UpdateCredential, NewFileKeepsEveryByteAfterTheHeader) {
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

// ... and the old file's permission bits (POSIX's; Windows has none).
TEST(UpdateCredential, NewFileKeepsThePermissionBits) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kRecords, 0640);
  expectEndedWell(updateRun(folder, "librarian\nnew pass\n\n"));
  EXPECT_EQ(folder.permissionBits(kDataFile), 0640u);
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

// Under a file size limit below 50 the header write at offset 0 is cut
// short: the bytes it did change must be put back.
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
