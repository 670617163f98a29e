// lending-register backup of a data file: backups in a loop while desks add,
// delete and update; --keep; a second backup of one second; a desk logging
// in on a backup; a damaged register backed up with check's words; and the
// failures that leave no backup.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "backup_under_desks.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// "MorvantquistLibBookS-YYYYMMDD-HHMMSS" of the local time `seconds` from now.
std::string backupStem(int seconds) {
  const time_t at = ::time(nullptr) + seconds;
  struct tm local {};
  EXPECT_NE(::localtime_r(&at, &local), nullptr);
  char text[64];
  std::strftime(text, sizeof text, "MorvantquistLibBookS-%Y%m%d-%H%M%S", &local);
  return text;
}

TEST(Backup, EachOfALoopBesideDesksIsTheRegisterAtOneMoment) {
  TestFolder folder;
  folder.writeFile(kDataFile, initialRegisterForBackups());
  EXPECT_GT(backupsWhileDesksWork(folder), 2);
}

// The backup is the data file's bytes under a name of the local time; a
// desk logs in on it, with the login and the records.
TEST(Backup, IsTheDataFileThatADeskLogsInOn) {
  TestFolder folder;
  const std::string file = clearTextHeader() + typedBookRecord(7, "Dune", "Herbert", "Paul", 10, 11, 2026) +
                           typedBookRecord(8, "Emma", "Austen", "Anna", 1, 12, 2026);
  folder.writeFile(kDataFile, file);
  std::filesystem::create_directory(folder.pathOf("backups"));
  const std::string before = backupStem(0);

  RunResult run = runRegister(folder, {"backup", "--to", "backups"});

  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  EXPECT_EQ(run.errorOutput, "");
  const std::string path = run.output.substr(0, run.output.size() - 1);
  EXPECT_EQ(run.output, path + "\n");
  const std::string name = path.substr(std::string("backups/").size());
  EXPECT_TRUE(name == before + ".bin" || name == backupStem(0) + ".bin") << name;
  EXPECT_EQ(namesIn(folder.pathOf("backups")), std::vector<std::string>{name});
  EXPECT_EQ(folder.readFile(path), file);

  TestFolder desk;
  desk.writeFile(kDataFile, *folder.readFile(path));
  RunResult viewed = runProgram(desk, std::string(kLoginInput) + "3\n\n0\n");
  EXPECT_NE(viewed.output.find(viewedRecord(1, 7, "Dune\n", "Herbert\n", 10, 11, 2026)), std::string::npos)
      << viewed.output;
  EXPECT_NE(viewed.output.find(viewedRecord(2, 8, "Emma\n", "Austen\n", 1, 12, 2026)), std::string::npos);
  EXPECT_EQ(viewed.exitStatus, 1);
}

// The backup holds the login's verifier: it is for its owner alone,
// whatever the data file's bits.
TEST(BackupBits, IsForItsOwnerAlone) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader(), 0644);
  std::filesystem::create_directory(folder.pathOf("backups"));
  RunResult run = runRegister(folder, {"backup", "--to", "backups"});
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  EXPECT_EQ(folder.permissionBits(run.output.substr(0, run.output.size() - 1)), 0600u);
}

// A file named `name` in the folder's backups/, as lending-register would
// have made it: the account that runs lending-register owns it (fixture
// files are the test user's when the tests run as root).
void writeOwnBackup(const TestFolder& folder, const std::string& name) {
  folder.writeFile("backups/" + name, "x");
  ASSERT_EQ(::chown(folder.pathOf("backups/" + name).c_str(), ::geteuid(), ::getegid()), 0) << std::strerror(errno);
}

// --keep removes the oldest backups beyond the newest N, by the time in
// their names and then their number, and no other file.
TEST(Backup, KeepRemovesOnlyTheOldestBackups) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  std::filesystem::create_directory(folder.pathOf("backups"));
  const std::vector<std::string> others{
      "MorvantquistLibBookS-19990101-000000.bin.new",  // a backup being written
      "MorvantquistLibBookS-1999.bin",
      "MorvantquistLibBookS-19990101-000000-1.bin",    // no backup is numbered 1
      "MorvantquistLibBookS-19990101-000000-02.bin",
      "notes.txt",
  };
  for (const std::string& name : others) folder.writeFile("backups/" + name, "x");
  for (const char* name : {"MorvantquistLibBookS-20000101-000000.bin", "MorvantquistLibBookS-20000101-000000-2.bin",
                           "MorvantquistLibBookS-20000101-000000-10.bin", "MorvantquistLibBookS-20100101-000000.bin"})
    writeOwnBackup(folder, name);

  RunResult run = runRegister(folder, {"backup", "--to", "backups/", "--keep", "3"});

  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  std::vector<std::string> expected = others;
  expected.push_back(run.output.substr(8, run.output.size() - 9));
  expected.push_back("MorvantquistLibBookS-20000101-000000-10.bin");
  expected.push_back("MorvantquistLibBookS-20100101-000000.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder.pathOf("backups")), expected);
}

// In a folder that other accounts may write, --keep counts and removes only
// this account's own backups: a file of the name form that another account
// made, newer than every real one, and a link of that form, are left alone
// and take no real backup's place.
TEST(BackupOwner, KeepCountsOnlyThisAccountsOwnFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another account needs root to make";
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  std::filesystem::create_directory(folder.pathOf("backups"));
  const std::string planted = "MorvantquistLibBookS-20991231-235959.bin";
  const std::string link = "MorvantquistLibBookS-20991231-235958.bin";
  const std::string older = "MorvantquistLibBookS-20000101-000000.bin";
  folder.writeFile("backups/" + planted, "x");
  ASSERT_EQ(::chown(folder.pathOf("backups/" + planted).c_str(), 65534, 65534), 0) << std::strerror(errno);
  ASSERT_EQ(::symlink(("../" + std::string(kDataFile)).c_str(), folder.pathOf("backups/" + link).c_str()), 0);
  writeOwnBackup(folder, older);

  RunResult run = runRegister(folder, {"backup", "--to", "backups", "--keep", "1"});

  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  std::vector<std::string> expected{planted, link, run.output.substr(8, run.output.size() - 9)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder.pathOf("backups")), expected);
}

// A backup of a second that has one already takes the next number. Every
// second that the run may take holds one: it is killed before it outlasts
// them.
TEST(Backup, ASecondBackupOfOneSecondIsNumbered) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  std::filesystem::create_directory(folder.pathOf("backups"));
  std::vector<std::string> stems;
  for (int second = 0; second <= kHangSeconds; ++second) {
    stems.push_back(backupStem(second));
    folder.writeFile("backups/" + stems.back() + ".bin", "x");
  }

  RunResult run = runRegister(folder, {"backup", "--to", "backups"});

  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  const std::string name = run.output.substr(8, run.output.size() - 9);
  EXPECT_TRUE(name.ends_with("-2.bin")) << name;
  EXPECT_NE(std::find(stems.begin(), stems.end(), name.substr(0, name.size() - 6)), stems.end()) << name;
  EXPECT_EQ(folder.readFile("backups/" + name), clearTextHeader());
}

TEST(Backup, ADamagedRegisterIsBackedUpAsItIsWithTheChecksWordsAndStatusOne) {
  TestFolder folder;
  const std::string file = clearTextHeader() + bookRecord(1, "Bad\n", "A\n", "S\n", 30, 2, 2026) + "torn";
  folder.writeFile(kDataFile, file);
  std::filesystem::create_directory(folder.pathOf("backups"));

  RunResult run = runRegister(folder, {"backup", "--to", "backups"});
  RunResult check = runRegister(folder, {"check"});

  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "lending-register: the register is not whole; it was backed up as it is:\n" + check.output);
  const std::string path = run.output.substr(0, run.output.size() - 1);
  EXPECT_EQ(folder.readFile(path), file.substr(0, file.size() - 4));
}

TEST(Backup, ARegisterOrAFolderThatCannotBeUsedLeavesNoBackupAndStatusTwo) {
  TestFolder folder;
  std::filesystem::create_directory(folder.pathOf("backups"));
  RunResult missing = runRegister(folder, {"backup", "--to", "backups"});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_TRUE(missing.errorOutput.starts_with("lending-register: cannot open \"MorvantquistLibBookS.bin\": "))
      << missing.errorOutput;
  EXPECT_FALSE(folder.exists(kLockFile));

  folder.writeFile(kDataFile, clearTextHeader());
  RunResult noFolder = runRegister(folder, {"backup", "--to", "nowhere"});
  EXPECT_EQ(noFolder.exitStatus, 2);
  EXPECT_TRUE(noFolder.errorOutput.starts_with("lending-register: cannot write \"nowhere/MorvantquistLibBookS-"))
      << noFolder.errorOutput;
  EXPECT_EQ(namesIn(folder.pathOf("backups")), std::vector<std::string>{});
}

}  // namespace
}  // namespace desk::testing
