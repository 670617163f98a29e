// lending-register check on fixture files: the report and the exit status
// for a whole file and for each kind of damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// The report's lines, those of a whole file with a clear-text login and no
// records unless a case says otherwise.
struct Report {
  // These defaults describe a 50-byte header with no records after it, so a case sets only the
  // lines its own file changes.
  std::string dataFile = kDataFile;
  std::string header = "50 bytes";
  std::string username = "holds text";
  std::string password = "clear text";
  std::string records = "0";
  std::string after = "0";
  std::string withoutNul = "0";
  std::string refusedDates = "0";
  std::string sharedIds = "0";
  // Set by hand and not worked out from the other fields: a case whose file is damaged must clear
  // it, since it picks both the closing line and the exit status expected.
  bool whole = true;

  std::string text() const {
    return "Data file: " + dataFile + "\nHeader: " + header + "\nUsername field: " + username +
           "\nPassword field: " + password + "\nWhole records: " + records +
           "\nBytes after the last whole record: " + after + "\nRecords with a text field without a NUL: " +
           withoutNul + "\nRecords with a date that Add would refuse: " + refusedDates +
           "\nIDs held by more than one record: " + sharedIds +
           (whole ? "\nThe data file is whole.\n" : "\nThe data file is damaged.\n");
  }
};

// The date is one that Add accepts and the texts are short, so records made here differ only in
// their ID and add no damage of their own.
std::string record(std::uint32_t id) { return bookRecord(id, "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021); }

// The date parts are signed so that a case can store a negative one, such as day -1.
std::string withDate(std::uint32_t id, std::int32_t day, std::int32_t month, std::int32_t year) {
  return bookRecord(id, "Dune\n", "Frank Herbert\n", "Paul\n", day, month, year);
}

// Keeps the order given and any repeats. The report numbers records from 1 by their place in the
// file, so {7, 9, 7} puts ID 7 in records 1 and 3.
std::string records(std::initializer_list<std::uint32_t> ids) {
  std::string bytes;
  for (std::uint32_t id : ids) bytes += record(id);
  return bytes;
}

struct Case {
  const char* label;
  std::string file;
  Report report;
  // When not empty, the last option must be the data file's name, because the test writes the
  // fixture under that name and reads it back from there.
  std::vector<std::string> options = {};
};

Report with(const std::function<void(Report&)>& change) {
  Report report;
  change(report);
  return report;
}

class Check : public ::testing::TestWithParam<Case> {};

TEST_P(Check, ReportsTheFileAndSaysWhetherItIsWhole) {
  const Case& c = GetParam();
  TestFolder folder;
  folder.writeFile(c.options.empty() ? kDataFile : c.options.back(), c.file);
  std::vector<std::string> arguments{"check"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());

  RunResult run = runRegister(folder, arguments);

  EXPECT_EQ(run.output, c.report.text());
  // Damage is a finding and belongs in the report, so standard error stays empty even when the
  // status is 1.
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, c.report.whole ? 0 : 1);
  // The check only reads: the file must be the same byte for byte afterwards, damaged or not.
  EXPECT_EQ(folder.readFile(c.options.empty() ? kDataFile : c.options.back()), c.file);
}

// The report names the file it read with every control character escaped
// (C0, DEL, C1 in UTF-8) and every byte that is no UTF-8, so that a file's
// name cannot drive the terminal; other characters, UTF-8 ones included,
// stand as they are.
TEST(CheckNames, ControlCharactersInTheFileNameAreEscaped) {
  TestFolder folder;
  // U+009B is a C1 control stored as the two bytes c2 9b, and ff can occur nowhere in UTF-8. The
  // bytes c3 a9 are an ordinary letter and must come through unescaped.
  const std::string name = "reg\x1b[2J\x1b]0;owned\x07\x7f\xc2\x9b\xff\xc3\xa9.bin";
  folder.writeFile(name, clearTextHeader());
  RunResult run = runRegister(folder, {"check", "--file", name});
  Report report;
  report.dataFile = "reg\\x1b[2J\\x1b]0;owned\\x07\\x7f\\xc2\\x9b\\xff\xc3\xa9.bin";
  EXPECT_EQ(run.output, report.text());
  EXPECT_EQ(run.exitStatus, 0);
}

// A path with letters beyond ASCII, and beyond the ANSI code page (Ś),
// reaches the file whole, also on Windows, where main gets its arguments in
// that code page.
TEST(CheckPaths, LettersBeyondAsciiInThePathReachTheFile) {
  TestFolder folder;
  const std::string folderName = "Biblioth\xc3\xa8que \xc3\x89mile \xc5\x9aliwa";
  std::filesystem::create_directory(folder.pathOf(folderName));
  const std::string path = folderName + "/" + kDataFile;
  folder.writeFile(path, clearTextHeader());
  RunOptions options;
  // Wine hands a program the bytes of its arguments in the locale's
  // character set; the program itself reads no locale.
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  RunResult run = runRegister(folder, {"check", "--file", path}, options);
  Report report;
  report.dataFile = path;
  EXPECT_EQ(run.output, report.text());
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, 0);
}

// The explicit length of 2 keeps the leading NUL; built from the bare literal, the string would
// stop there and lose both bytes.
const std::string kVerifier = std::string("\0\1", 2) + "saltsaltdigestdiges";

INSTANTIATE_TEST_SUITE_P(
    Files, Check,
    ::testing::Values(
        Case{"WholeFile", clearTextHeader() + records({7, 8, 9}), with([](Report& r) { r.records = "3"; })},
        Case{"VerifierLogin", clearTextHeader("admin\n", kVerifier) + record(1),
             with([](Report& r) {
               r.password = "verifier";
               r.records = "1";
             })},
        Case{"HeaderOfZeros", std::string(50, '\0'),
             with([](Report& r) {
               // Fifty NUL bytes are still a full header, so empty fields alone leave the file
               // whole and the status 0.
               r.username = "empty";
               r.password = "empty, no password matches it";
             })},
        Case{"AnotherFileNamed", clearTextHeader(),
             with([](Report& r) { r.dataFile = "copy of register.bin"; }), {"--file", "copy of register.bin"}},
        Case{"UsernameWithoutANul", clearTextHeader(std::string(30, 'u')),
             with([](Report& r) {
               // Thirty characters fill the username field to its end and leave no room for a NUL,
               // which counts as damage.
               r.username = "has no NUL";
               r.whole = false;
             })},
        Case{"ShortHeader", clearTextHeader().substr(0, 17),
             with([](Report& r) {
               // The cut falls inside the 30-byte username field, so its text is still reported,
               // while no byte of the password is left and it reads as empty.
               r.header = "17 bytes, short of 50";
               r.password = "empty, no password matches it";
               r.whole = false;
             })},
        Case{"EmptyFile", "",
             with([](Report& r) {
               r.header = "0 bytes, short of 50";
               r.username = "empty";
               r.password = "empty, no password matches it";
               r.whole = false;
             })},
        Case{"BytesAfterTheLastRecord", clearTextHeader() + records({1, 2}) + record(3).substr(0, 100),
             with([](Report& r) {
               // The third record is cut to 100 bytes, so it counts as trailing bytes and not as a
               // record.
               r.records = "2";
               r.after = "100";
               r.whole = false;
             })},
        Case{"TextFieldsWithoutANul",
             clearTextHeader() + record(1) + bookRecord(2, std::string(50, 'A'), "B\n", "C\n", 1, 1, 2000) +
                 bookRecord(3, "A\n", "B\n", std::string(50, 'C'), 1, 1, 2000) + record(4),
             with([](Report& r) {
               r.records = "4";
               // Fifty characters fill a text field completely, the book name in record 2 and the
               // student in record 3. Both still count among the 4 whole records.
               r.withoutNul = "2 (records 2, 3)";
               r.whole = false;
             })},
        Case{"RefusedDatesMoreThanAreListed",
             clearTextHeader() + withDate(1, 29, 2, 2000) + withDate(2, 29, 2, 1900) + withDate(3, 31, 4, 2021) +
                 withDate(4, 0, 0, 0) + withDate(5, 1, 1, 10000) + withDate(6, 1, 13, 2000) + withDate(7, 31, 12, 9999) +
                 withDate(8, 1, 1, 1899) + withDate(9, -1, 1, 2000),
             with([](Report& r) {
               r.records = "9";
               // Records 1 and 7 pass: 2000 is a leap year and 31 December 9999 is the last date
               // allowed. 1900 is no leap year, April has 30 days, and the others have a part out
               // of range. That makes 7 refused, of which the first five are listed.
               r.refusedDates = "7 (records 2, 3, 4, 5, 6, ...)";
               r.whole = false;
             })},
        Case{"SharedIdsAreNotDamage", clearTextHeader() + records({7, 9, 7, 9, 9, 3}),
             with([](Report& r) {
               r.records = "6";
               // ID 3 occurs once and is not listed. The whole flag stays set, so the expected
               // status is 0.
               r.sharedIds = "2 (ID 7 in records 1, 3; ID 9 in records 2, 4, 5); not damage, a delete removes them all";
             })},
        // Listed in the order of each ID's first record, not of the IDs.
        Case{"MoreSharedIdsThanAreListed",
             clearTextHeader() + records({100, 100, 100, 100, 100, 100, 1, 1, 2, 2, 5, 3, 3, 4, 4, 5, 6, 6}),
             with([](Report& r) {
               r.records = "18";
               // Both lists stop at five. ID 100 has six records, so its own list ends in dots;
               // IDs 4 and 6 are the sixth and seventh shared IDs and fall under the outer dots.
               r.sharedIds =
                   "7 (ID 100 in records 1, 2, 3, 4, 5, ...; ID 1 in records 7, 8; ID 2 in records 9, 10; "
                   "ID 5 in records 11, 16; ID 3 in records 12, 13; ...); not damage, a delete removes them all";
             })}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
