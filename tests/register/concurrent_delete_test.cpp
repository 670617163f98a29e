// lending-register beside a desk that deletes: a delete swaps the data file
// in one rename, so every export and every check sees a whole register, the
// one before some delete or after it, whenever it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "background_program.h"
#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

constexpr std::uint32_t kRecords = 2000;
constexpr std::uint32_t kDeletes = 10;

// The IDs deleted, in turn: spread over the file.
std::uint32_t deletedId(std::uint32_t turn) { return 1 + turn * (kRecords / kDeletes); }

std::string exportAfter(std::uint32_t deletes) {
  std::string csv = "book_id,book_name,author,student,issue_date\r\n";
  for (std::uint32_t id = 1; id <= kRecords; ++id) {
    bool deleted = false;
    for (std::uint32_t turn = 0; turn < deletes; ++turn) deleted = deleted || deletedId(turn) == id;
    if (!deleted) csv += std::to_string(id) + ",Book,Author,Student,2024-01-01\r\n";
  }
  return csv;
}

TEST(ConcurrentDelete, EveryExportAndCheckSeesTheRegisterBeforeOrAfterADelete) {
  TestFolder folder;
  std::string file = clearTextHeader();
  for (std::uint32_t id = 1; id <= kRecords; ++id) file += bookRecord(id, "Book\n", "Author\n", "Student\n", 1, 1, 2024);
  folder.writeFile(kDataFile, file);
  std::vector<std::string> exports;
  std::vector<std::string> recordCounts;
  for (std::uint32_t deletes = 0; deletes <= kDeletes; ++deletes) {
    exports.push_back(exportAfter(deletes));
    recordCounts.push_back("Whole records: " + std::to_string(kRecords - deletes) + "\n");
  }

  std::string input = kLoginInput;
  for (std::uint32_t turn = 0; turn < kDeletes; ++turn) input += "4\n" + std::to_string(deletedId(turn)) + "\n";
  BackgroundProgram deleter(folder);
  deleter.type(input + "0\n");
  deleter.endInput();

  // Reads for as long as the deletes go on, and once more at least.
  for (int run = 0; run == 0 || !deleter.ended(); ++run) {
    if (run % 2 == 0) {
      RunResult exported = runRegister(folder, {"export"});
      ASSERT_EQ(exported.exitStatus, 0) << exported.errorOutput;
      ASSERT_NE(std::find(exports.begin(), exports.end(), exported.output), exports.end())
          << "export " << run << " is not the register before or after a delete";
    } else {
      RunResult checked = runRegister(folder, {"check"});
      ASSERT_EQ(checked.exitStatus, 0) << checked.output << checked.errorOutput;
      ASSERT_TRUE(std::any_of(recordCounts.begin(), recordCounts.end(),
                              [&](const std::string& count) { return checked.output.find(count) != std::string::npos; }))
          << checked.output;
    }
  }

  RunResult deleted = deleter.wait();
  EXPECT_EQ(deleted.exitStatus, 1);
  EXPECT_EQ(runRegister(folder, {"export"}).output, exports.back());
}

}  // namespace
}  // namespace desk::testing
