// Backups taken in a loop while desks add, delete and update the login, on
// whichever register the folder's lending-desk.ini chooses (the data file
// when there is none): for backup_test.cpp and, on a database, for
// database/database_register_test.cpp.
//
// The register starts as kInitial records, IDs 1 to kInitial. One desk adds
// "Add b" to "Add ..." (addedName) in turn, another deletes IDs 1 to kDeletes in
// turn, and desks one after the other replace the login with user1 ... So
// the register at any moment is IDs d+1 to kInitial, then Add 1 to Add a,
// for some d and a, under the login of one of the names: a backup that
// mixed two moments, or caught a change half made, shows another order, a
// gap, a torn record or a header of no login, and check finds it damaged.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "background_program.h"
#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {

inline constexpr std::uint32_t kBackupInitial = 300;
inline constexpr std::uint32_t kBackupAdds = 40;
inline constexpr std::uint32_t kBackupDeletes = 20;
inline constexpr int kBackupUpdates = 4;

// "Add " and the counter's digits as letters (Add accepts no digits in a
// name): "Add bc" for 12.
inline std::string addedName(std::uint32_t add) {
  std::string name = "Add ";
  for (char digit : std::to_string(add)) name += static_cast<char>('a' + (digit - '0'));
  return name;
}

inline std::string initialRegisterForBackups() {
  std::string file = clearTextHeader();
  for (std::uint32_t id = 1; id <= kBackupInitial; ++id)
    file += typedBookRecord(id, "Initial " + std::to_string(id), "Author", "Student", 1, 1, 2024);
  return file;
}

// Why `backup` (a data file's bytes) is no moment of the register, or "".
inline std::string notAMomentOfTheRegister(const std::string& backup) {
  if (backup.size() < kHeaderSize || (backup.size() - kHeaderSize) % kRecordSize != 0) return "not whole records";
  const std::string username = backup.substr(0, backup.find('\0'));
  bool known = username == "admin\n";
  for (int n = 1; n <= kBackupUpdates; ++n) known = known || username == "user" + std::to_string(n) + "\n";
  if (!known) return "a login of no desk: " + username;
  const std::size_t records = (backup.size() - kHeaderSize) / kRecordSize;
  std::size_t at = 0;
  const auto record = [&](std::size_t i) { return std::string_view(backup).substr(kHeaderSize + i * kRecordSize, kRecordSize); };
  // IDs d+1 to kInitial, in order, d at most kDeletes.
  std::uint32_t firstKept = 0;
  while (at < records && u32At(record(at), 0) <= kBackupInitial) {
    const std::uint32_t id = u32At(record(at), 0);
    if (at == 0) firstKept = id;
    if (id != firstKept + at) return "initial records out of order at record " + std::to_string(at + 1);
    if (record(at) != typedBookRecord(id, "Initial " + std::to_string(id), "Author", "Student", 1, 1, 2024))
      return "initial record " + std::to_string(id) + " changed";
    ++at;
  }
  if (at > 0 && (firstKept > kBackupDeletes + 1 || firstKept + at - 1 != kBackupInitial)) return "a gap in the initial records";
  if (at == 0 && records > 0 && kBackupDeletes < kBackupInitial) return "initial records missing";
  // Then Add 1 to Add a.
  for (std::uint32_t add = 1; at < records; ++at, ++add) {
    if (record(at) != typedBookRecord(5000 + add, addedName(add), "Adder", "Student", 2, 2, 2024))
      return "added record " + std::to_string(add) + " missing or out of order";
  }
  return "";
}

// Runs the desks, and backups into backups/ until they are done. `extra`
// goes after "backup --to backups". Returns how many backups were taken.
inline int backupsWhileDesksWork(const TestFolder& folder, const std::vector<std::string>& extra = {}) {
  std::string adds = kLoginInput;
  for (std::uint32_t add = 1; add <= kBackupAdds; ++add)
    adds += "1\n" + std::to_string(5000 + add) + "\n" + addedName(add) + "\nAdder\nStudent\n2/2/2024\n";
  std::string deletes = kLoginInput;
  for (std::uint32_t id = 1; id <= kBackupDeletes; ++id) deletes += "4\n" + std::to_string(id) + "\n";
  BackgroundProgram adder(folder);
  BackgroundProgram deleter(folder);
  // Both logged in before the first update changes the login.
  adder.type(kLoginInput);
  deleter.type(kLoginInput);
  EXPECT_TRUE(adder.waitForOutput("Enter choice => "));
  EXPECT_TRUE(deleter.waitForOutput("Enter choice => "));
  adder.type(adds.substr(std::string(kLoginInput).size()) + "0\n");
  deleter.type(deletes.substr(std::string(kLoginInput).size()) + "0\n");
  adder.endInput();
  deleter.endInput();

  std::vector<std::string> arguments{"backup", "--to", "backups"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  std::filesystem::create_directory(folder.pathOf("backups"));
  std::string lastBackup;
  int backups = 0;
  int updates = 0;
  std::unique_ptr<BackgroundProgram> updater;
  for (;;) {
    if (updater && updater->ended()) {
      EXPECT_EQ(updater->wait().exitStatus, 1);
      updater.reset();
    }
    if (!updater && updates < kBackupUpdates) {
      const std::string was = updates == 0 ? std::string(kLoginInput)
                                           : "user" + std::to_string(updates) + "\npass" + std::to_string(updates) + "\n";
      ++updates;
      updater = std::make_unique<BackgroundProgram>(folder);
      updater->type(was + "5\nuser" + std::to_string(updates) + "\npass" + std::to_string(updates) + "\n\n");
      updater->endInput();
    }
    const bool last = adder.ended() && deleter.ended() && !updater && updates == kBackupUpdates;
    RunResult run = runRegister(folder, arguments);
    ++backups;
    EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
    if (run.exitStatus != 0) return backups;
    const std::string path = run.output.substr(0, run.output.find('\n'));
    RunResult checked = runRegister(folder, {"check", "--file", path});
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;
    const std::string why = notAMomentOfTheRegister(folder.readFile(path).value_or(""));
    EXPECT_EQ(why, "") << "backup " << backups << ", " << path;
    if (!why.empty() || checked.exitStatus != 0) return backups;
    lastBackup = folder.readFile(path).value_or("");
    if (last) break;
  }
  // The last, taken once every desk was done, holds every change.
  EXPECT_EQ(lastBackup.size(), kHeaderSize + (kBackupInitial - kBackupDeletes + kBackupAdds) * kRecordSize);
  EXPECT_EQ(lastBackup.substr(0, 6), "user" + std::to_string(kBackupUpdates) + "\n");
  EXPECT_EQ(adder.wait().exitStatus, 1);
  EXPECT_EQ(deleter.wait().exitStatus, 1);
  return backups;
}

}  // namespace desk::testing
