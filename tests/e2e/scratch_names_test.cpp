// The names a desk keeps beside the data file for a while (the update's
// journal, a delete's tmp.bin, set-up's file) as another account that may
// write the folder plants them: a journal of its own, a FIFO or a device, a
// file of its own renamed over the desk's between the write and the rename.
// Nothing planted so may set the login or become the data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "expectations.h"
#include "fixtures.h"
#include "other_account.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

// CRC-32 as zlib computes it, for journals built byte by byte.
std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string littleEndian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int at = 0; at < 4; ++at) bytes[static_cast<std::size_t>(at)] = static_cast<char>((value >> (8 * at)) & 0xFFu);
  return bytes;
}

// A whole journal of an update from `oldHeader` to `newHeader` (both of 50
// bytes): its mark, both headers, the old length and the check value.
std::string journalOf(const std::string& oldHeader, const std::string& newHeader) {
  std::string bytes = "LDJRNL01" + oldHeader + newHeader + littleEndian32(kHeaderSize);
  return bytes + littleEndian32(crc32Of(bytes));
}

const std::string kOperatorsHeader = clearTextHeader();                          // admin, secret
const std::string kOtherHeader = clearTextHeader("intruder\n", "evil\n");        // the journal's old login
const std::string kOtherLogin = "intruder\nevil\n";
const std::string kRecords = bookRecord(7, "Dune\n", "Herbert\n", "Ann\n", 1, 2, 2003) +
                             bookRecord(9, "Emma\n", "Austen\n", "Bob\n", 4, 5, 2006);

// Writes a file as the other account, with exactly `mode`.
bool writeAsOtherAccount(const OtherAccount& other, const std::string& path, const std::string& bytes, mode_t mode) {
  return asOtherAccount(other, [&] {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0) return false;
    const bool written = ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fchmod(descriptor, mode) == 0;
    return ::close(descriptor) == 0 && written;
  });
}

// A file of the test user's (the desk's account), as root writes it.
void writeAsTestUser(const TestFolder& folder, std::string_view name, const std::string& bytes, unsigned mode) {
  folder.writeFile(name, bytes, mode);
  ASSERT_EQ(::chown(folder.pathOf(name).c_str(), testUserId(), testGroupId()), 0) << std::strerror(errno);
  ASSERT_EQ(::chmod(folder.pathOf(name).c_str(), mode), 0) << std::strerror(errno);
}

RunOptions asTestUser() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}

// The folder as makeSharedFolder makes it; a sticky one then belongs to
// neither account, as /tmp does, so that the desk may remove only its own
// names there.
void shareFolder(const TestFolder& folder, SharedFolder kind) {
  makeSharedFolder(folder, kind);
  if (kind == SharedFolder::Sticky) {
    ASSERT_EQ(::chown(folder.workPath().c_str(), 0, 0), 0) << std::strerror(errno);
  }
}

// A data file in a few words, for a failure message: a register of
// thousands of records is no message.
std::string described(const std::optional<std::string>& file) {
  if (!file) return "no data file";
  const std::string name = file->substr(0, std::min<std::size_t>(file->size(), 30));
  return std::to_string(file->size()) + " bytes, username " + name.substr(0, name.find('\0'));
}

const char* folderLabel(SharedFolder kind) { return kind == SharedFolder::Group ? "GroupFolder" : "StickyFolder"; }

struct JournalCase {
  const char* label;
  bool byOtherAccount;     // else the desk's own account's file
  unsigned journalMode;
  unsigned dataFileMode;   // the test user's file, in the group both share
  bool rolledBack;         // the journal's old login is put back
};

class PlantedJournal : public ::testing::TestWithParam<std::tuple<JournalCase, SharedFolder>> {};

// A well-formed journal whose old header is another login and whose new
// header is the data file's. It is applied only where the account that made
// it could have written that header into the data file itself; otherwise it
// is removed (where the desk may remove it) and the header is judged alone.
TEST_P(PlantedJournal, SetsTheLoginOnlyWhereItsAccountMayWriteTheRegister) {
  const auto& [c, kind] = GetParam();
  std::string why;
  const std::optional<OtherAccount> other = otherAccount(why);
  if (!other) GTEST_SKIP() << why;
  TestFolder folder;
  shareFolder(folder, kind);
  writeAsTestUser(folder, kDataFile, kOperatorsHeader + kRecords, c.dataFileMode);
  const std::string journal = journalOf(kOtherHeader, kOperatorsHeader);
  if (c.byOtherAccount) {
    ASSERT_TRUE(writeAsOtherAccount(*other, folder.pathOf(kJournalFile), journal, c.journalMode));
  } else {
    writeAsTestUser(folder, kJournalFile, journal, c.journalMode);
  }

  // The journal's login first; where it was not put back, the operator's.
  RunResult run =
      runProgram(folder, kOtherLogin + (c.rolledBack ? "" : std::string(kLoginInput)) + "0\n", asTestUser());
  const std::string beforeTheMenu =
      c.rolledBack ? "" : loginFailedLine() + usernamePrompt() + passwordPrompt();
  EXPECT_EQ(run.output, startupToLogin() + beforeTheMenu + mainMenu() + thankYou());
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), (c.rolledBack ? kOtherHeader : kOperatorsHeader) + kRecords);
  // Only another account's file in a sticky folder is not the desk's to remove.
  EXPECT_EQ(folder.exists(kJournalFile), c.byOtherAccount && kind == SharedFolder::Sticky);
}

INSTANTIATE_TEST_SUITE_P(
    ScratchNames, PlantedJournal,
    ::testing::Combine(
        ::testing::Values(
            // It may read the register, or not even that: it gains nothing.
            JournalCase{"OtherAccountThatMayOnlyReadTheRegister", true, 0644, 0640, false},
            JournalCase{"OtherAccountThatMayNotReadTheRegister", true, 0644, 0600, false},
            JournalCase{"OtherAccountsUnreadableJournal", true, 0200, 0640, false},
            // The desk's own file, which an account that may not write the
            // register may write.
            JournalCase{"WritableByEveryAccount", false, 0666, 0640, false},
            JournalCase{"WritableByAGroupThatMayOnlyRead", false, 0660, 0640, false},
            // A colleague's desk whose update was cut short: rolled back.
            JournalCase{"ColleagueThatMayWriteTheRegister", true, 0660, 0660, true}),
        ::testing::Values(SharedFolder::Group, SharedFolder::Sticky)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).label) + "In" + folderLabel(std::get<1>(info.param));
    });

enum class NotRegular { Fifo, LinkToDevZero };

class NotARegularFile : public ::testing::TestWithParam<std::tuple<const char*, NotRegular>> {};

// A FIFO or a device under a scratch name is nothing a desk wrote: the start
// removes it and goes on to the login, never waiting on it or reading it.
TEST_P(NotARegularFile, UnderAScratchNameIsRemovedByTheStart) {
  const auto& [name, kind] = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, kOperatorsHeader + kRecords);
  const std::string path = folder.pathOf(name);
  if (kind == NotRegular::Fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  } else {
    ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << std::strerror(errno);
  }
  RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  expectEndedWell(run);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  EXPECT_EQ(folder.readFile(kDataFile), kOperatorsHeader + kRecords);
}

INSTANTIATE_TEST_SUITE_P(ScratchNames, NotARegularFile,
                         ::testing::Combine(::testing::Values(kJournalFile, kTempFile, kSetUpFile),
                                            ::testing::Values(NotRegular::Fifo, NotRegular::LinkToDevZero)),
                         [](const auto& info) {
                           const std::string name = std::get<0>(info.param);
                           return std::string(name == kJournalFile ? "Journal"
                                              : name == kTempFile  ? "DeleteCopy"
                                                                   : "SetUpFile") +
                                  (std::get<1>(info.param) == NotRegular::Fifo ? "Fifo" : "LinkToDevZero");
                         });

// The other account's loop: whenever a file that is not its own stands
// under `path`, it puts a file of its own, holding `bytes`, in its place.
// An exchange of the two names (RENAME_EXCHANGE) does to that name what a
// rename over it does, but never makes the name where it is free, so that
// the loop leaves nothing behind once the desk's file has gone; the desk's
// file that it then holds is removed. Made ready before it looks, so that
// the exchange follows the look at once.
class SwapLoop {
 public:
  SwapLoop(const OtherAccount& other, const std::string& path, const std::string& bytes)
      : loop_(other, [path, bytes, ready = false]() mutable {
          const std::string mine = path + ".mine";
          if (!ready) {
            const int descriptor = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (descriptor < 0) return;
            ready = ::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            (void)::close(descriptor);
            if (!ready) (void)::unlink(mine.c_str());
            if (!ready) return;
          }
          struct stat standing;
          if (::lstat(path.c_str(), &standing) != 0 || standing.st_uid == ::getuid()) return;
          if (::renameat2(AT_FDCWD, mine.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) return;
          (void)::unlink(mine.c_str());
          ready = false;
        }) {}

 private:
  OtherAccountLoop loop_;
};

class SwappedScratchFile : public ::testing::TestWithParam<SharedFolder> {};

// Deletes, each copying a register of 4,000 records, while the other
// account renames its own file (its login, no records) over tmp.bin
// whenever the desk's stands there. In a group folder it gets in before the
// rename often; the desk then says that the delete failed, and never says
// a record was deleted while the data file is not the one it wrote. In a
// sticky folder it never gets in. Whether and when it gets in is the
// machine's timing: each run is judged by what it said.
TEST_P(SwappedScratchFile, NeverPutsAnotherAccountsFileInTheDataFilesPlace) {
  std::string why;
  const std::optional<OtherAccount> other = otherAccount(why);
  if (!other) GTEST_SKIP() << why;
  TestFolder folder;
  shareFolder(folder, GetParam());
  std::string kept;
  for (std::uint32_t id = 1; id <= 4000; ++id) {
    if (id != 7) kept += bookRecord(id, "Book\n", "Author\n", "Student\n", 1, 1, 2000);
  }
  const std::string full = kOperatorsHeader + bookRecord(7, "Dune\n", "Herbert\n", "Ann\n", 1, 2, 2003) + kept;
  SwapLoop swapping(*other, folder.pathOf(kTempFile), kOtherHeader);

  int failed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    SCOPED_TRACE("delete " + std::to_string(attempt));
    writeAsTestUser(folder, kDataFile, full, 0600);
    RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n7\n0\n", asTestUser());
    expectEndedWell(run);
    const std::string before = startupToLogin() + mainMenu() + deleteScreen();
    if (run.output == before + deleteFailed()) {
      ++failed;
      continue;
    }
    ASSERT_EQ(run.output, before + recordDeleted() + mainMenu() + thankYou());
    const std::optional<std::string> now = folder.readFile(kDataFile);
    ASSERT_TRUE(now == kOperatorsHeader + kept) << "the delete said it was done; the data file: " << described(now);
    struct stat data;
    ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &data), 0);
    EXPECT_EQ(data.st_uid, testUserId());
  }
  if (GetParam() == SharedFolder::Sticky) {
    EXPECT_EQ(failed, 0);
  }
  RecordProperty("deletes_failed", failed);
}

// Set-ups, with the other account renaming its own file (its login) over
// the set-up file whenever the desk's stands there: a set-up that says it
// made the data file made it of its own file, and one that fails leaves
// no data file. In a sticky folder every set-up works.
TEST_P(SwappedScratchFile, NeverMakesAnotherAccountsFileTheDataFile) {
  std::string why;
  const std::optional<OtherAccount> other = otherAccount(why);
  if (!other) GTEST_SKIP() << why;
  TestFolder folder;
  shareFolder(folder, GetParam());
  SwapLoop swapping(*other, folder.pathOf(kSetUpFile), kOtherHeader);

  const std::string dialogue = firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt();
  int failed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    SCOPED_TRACE("set-up " + std::to_string(attempt));
    ASSERT_EQ(::unlink(folder.pathOf(kDataFile).c_str()) == 0 || errno == ENOENT, true) << std::strerror(errno);
    RunResult run = runProgram(folder, "name\npw\npw\nname\npw\n0\n", asTestUser());
    expectEndedWell(run);
    if (run.output == dialogue + creationFailed()) {
      ++failed;
      EXPECT_FALSE(folder.exists(kDataFile));
      continue;
    }
    ASSERT_EQ(run.output, dialogue + startupToLogin() + mainMenu() + thankYou());
    const std::string file = folder.readFile(kDataFile).value_or("");
    ASSERT_EQ(file.size(), kHeaderSize);
    expectWrittenHeader(file, "name\n");
    struct stat data;
    ASSERT_EQ(::stat(folder.pathOf(kDataFile).c_str(), &data), 0);
    EXPECT_EQ(data.st_uid, testUserId());
  }
  if (GetParam() == SharedFolder::Sticky) {
    EXPECT_EQ(failed, 0);
  }
  RecordProperty("set_ups_failed", failed);
}

INSTANTIATE_TEST_SUITE_P(ScratchNames, SwappedScratchFile,
                         ::testing::Values(SharedFolder::Group, SharedFolder::Sticky),
                         [](const auto& info) { return std::string(folderLabel(info.param)); });

}  // namespace
}  // namespace desk::testing
