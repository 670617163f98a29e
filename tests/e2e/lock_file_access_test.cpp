// The lock file beside the data file is for the accounts that may write
// the data file alone: whoever may open it may hold the lock (a read lock
// too) and keep every desk waiting. The desk makes it so, and refuses one
// found in the folder that its owner could not have used on the register
// or that opens to accounts that may not write the register.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "other_account.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

const std::string kRegister = clearTextHeader() + typedBookRecord(1, "Emma", "Jane", "Anne", 2, 2, 2002);
const std::string kDune = typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000);
const std::string kAdd = std::string(kLoginInput) + "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n";

RunOptions asTestUser() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}

struct BitsCase {
  unsigned dataFile;
  unsigned lockFile;
};

void PrintTo(const BitsCase& c, std::ostream* os) { *os << std::oct << c.dataFile; }

class LockFileAccess : public ::testing::TestWithParam<BitsCase> {};

// The operator's Add makes the lock file with read and write for each of
// owner, group and others where the data file has its write bit, and
// nothing where not; the other account, which shares the data file's
// group, may open it (even just to read) exactly when it may write the
// data file.
TEST_P(LockFileAccess, IsForTheDataFilesWritersAlone) {
  const BitsCase& c = GetParam();
  TestFolder folder;
  std::optional<OtherAccount> other;
  ASSERT_NO_FATAL_FAILURE(shareDataFileFolder(folder, SharedFolder::Group, other));
  if (!other) return;
  folder.writeFile(kDataFile, kRegister, c.dataFile);

  RunResult run = runProgram(folder, kAdd, asTestUser());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(folder.readFile(kDataFile), kRegister + kDune);
  EXPECT_EQ(folder.permissionBits(kLockFile), c.lockFile);
  struct stat lock {};
  ASSERT_EQ(::stat(folder.pathOf(kLockFile).c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, testUserId());
  EXPECT_EQ(lock.st_gid, testGroupId());

  const bool mayWrite = (c.dataFile & 0020) != 0;
  const std::string path = folder.pathOf(kLockFile);
  for (int access : {O_RDONLY, O_RDWR}) {
    EXPECT_EQ(asOtherAccount(*other,
                             [&] {
                               const int descriptor = ::open(path.c_str(), access | O_CLOEXEC);
                               if (descriptor >= 0) ::close(descriptor);
                               return descriptor >= 0;
                             }),
              mayWrite)
        << (access == O_RDONLY ? "to read" : "to read and write");
  }
}

INSTANTIATE_TEST_SUITE_P(AnotherAccount, LockFileAccess,
                         ::testing::Values(BitsCase{0600, 0600}, BitsCase{0640, 0600}, BitsCase{0644, 0600},
                                           BitsCase{0660, 0660}, BitsCase{0664, 0660}),
                         [](const auto& info) {
                           return "DataFile0" + std::to_string(info.param.dataFile / 64) +
                                  std::to_string(info.param.dataFile / 8 % 8) + std::to_string(info.param.dataFile % 8);
                         });

struct PlantedCase {
  const char* label;
  unsigned dataFile;   // the operator's data file's bits
  bool othersLock;     // the lock file is the other account's, else the operator's
  unsigned lockFile;   // its bits
  bool used;           // the desk uses it
  unsigned bitsAfter;  // the lock file's bits after the run
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.label; }

class PlantedLockFile : public ::testing::TestWithParam<PlantedCase> {};

// A lock file found in the folder: used where its owner may write the data
// file and its bits open it to no account that may not; one of the desk's
// own account is first given the bits a new one would get; otherwise the
// Add says "File is not opened" before its first prompt, as for a folder
// under that name, and the register and the lock file stay as they were.
TEST_P(PlantedLockFile, IsUsedOnlyWhenItOpensToWritersAlone) {
  const PlantedCase& c = GetParam();
  TestFolder folder;
  std::optional<OtherAccount> other;
  ASSERT_NO_FATAL_FAILURE(shareDataFileFolder(folder, SharedFolder::Group, other));
  if (!other) return;
  folder.writeFile(kDataFile, kRegister, c.dataFile);
  const std::string path = folder.pathOf(kLockFile);
  if (c.othersLock) {
    ASSERT_TRUE(asOtherAccount(*other, [&] {
      const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const bool made = descriptor >= 0 && ::fchmod(descriptor, c.lockFile) == 0;
      if (descriptor >= 0) ::close(descriptor);
      return made;
    }));
  } else {
    folder.writeFile(kLockFile, "", c.lockFile);
  }

  RunResult run = runProgram(folder, kAdd, asTestUser());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() +
                            (c.used ? addDialogue() + mainMenu() + thankYou() : fileNotOpened()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), c.used ? kRegister + kDune : kRegister);
  struct stat lock {};
  ASSERT_EQ(::stat(path.c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, c.othersLock ? other->user : testUserId());
  EXPECT_EQ(lock.st_mode & 07777, c.bitsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    AnotherAccount, PlantedLockFile,
    ::testing::Values(
        // The other account may only read the register.
        PlantedCase{"ByAReader", 0640, true, 0666, false, 0666},
        // The operator's own, but open to accounts that may only read the
        // register (as an older version made it), or to its group: set
        // right, then used.
        PlantedCase{"OwnReadableByEveryone", 0644, false, 0644, true, 0600},
        PlantedCase{"OwnWritableByEveryone", 0644, false, 0666, true, 0600},
        PlantedCase{"OwnGroupWritableBesideAnOwnerOnlyFile", 0600, false, 0660, true, 0600},
        // A colleague who may write the register: its lock file is sound.
        PlantedCase{"ByAColleagueWhoMayWrite", 0660, true, 0660, true, 0660},
        // A colleague's that is open beyond the register's writers: not
        // the desk's to change, so refused.
        PlantedCase{"ByAColleagueOpenToEveryone", 0660, true, 0666, false, 0666}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
