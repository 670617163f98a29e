// Delete Book on the real program: which records go, how the file is
// replaced through tmp.bin, and what a failed delete leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "background_program.h"
#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Logs in, chooses Delete, types `lines` and leaves.
RunResult deleteRun(const TestFolder& folder, std::string_view lines, const RunOptions& options = {}) {
  return runProgram(folder, std::string(kLoginInput) + "4\n" + std::string(lines) + "0\n", options);
}

std::string deletedOutput(bool found) {
  return startupToLogin() + mainMenu() + deleteScreen() + (found ? recordDeleted() : recordNotFound()) + mainMenu() +
         thankYou();
}

const std::vector<std::string> kDataFileOnly = {kDataFile};

ino_t inodeOf(const TestFolder& folder, std::string_view name) {
  struct stat info {};
  EXPECT_EQ(::lstat(folder.pathOf(name).c_str(), &info), 0);
  return info.st_ino;
}

std::string record(std::uint32_t id, std::string_view name) {
  return bookRecord(id, std::string(name) + "\n", "Author\n", "Student\n", 1, 1, 2000);
}

TEST(DeleteBook, RemovesEveryRecordOfTheIdAndKeepsTheRestInOrder) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + record(7, "A") + record(3, "B") + record(7, "C") + record(5, "D") +
                                  record(7, "E"));
  RunResult run = deleteRun(folder, "7\n");

  EXPECT_EQ(run.output, deletedOutput(true));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + record(3, "B") + record(5, "D"));
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

// IDs as stored: 7, all bits set (typed as -1 at Add), 0, 12.
std::string idFile() {
  return clearTextHeader() + record(7, "Seven") + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero") +
         record(12, "Twelve");
}

struct IdCase {
  const char* label;
  std::string typed;
  bool found;
  std::string after;
};

class DeleteId : public ::testing::TestWithParam<IdCase> {};

TEST_P(DeleteId, MatchesTheStoredIdAsA32BitValue) {
  const IdCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  const ino_t before = folder.keepsDataFile() ? inodeOf(folder, kDataFile) : 0;
  RunResult run = deleteRun(folder, c.typed);

  EXPECT_EQ(run.output, deletedOutput(c.found));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), c.after);
  EXPECT_EQ(folder.names(), kDataFileOnly);
  // Rewritten even when nothing matched.
  if (folder.keepsDataFile()) {
    EXPECT_NE(inodeOf(folder, kDataFile), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeleteBook, DeleteId,
    ::testing::Values(
        IdCase{"NoMatch", "99\n", false, idFile()},
        IdCase{"MinusOne", "-1\n", true,
               clearTextHeader() + record(7, "Seven") + record(0, "Zero") + record(12, "Twelve")},
        IdCase{"Zero", "0\n", true,
               clearTextHeader() + record(7, "Seven") + record(0xFFFFFFFFu, "AllBits") + record(12, "Twelve")},
        // The rest of the ID's line is discarded, not read as the next choice.
        IdCase{"FollowedByText", "12 and 0\n", true,
               clearTextHeader() + record(7, "Seven") + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero")},
        // Not a number: no record matches, not even one of ID 0.
        IdCase{"Word", "seven\n", false, idFile()},
        // Numbers that no ID can hold name no record, not the records of the
        // largest ID that Add would clamp them to.
        IdCase{"JustBeyondTheUnsignedRange", "4294967296\n", false, idFile()},
        IdCase{"FarBeyondTheUnsignedRange", "99999999999\n", false, idFile()},
        IdCase{"JustBelowMinusTheUnsignedRange", "-4294967296\n", false, idFile()}),
    [](const auto& info) { return std::string(info.param.label); });

// IDs at the edges of the 32-bit range, as View shows them.
const std::vector<std::uint32_t> kEdgeIds = {2147483647u, 3000000000u, 4294967291u, 2147483648u, 4294967295u};

std::string edgeIdFile(std::uint32_t without = 0, bool leaveOut = false) {
  std::string file = clearTextHeader();
  for (std::uint32_t id : kEdgeIds) {
    if (!leaveOut || id != without) file += record(id, "Edge");
  }
  return file;
}

struct TypedIdCase {
  const char* label;
  std::string typed;
  std::uint32_t stored;  // what Add stores and View shows for the digits typed
};

class TypedId : public ::testing::TestWithParam<TypedIdCase> {};

// The same digits typed at Add and then at Delete name the same records:
// the one just added and the fixture's record of that ID go, and no other.
TEST_P(TypedId, NamesTheRecordsAddStoredUnderIt) {
  const TypedIdCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, edgeIdFile());
  RunResult run = runProgram(folder, std::string(kLoginInput) + "1\n" + c.typed + "\nAdded\nAuthor\nStudent\n1/1/2000\n" +
                                         "4\n" + c.typed + "\n0\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + deleteScreen() +
                            recordDeleted() + mainMenu() + thankYou());
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), edgeIdFile(c.stored, true));
}

// Add clamps a number that no ID can hold, and View shows what was stored;
// the same digits at Delete name no record, so the clamped record stays.
TEST(DeleteBook, IdBeyondTheUnsignedRangeIsStoredClampedAndNotFound) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runProgram(folder, std::string(kLoginInput) +
                                         "1\n4294967296\nAdded\nAuthor\nStudent\n1/1/2000\n3\n\n4\n4294967296\n0\n");

  const std::string added = typedBookRecord(4294967295u, "Added", "Author", "Student", 1, 1, 2000);
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + viewScreen() +
                            viewedRecord(1, 4294967295u, "Added\n", "Author\n", 1, 1, 2000) + viewClosing() +
                            mainMenu() + deleteScreen() + recordNotFound() + mainMenu() + thankYou());
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + added);
}

INSTANTIATE_TEST_SUITE_P(DeleteBook, TypedId,
                         ::testing::Values(TypedIdCase{"AboveTheSignedRange", "3000000000", 3000000000u},
                                           TypedIdCase{"JustAboveTheSignedRange", "2147483648", 2147483648u},
                                           TypedIdCase{"AsViewShowsMinusFive", "4294967291", 4294967291u},
                                           TypedIdCase{"MinusFive", "-5", 4294967291u},
                                           TypedIdCase{"NegativeTwosComplement", "-1294967296", 3000000000u},
                                           TypedIdCase{"BelowTheSignedRange", "-2147483649", 2147483647u}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DeleteBook, IdOnTheMenuLineIsTakenWithoutWaiting) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  // Had the prompt waited, it would have read the 0 meant for the menu.
  RunResult run = runProgram(folder, std::string(kLoginInput) + "4 7\n0\n");

  EXPECT_EQ(run.output, deletedOutput(true));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero") + record(12, "Twelve"));
}

struct ShapeCase {
  const char* label;
  std::string before;
  std::string after;
};

class FileShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(FileShape, ComesOutAsHeaderAndWholeRecords) {
  const ShapeCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.before);
  RunResult run = deleteRun(folder, "99\n");

  EXPECT_EQ(run.output, deletedOutput(false));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), c.after);
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

INSTANTIATE_TEST_SUITE_P(DeleteBook, FileShape,
                         ::testing::Values(
                             // The bytes after the last whole record are dropped.
                             ShapeCase{"PartialTail",
                                       clearTextHeader() + record(1, "One") + record(2, "Two") + std::string(100, 'z'),
                                       clearTextHeader() + record(1, "One") + record(2, "Two")},
                             // Its own bytes, then zeros to 50.
                             ShapeCase{"ShortHeader", shortHeader(), shortHeader() + std::string(10, '\0')}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DeleteBook, LeftoverTempFileIsReplaced) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  folder.writeFile(kTempFile, "the rest of an interrupted delete");
  RunResult run = deleteRun(folder, "7\n");

  EXPECT_EQ(run.output, deletedOutput(true));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero") + record(12, "Twelve"));
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

TEST(DeleteBook, TempFileLinkIsRemovedNotFollowed) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  folder.writeFile("other.txt", "not the program's");
  ASSERT_EQ(::symlink("other.txt", folder.pathOf(kTempFile).c_str()), 0);
  RunResult run = deleteRun(folder, "7\n");

  EXPECT_EQ(run.output, deletedOutput(true));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile("other.txt"), "not the program's");
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero") + record(12, "Twelve"));
  struct stat info {};
  ASSERT_EQ(::lstat(folder.pathOf(kDataFile).c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, "other.txt"}));
}

class Permissions : public ::testing::TestWithParam<unsigned> {};

TEST_P(Permissions, NewFileKeepsThoseOfTheDataFile) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile(), GetParam());
  RunResult run = deleteRun(folder, "7\n");

  expectEndedWell(run);
  struct stat info {};
  ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, GetParam());
}

// 0666 would be narrowed by a usual umask of 022.
INSTANTIATE_TEST_SUITE_P(DeleteBook, Permissions, ::testing::Values(0600u, 0640u, 0666u));

// A data file that may only be read (on Windows, one with the read-only
// attribute) is replaced by each delete and stays so. A read-only tmp.bin,
// as an earlier version left beside such a file, is removed, and none is
// left to stop the next delete.
TEST(DeleteBook, ReadOnlyDataFileTakesOneDeleteAfterAnother) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile(), 0400);
  folder.writeFile("tmp.bin", "an earlier delete's", 0400);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n7\n4\n12\n0\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() +
                            deleteScreen() + recordDeleted() + mainMenu() + thankYou());
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + record(0xFFFFFFFFu, "AllBits") + record(0, "Zero"));
  EXPECT_EQ(folder.names(), kDataFileOnly);
  struct stat info {};
  ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u) << std::oct << info.st_mode;
}

struct FailureCase {
  const char* label;
  std::string typed;
  std::uint64_t limit;
};

class FailedDelete : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedDelete, LeavesTheDataFileAsItWas) {
  const FailureCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  RunOptions limited;
  limited.fileSizeLimit = c.limit;
  RunResult run = deleteRun(folder, c.typed, limited);

  EXPECT_EQ(run.output,
            startupToLogin() + mainMenu() + deleteScreen() + "\n\t\t\tFacing issue while deleting record\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), idFile());
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

INSTANTIATE_TEST_SUITE_P(DeleteBook, FailedDelete,
                         ::testing::Values(FailureCase{"RoomForPartOfTheHeader", "7\n", 10},
                                           // Everything but the last byte fits.
                                           FailureCase{"RoomForAllButOneByte", "99\n", 50 + 4 * 468 - 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// A file size limit below the register's size, with SIGXFSZ at its default
// as a shell's ulimit leaves it: the copy's write fails instead of killing
// the program, the screen says so, and neither the data file nor tmp.bin is
// changed or left.
TEST(DeleteBook, FileSizeLimitIsReportedNotAKill) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  RunOptions limited;
  limited.fileSizeLimit = 1000;
  limited.fileSizeLimitKills = true;
  RunResult run = deleteRun(folder, "7\n", limited);

  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.output,
            startupToLogin() + mainMenu() + deleteScreen() + "\n\t\t\tFacing issue while deleting record\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), idFile());
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

// A folder under the scratch file's name cannot be removed: the delete says
// that it stands in the way, rather than that a file did not open, and
// changes nothing.
TEST(DeleteBook, FolderUnderTheTempFileNameIsSaidToStandInTheWay) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  ASSERT_EQ(::mkdir(folder.pathOf(kTempFile).c_str(), 0755), 0);
  RunResult run = deleteRun(folder, "7\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() +
                            "\n\t\t\tA folder named tmp.bin stands in the way of the delete.\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), idFile());
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, kTempFile}));
}

// In a folder where only a file's owner may remove it (the sticky bit, as
// on /tmp), another account's tmp.bin stands in the way too, and is left.
TEST(DeleteBook, AnotherAccountsTempFileIsSaidToStandInTheWay) {
  if (!runningAsRoot()) GTEST_SKIP() << "the program runs as the test's own account";
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  folder.writeFile(kTempFile, "theirs", 0600);
  ASSERT_EQ(::chown(folder.pathOf(kTempFile).c_str(), 0, 0), 0);  // root's, not the test user's
  // Anyone may create files in the folder, which is root's, as /tmp is.
  ASSERT_EQ(::chmod(folder.workPath().c_str(), 01777), 0);
  RunOptions options;
  options.unprivileged = true;
  RunResult run = deleteRun(folder, "7\n", options);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() +
                            "\n\t\t\ttmp.bin is another account's and stands in the way of the delete.\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), idFile());
  EXPECT_EQ(folder.readFile(kTempFile), "theirs");
}

TEST(DeleteBook, EndOfInputAtThePromptChangesNothing) {
  TestFolder folder;
  folder.writeFile(kDataFile, idFile());
  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + "\n");
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), idFile());
  EXPECT_EQ(folder.names(), kDataFileOnly);
}

// A register large enough that the delete writes its scratch file in more
// than one piece.
std::string largeRegister() {
  std::string file = clearTextHeader();
  for (std::uint32_t id = 1; id <= 300; ++id) file += record(id, "Register");
  return file;
}

// strace delivers the signal as the program enters the system call named,
// for the first time: the first write into tmp.bin, or its sync before the
// rename.
std::vector<std::string> signalAtFirst(const char* systemCall, int signalNumber) {
  return {"strace", "-f", "-o", "/dev/null", "-e",
          std::string("inject=") + systemCall + ":signal=" + std::to_string(signalNumber) + ":when=1"};
}

struct SignalCase {
  const char* label;
  int signalNumber;
  const char* systemCall;  // where the copy is interrupted
};

class SignalDuringDelete : public ::testing::TestWithParam<SignalCase> {};

// tmp.bin exists only while a delete writes it: not at the prompt, where an
// operator may close the window or press Ctrl-C, and not after a signal that
// ends the program in the middle of the copy.
TEST_P(SignalDuringDelete, LeavesNoTempFile) {
  const SignalCase& c = GetParam();
  TestFolder folder;
  const std::string file = largeRegister();
  folder.writeFile(kDataFile, file);

  BackgroundProgram atPrompt(folder);
  atPrompt.type(std::string(kLoginInput) + "4\n");
  ASSERT_TRUE(atPrompt.waitForOutput("Enter Book ID NO. for delete:"));
  EXPECT_EQ(folder.names(), kDataFileOnly) << "at the prompt";
  atPrompt.kill(c.signalNumber);
  RunResult prompted = atPrompt.wait();
  EXPECT_EQ(prompted.signal, c.signalNumber);
  EXPECT_EQ(folder.names(), kDataFileOnly) << "after a signal at the prompt";

  RunOptions traced;
  traced.startedBy = signalAtFirst(c.systemCall, c.signalNumber);
  RunResult copying = deleteRun(folder, "5\n", traced);
  EXPECT_EQ(copying.signal, c.signalNumber) << "status " << copying.exitStatus << " (127: strace is missing)";
  EXPECT_EQ(folder.names(), kDataFileOnly) << "after a signal during the copy";
  EXPECT_TRUE(folder.readFile(kDataFile) == file);
}

INSTANTIATE_TEST_SUITE_P(DeleteBook, SignalDuringDelete,
                         ::testing::Values(SignalCase{"CtrlCAtTheFirstWrite", SIGINT, "pwrite64"},
                                           SignalCase{"ClosedWindowAtTheFirstWrite", SIGHUP, "pwrite64"},
                                           SignalCase{"TerminatedAtTheFirstWrite", SIGTERM, "pwrite64"},
                                           SignalCase{"CtrlCAtTheSync", SIGINT, "fsync"},
                                           SignalCase{"ClosedWindowAtTheSync", SIGHUP, "fsync"},
                                           SignalCase{"BrokenPipeAtTheFirstWrite", SIGPIPE, "pwrite64"},
                                           SignalCase{"BrokenPipeAtTheSync", SIGPIPE, "fsync"},
                                           SignalCase{"QuitAtTheFirstWrite", SIGQUIT, "pwrite64"},
                                           SignalCase{"AlarmAtTheSync", SIGALRM, "fsync"},
                                           SignalCase{"AbortAtTheFirstWrite", SIGABRT, "pwrite64"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
