// Who may reach the register after a change: a delete's new file keeps the
// old one's group and permission bits (and its owner, when root deletes),
// a lock file that root makes is the data file owner's, and a delete through
// a symbolic link replaces the file that the link leads to and keeps the
// link. The operator's account is the test user; root's work is the desk run
// as the test process itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

const std::string kFirst = typedBookRecord(1, "Emma", "Jane", "Anne", 2, 2, 2002);
const std::string kSecond = typedBookRecord(2, "Ulysses", "James", "Molly", 16, 6, 1904);
const std::string kRegister = clearTextHeader() + kFirst + kSecond;
const std::string kDune = typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000);
const std::string kAddTyped = "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n";

RunOptions asTestUser() {
  RunOptions options;
  options.unprivileged = true;
  return options;
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

struct RootsWorkCase {
  const char* label;
  bool scratchLeft;   // a killed delete's tmp.bin, which root's start removes under the lock
  std::string typed;  // root's, after the login
  std::string shown;  // after the first menu
  std::string after;  // the records afterwards
};

void PrintTo(const RootsWorkCase& c, std::ostream* os) { *os << c.label; }

class RootsWork : public ::testing::TestWithParam<RootsWorkCase> {};

// The register and its folder are the operator's, the register 0600 and no
// lock file yet. Root's change leaves the data file and the lock file the
// operator's, with their bits, so that the operator's Add works after it.
TEST_P(RootsWork, LeavesTheRegisterAndItsLockFileTheOperators) {
  if (!runningAsRoot()) GTEST_SKIP() << "root's work needs the tests to run as root";
  const RootsWorkCase& c = GetParam();
  TestFolder folder;
  if (!folder.keepsDataFile()) GTEST_SKIP() << "the register is no data file";
  folder.giveWorkFolderToTestUser();
  folder.writeFile(kDataFile, kRegister);
  if (c.scratchLeft) folder.writeFile(kTempFile, "a killed delete's");

  RunResult root = runProgram(folder, std::string(kLoginInput) + c.typed);
  EXPECT_EQ(root.output, startupToLogin() + mainMenu() + c.shown);
  EXPECT_EQ(root.exitStatus, 1);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + c.after);
  for (const char* name : {kDataFile, kLockFile}) {
    const struct stat info = statOf(folder.pathOf(name));
    EXPECT_EQ(info.st_uid, testUserId()) << name;
    EXPECT_EQ(info.st_gid, testGroupId()) << name;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }

  RunResult operatorsAdd = runProgram(folder, std::string(kLoginInput) + kAddTyped, asTestUser());
  EXPECT_EQ(operatorsAdd.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + c.after + kDune);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

INSTANTIATE_TEST_SUITE_P(
    KeptAccess, RootsWork,
    ::testing::Values(
        RootsWorkCase{"Delete", false, "4\n1\n0\n", deleteScreen() + recordDeleted() + mainMenu() + thankYou(), kSecond},
        RootsWorkCase{"Add", false, kAddTyped, addDialogue() + mainMenu() + thankYou(), kFirst + kSecond + kDune},
        RootsWorkCase{"ViewAfterAKilledDelete", true, "3\n\n0\n",
                      viewScreen() + viewedRecord(1, 1, "Emma\n", "Jane\n", 2, 2, 2002) +
                          viewedRecord(2, 2, "Ulysses\n", "James\n", 16, 6, 1904) + viewClosing() + mainMenu() +
                          thankYou(),
                      kFirst + kSecond}),
    [](const auto& info) { return std::string(info.param.label); });

// The operator's register has a group that the operator is no member of (a
// group share's register, set up by its administrator): the operator's
// delete cannot give its new file that group, so it is not made, and the
// screen says why; the register keeps its records, group and bits.
TEST(KeptAccess, ADeleteThatCannotKeepTheGroupIsNotMade) {
  if (!runningAsRoot()) GTEST_SKIP() << "a group the test user is no member of needs root to set up";
  TestFolder folder;
  if (!folder.keepsDataFile()) GTEST_SKIP() << "the register is no data file";
  folder.giveWorkFolderToTestUser();
  folder.writeFile(kDataFile, kRegister, 0660);
  ASSERT_EQ(::chown(folder.pathOf(kDataFile).c_str(), testUserId(), 0), 0);

  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n1\n0\n", asTestUser());
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + deleteAccessNotKept());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), kRegister);
  const struct stat info = statOf(folder.pathOf(kDataFile));
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

struct LinkCase {
  const char* label;
  bool absolute;          // the link holds the target's absolute path, else "real/..."
  bool throughASecondLink;  // it leads to real/link.bin, a link to real/reg.bin
  bool targetFolderWritable;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class DeleteThroughALink : public ::testing::TestWithParam<LinkCase> {};

// The data file's name is the operator's link to real/reg.bin (0640). The
// delete's new file is made beside real/reg.bin and renamed there: the links
// stay as they were, the target holds the records kept and its bits, and no
// scratch file is left in either folder. Where the target's folder cannot be
// written, the delete says so before its prompt and changes nothing.
TEST_P(DeleteThroughALink, ReplacesTheTargetAndTheLinkStays) {
  const LinkCase& c = GetParam();
  TestFolder folder;
  if (!folder.keepsDataFile()) GTEST_SKIP() << "the register is no data file";
  folder.giveWorkFolderToTestUser();
  const std::string real = folder.pathOf("real");
  ASSERT_TRUE(std::filesystem::create_directory(real));
  folder.writeFile("real/reg.bin", kRegister, 0640);
  std::string leadsTo = c.absolute ? real + "/reg.bin" : "real/reg.bin";
  if (c.throughASecondLink) {
    ASSERT_EQ(::symlink("reg.bin", (real + "/link.bin").c_str()), 0);
    leadsTo = c.absolute ? real + "/link.bin" : "real/link.bin";
  }
  ASSERT_EQ(::symlink(leadsTo.c_str(), folder.pathOf(kDataFile).c_str()), 0);
  if (runningAsRoot()) {
    ASSERT_EQ(::lchown(folder.pathOf(kDataFile).c_str(), testUserId(), testGroupId()), 0);
    if (c.throughASecondLink) {
      ASSERT_EQ(::lchown((real + "/link.bin").c_str(), testUserId(), testGroupId()), 0);
    }
    ASSERT_EQ(::chown(real.c_str(), testUserId(), testGroupId()), 0);
  }
  ASSERT_EQ(::chmod(real.c_str(), c.targetFolderWritable ? 0755 : 0555), 0);

  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n1\n0\n", asTestUser());
  ASSERT_EQ(::chmod(real.c_str(), 0755), 0);
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() +
                            (c.targetFolderWritable ? deleteScreen() + recordDeleted() + mainMenu() + thankYou()
                                                    : frame("Delete Books Details") + deleteFolderNotWritable()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink(folder.pathOf(kDataFile), error).string(), leadsTo) << "the link stays";
  if (c.throughASecondLink) {
    EXPECT_EQ(std::filesystem::read_symlink(real + "/link.bin", error).string(), "reg.bin") << "the second link stays";
  }
  EXPECT_EQ(folder.readFile("real/reg.bin"), c.targetFolderWritable ? clearTextHeader() + kSecond : kRegister);
  EXPECT_EQ(statOf(real + "/reg.bin").st_mode & 07777, 0640u);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{kDataFile, "real"}));
  std::vector<std::string> inReal;
  for (const auto& entry : std::filesystem::directory_iterator(real)) inReal.push_back(entry.path().filename());
  std::sort(inReal.begin(), inReal.end());
  const std::vector<std::string> expectedInReal =
      c.throughASecondLink ? std::vector<std::string>{"link.bin", "reg.bin"} : std::vector<std::string>{"reg.bin"};
  EXPECT_EQ(inReal, expectedInReal);
}

INSTANTIATE_TEST_SUITE_P(KeptAccess, DeleteThroughALink,
                         ::testing::Values(LinkCase{"Relative", false, false, true},
                                           LinkCase{"Absolute", true, false, true},
                                           LinkCase{"ToASecondLink", false, true, true},
                                           LinkCase{"IntoAFolderThatCannotBeWritten", false, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
