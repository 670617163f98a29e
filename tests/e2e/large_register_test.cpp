// View, Search and Delete on a register that takes several of the reader's
// reads: a record that lies across two reads, and the last whole record of a
// read, come out exactly as they stand in the file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"
#include "data_file/library_file.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Reads start at multiples of the read size, and records at 50 plus
// multiples of 468, so no record ends where a read ends: this is the record
// that read `n` (from 1) cuts in two.
std::size_t splitByRead(std::size_t n) { return (n * RecordReader::kReadSize - kHeaderSize) / kRecordSize; }

// Three reads and some records more.
const std::size_t kRecords = splitByRead(3) + 40;

// Names that differ for every record, of letters only.
std::string lettersOf(std::size_t n) {
  std::string text;
  do {
    text += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return text;
}

struct Stored {
  std::uint32_t bookId;
  std::string bookName, authorName;
  std::int32_t day, month, year;
};

Stored storedRecord(std::size_t i) {
  return {static_cast<std::uint32_t>(1000 + i), "Book " + lettersOf(i) + "\n", "Author " + lettersOf(i * 7) + "\n",
          static_cast<std::int32_t>(1 + i % 28), static_cast<std::int32_t>(1 + i % 12),
          static_cast<std::int32_t>(1950 + i % 70)};
}

std::string recordBytes(const Stored& r) {
  return bookRecord(r.bookId, r.bookName, r.authorName, "Student\n", r.day, r.month, r.year);
}

std::vector<Stored> registerRecords() {
  std::vector<Stored> records;
  for (std::size_t i = 0; i < kRecords; ++i) records.push_back(storedRecord(i));
  return records;
}

std::string fileOf(const std::vector<Stored>& records) {
  std::string bytes = clearTextHeader();
  for (const Stored& r : records) bytes += recordBytes(r);
  return bytes;
}

TEST(LargeRegister, ViewShowsEveryRecordWholeAcrossReads) {
  const std::vector<Stored> records = registerRecords();
  TestFolder folder;
  const std::string file = fileOf(records);
  ASSERT_GT(file.size(), 3 * RecordReader::kReadSize);
  folder.writeFile(kDataFile, file);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");

  std::string listing;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Stored& r = records[i];
    listing += viewedRecord(i + 1, r.bookId, r.bookName, r.authorName, r.day, r.month, r.year);
  }
  // Compared in pieces, so that a fault shows as the record where it lies.
  const std::string expected =
      startupToLogin() + mainMenu() + viewScreen() + listing + viewClosing() + mainMenu() + thankYou();
  ASSERT_EQ(run.output.size(), expected.size());
  for (std::size_t at = 0; at < expected.size(); at += 4096)
    ASSERT_EQ(run.output.substr(at, 4096), expected.substr(at, 4096)) << "at output byte " << at;
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

struct SearchCase {
  const char* label;
  std::size_t named;  // the record whose name is searched for
};

class LargeRegisterSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(LargeRegisterSearch, FindsTheRecordWhereverItLies) {
  std::vector<Stored> records = registerRecords();
  // A later record of the same name is not the one shown.
  const std::size_t named = GetParam().named;
  if (named + 1 < records.size()) records.back().bookName = records[named].bookName;
  TestFolder folder;
  folder.writeFile(kDataFile, fileOf(records));
  const Stored& r = records[named];
  RunResult run = runProgram(folder, std::string(kLoginInput) + "2\n" + r.bookName + "\n0\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + searchScreen() +
                            searchedRecord(r.bookId, r.bookName, r.authorName, r.day, r.month, r.year) +
                            searchClosing() + mainMenu() + thankYou());
}

INSTANTIATE_TEST_SUITE_P(Positions, LargeRegisterSearch,
                         ::testing::Values(SearchCase{"FirstRecord", 0},
                                           SearchCase{"LastWholeRecordOfTheFirstRead", splitByRead(1) - 1},
                                           SearchCase{"RecordAcrossTheFirstAndSecondRead", splitByRead(1)},
                                           SearchCase{"FirstRecordAfterASplitOne", splitByRead(1) + 1},
                                           SearchCase{"LastWholeRecordOfTheSecondRead", splitByRead(2) - 1},
                                           SearchCase{"RecordAcrossTheSecondAndThirdRead", splitByRead(2)},
                                           SearchCase{"LastRecordOfTheFile", kRecords - 1}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LargeRegister, DeleteKeepsEveryOtherRecordAroundTheReadBoundaries) {
  std::vector<Stored> records = registerRecords();
  constexpr std::uint32_t kWanted = 77;
  for (std::size_t i : {std::size_t{0}, splitByRead(1) - 1, splitByRead(1), splitByRead(2), kRecords - 1})
    records[i].bookId = kWanted;
  TestFolder folder;
  // A partial record after the last whole one is dropped.
  folder.writeFile(kDataFile, fileOf(records) + recordBytes(storedRecord(0)).substr(0, 300));
  RunResult run = runProgram(folder, std::string(kLoginInput) + "4\n77\n0\n");

  std::vector<Stored> kept;
  for (const Stored& r : records) {
    if (r.bookId != kWanted) kept.push_back(r);
  }
  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() + thankYou());
  std::optional<std::string> after = folder.readFile(kDataFile);
  ASSERT_TRUE(after.has_value());
  const std::string expected = fileOf(kept);
  ASSERT_EQ(after->size(), expected.size());
  EXPECT_TRUE(*after == expected) << "the kept records differ from the file's";
}

}  // namespace
}  // namespace desk::testing
