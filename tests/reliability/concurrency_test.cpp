// Two or more windows on one folder: adds and deletes of different programs
// take turns on the data file, so none of them loses another's record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "background_program.h"
#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

constexpr int kAdders = 4;
constexpr int kAddsEach = 100;
constexpr int kDeletes = 20;
// No adder uses this ID, so every delete keeps every record, yet rewrites
// the whole file through the temporary file each time.
constexpr std::uint32_t kUnusedId = 999999;

std::uint32_t idOf(int adder, int add) { return static_cast<std::uint32_t>(1000 * (adder + 1) + add); }
std::string authorOf(int adder) { return std::string("Adder ") + static_cast<char>('A' + adder); }
int dayOf(int add) { return 1 + add % 28; }
int monthOf(int adder) { return 1 + adder; }

std::string addInput(int adder, int add) {
  return "1\n" + std::to_string(idOf(adder, add)) + "\nBook\n" + authorOf(adder) + "\nStudent\n" +
         std::to_string(dayOf(add)) + "/" + std::to_string(monthOf(adder)) + "/2024\n";
}

std::string expectedRecord(int adder, int add) {
  return typedBookRecord(idOf(adder, add), "Book", authorOf(adder), "Student", dayOf(add), monthOf(adder), 2024);
}

// Whole records in the data file right now; the name always refers to a
// whole file, since a delete swaps it in one rename.
std::uint64_t recordsNow(const TestFolder& folder) {
  std::error_code error;
  std::uint64_t size = std::filesystem::file_size(folder.pathOf(kDataFile), error);
  if (error || size < kHeaderSize) return 0;
  return (size - kHeaderSize) / kRecordSize;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Starts `count` programs, each logging in, adding kAddsEach records and
// leaving.
std::vector<std::unique_ptr<BackgroundProgram>> startAdders(const TestFolder& folder, int count) {
  std::vector<std::unique_ptr<BackgroundProgram>> adders;
  for (int adder = 0; adder < count; ++adder) {
    std::string input = kLoginInput;
    for (int add = 0; add < kAddsEach; ++add) input += addInput(adder, add);
    input += "0\n";
    adders.push_back(std::make_unique<BackgroundProgram>(folder));
    adders.back()->type(input);
  }
  return adders;
}

// Types kDeletes deletes of the unused ID into the logged-in `deleter`,
// spread over the time in which the adders run: each is typed once the file
// has grown by another share of the records, so that adds arrive while
// deletes copy and replace the file. `afterDelete(n)` runs after the n-th.
void typeDeletesWhileAdding(const TestFolder& folder, std::vector<std::unique_ptr<BackgroundProgram>>& adders,
                            BackgroundProgram& deleter, const std::function<void(int)>& afterDelete = {}) {
  const std::uint64_t allRecords = kAddsEach * adders.size();
  // A guard against a hang only: the time runs from the last record seen
  // added, so a slow machine never trips it.
  std::uint64_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (int done = 0; done < kDeletes; ++done) {
    const std::uint64_t due = allRecords * done / kDeletes + 5;
    for (;;) {
      bool addersOver = true;
      for (auto& adder : adders) addersOver = adder->ended() && addersOver;
      const std::uint64_t now = recordsNow(folder);
      if (addersOver || now >= due) break;
      if (now > seen) {
        seen = now;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the adders stopped adding";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    deleter.type("4\n" + std::to_string(kUnusedId) + "\n");
    if (afterDelete) afterDelete(done);
  }
  deleter.type("0\n");
}

TEST(Concurrency, FourAddersAndADeleterLoseNoRecord) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());

  auto adders = startAdders(folder, kAdders);
  BackgroundProgram deleter(folder);
  deleter.type(kLoginInput);
  typeDeletesWhileAdding(folder, adders, deleter);

  for (int adder = 0; adder < kAdders; ++adder) {
    RunResult run = adders[adder]->wait();
    EXPECT_EQ(run.exitStatus, 1) << "adder " << adder;
    EXPECT_EQ(run.errorOutput, "") << "adder " << adder;
  }
  RunResult deletes = deleter.wait();
  EXPECT_EQ(deletes.exitStatus, 1);
  EXPECT_EQ(deletes.errorOutput, "");
  EXPECT_EQ(occurrences(deletes.output, "Record not found"), static_cast<std::size_t>(kDeletes));
  EXPECT_EQ(occurrences(deletes.output, "Record deleted successfully"), 0u);

  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize + kRecordSize * kAdders * kAddsEach);
  EXPECT_EQ(file.substr(0, kHeaderSize), clearTextHeader());
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});

  // Each adder's records are all there, each once, and in the order in
  // which it added them, whatever the others did in between.
  std::map<int, std::vector<std::string>> byAdder;
  for (std::size_t at = kHeaderSize; at < file.size(); at += kRecordSize) {
    const std::string record = file.substr(at, kRecordSize);
    byAdder[static_cast<int>(u32At(record, 0) / 1000) - 1].push_back(record);
  }
  ASSERT_EQ(byAdder.size(), static_cast<std::size_t>(kAdders));
  for (int adder = 0; adder < kAdders; ++adder) {
    std::vector<std::string> expected;
    for (int add = 0; add < kAddsEach; ++add) expected.push_back(expectedRecord(adder, add));
    const std::vector<std::string>& found = byAdder[adder];
    std::size_t same = 0;
    while (same < found.size() && same < expected.size() && found[same] == expected[same]) ++same;
    EXPECT_TRUE(found == expected) << "adder " << adder << ": " << found.size() << " records, the first "
                                   << same << " as added";
  }
}

// An update rewrites the header in place while deletes copy the header into
// a new file: without the lock a delete could copy the old header and rename
// it over the new one, and the new login would be lost.
TEST(Concurrency, AnUpdateAmidAddsAndDeletesKeepsItsLoginAndEveryRecord) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  constexpr int kUpdateAdders = 2;

  auto adders = startAdders(folder, kUpdateAdders);
  BackgroundProgram deleter(folder);
  deleter.type(kLoginInput);
  BackgroundProgram updater(folder);
  updater.type(kLoginInput);
  // Half-way through, the update goes in among the deletes.
  typeDeletesWhileAdding(folder, adders, deleter, [&](int done) {
    if (done == kDeletes / 2) updater.type("5\nnewdesk\nnewpass\n\n");
  });

  for (auto& adder : adders) EXPECT_EQ(adder->wait().exitStatus, 1);
  EXPECT_EQ(deleter.wait().exitStatus, 1);
  RunResult update = updater.wait();
  EXPECT_EQ(update.exitStatus, 1);
  EXPECT_NE(update.output.find("Your Password has been changed successfully"), std::string::npos);

  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize + kRecordSize * kUpdateAdders * kAddsEach);
  EXPECT_EQ(file.substr(0, 30), std::string("newdesk\n") + std::string(22, '\0'));
  EXPECT_EQ(file[30], '\0');
  EXPECT_EQ(file[31], '\1');
  std::map<std::uint32_t, int> seen;
  for (std::size_t at = kHeaderSize; at < file.size(); at += kRecordSize) ++seen[u32At(file, at)];
  for (int adder = 0; adder < kUpdateAdders; ++adder)
    for (int add = 0; add < kAddsEach; ++add) EXPECT_EQ(seen[idOf(adder, add)], 1) << idOf(adder, add);

  // And the new login is the one that works.
  RunResult login = runProgram(folder, "newdesk\nnewpass\n0\n");
  EXPECT_EQ(login.exitStatus, 1);
  EXPECT_NE(login.output.find("Thank you!!!"), std::string::npos);
}

}  // namespace
}  // namespace desk::testing
