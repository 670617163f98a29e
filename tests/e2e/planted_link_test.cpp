// A symbolic link under the data file's name, put there by another account
// that may write the folder (a group share, a sticky folder) while the
// operator is logged in. The desk runs as root, as it may on a shared
// computer: a link to a file only root may read and write must reach
// nothing, since its maker could not have changed that file itself, while
// a link whose maker may write what it leads to (the operator's own, a
// colleague's) works as the file itself would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "other_account.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

const std::string kFirst = typedBookRecord(1, "Emma", "Jane", "Anne", 2, 2, 2002);
const std::string kRegister = clearTextHeader() + kFirst;
const std::string kRootsOwn = "root's own file, which no other account may read or write";

// A file beside the work folder, outside the share: `owner`'s, with `mode`.
std::string fileOutsideTheFolder(const TestFolder& folder, const std::string& name, const std::string& bytes,
                                 uid_t owner, gid_t group, mode_t mode) {
  const std::string path = std::filesystem::path(folder.workPath()).parent_path() / name;
  folder.writeFile("fixture", bytes, mode);
  std::filesystem::rename(folder.pathOf("fixture"), path);
  EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << std::strerror(errno);
  return path;
}

std::string targetOf(const std::string& link) {
  std::error_code error;
  return std::filesystem::read_symlink(link, error).string();
}

struct OperationCase {
  const char* label;
  std::string typed;  // after the login
  std::string shown;  // after the first menu
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.label; }

class PlantedDataFileLink : public ::testing::TestWithParam<std::tuple<SharedFolder, OperationCase>> {};

// After the login the other account moves the data file away (in the group
// folder any member may; in the sticky folder the data file is its own, a
// colleague's register) and links the name to root's file. Each operation
// says "File is not opened" where it first opens the data file, and so
// does the next start; root's file is unchanged, and no copy of it
// appears in the folder.
TEST_P(PlantedDataFileLink, ToAFileItsMakerMayNotWriteReachesNothing) {
  const auto& [kind, c] = GetParam();
  TestFolder folder;
  std::optional<OtherAccount> other;
  ASSERT_NO_FATAL_FAILURE(shareDataFileFolder(folder, kind, other));
  if (!other) return;
  folder.writeFile(kDataFile, kRegister, 0660);
  if (kind == SharedFolder::Sticky) {
    ASSERT_EQ(::chown(folder.pathOf(kDataFile).c_str(), other->user, other->group), 0);
  }
  const std::string target = fileOutsideTheFolder(folder, "roots-own.bin", kRootsOwn, 0, 0, 0600);
  const std::string name = folder.pathOf(kDataFile);
  const std::string moved = folder.pathOf("moved.bin");

  RunResult run = runProgramWithPause(
      folder, kLoginInput, "Enter choice => ",
      [&] {
        ASSERT_TRUE(asOtherAccount(*other, [&] {
          return ::rename(name.c_str(), moved.c_str()) == 0 && ::symlink(target.c_str(), name.c_str()) == 0;
        }));
      },
      c.typed);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.shown);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, "moved.bin"}));
  EXPECT_EQ(targetOf(name), target);
  EXPECT_EQ(folder.readFile("moved.bin"), kRegister);

  RunResult start = runProgram(folder, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(start.output, welcomeScreen() + loginScreen() + fileNotOpened());
  EXPECT_EQ(start.exitStatus, 1);

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  std::optional<std::string> bytes = folder.readFile("../roots-own.bin");
  EXPECT_EQ(bytes, kRootsOwn);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, "moved.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    AnotherAccount, PlantedDataFileLink,
    ::testing::Combine(
        ::testing::Values(SharedFolder::Group, SharedFolder::Sticky),
        ::testing::Values(OperationCase{"Add", "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n", fileNotOpened()},
                          OperationCase{"Update", "5\nnew\npw\n\n", frame("Update Credential") + fileNotOpened()},
                          OperationCase{"Delete", "4\n99\n0\n", frame("Delete Books Details") + fileNotOpened()},
                          OperationCase{"View", "3\n\n0\n", viewScreen() + fileNotOpened()},
                          OperationCase{"Search", "2\nEmma\n\n0\n", "\n\t\t\t" + fileNotOpened()})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == SharedFolder::Group ? "GroupFolder" : "StickyFolder") +
             std::get<1>(info.param).label;
    });

// The controls: the operator's own link to its register elsewhere, and a
// colleague's link in the group folder to a register the colleague may
// write. Add and Update go through the link into the file it leads to, and
// Delete works.
enum class LinkMaker { Operator, Colleague };

class DataFileLinkOfAWriter : public ::testing::TestWithParam<LinkMaker> {};

TEST_P(DataFileLinkOfAWriter, IsFollowed) {
  TestFolder folder;
  std::optional<OtherAccount> other;
  ASSERT_NO_FATAL_FAILURE(shareDataFileFolder(folder, SharedFolder::Group, other));
  if (!other) return;
  const bool colleague = GetParam() == LinkMaker::Colleague;
  const std::string target = colleague ? fileOutsideTheFolder(folder, "register.bin", kRegister, other->user,
                                                               other->group, 0600)
                                       : fileOutsideTheFolder(folder, "register.bin", kRegister, 0, 0, 0600);
  const std::string name = folder.pathOf(kDataFile);
  if (colleague) {
    ASSERT_TRUE(asOtherAccount(*other, [&] { return ::symlink(target.c_str(), name.c_str()) == 0; }));
  } else {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
  }

  const std::string dune = typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n5\nnew\npw\n\n");
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + updateScreen() + updateDone());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(targetOf(name), target) << "the link stays";
  const std::string updated = folder.readFile("../register.bin").value_or("");
  EXPECT_EQ(updated.substr(kHeaderSize), kFirst + dune);

  RunResult deleted = runProgram(folder, "new\npw\n4\n1\n0\n");
  EXPECT_EQ(deleted.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() + thankYou());
  EXPECT_EQ(deleted.exitStatus, 1);
  const std::string left = folder.readFile(kDataFile).value_or("");
  EXPECT_EQ(left, updated.substr(0, kHeaderSize) + dune);
}

INSTANTIATE_TEST_SUITE_P(AnotherAccount, DataFileLinkOfAWriter,
                         ::testing::Values(LinkMaker::Operator, LinkMaker::Colleague),
                         [](const auto& info) {
                           return std::string(info.param == LinkMaker::Operator ? "OperatorsOwn" : "Colleagues");
                         });

}  // namespace
}  // namespace desk::testing
