// lending-register overdue on fixture files: which records are overdue on
// a given day and in what order, the text report byte for byte, the CSV
// read back with Python's csv module, a large register, today's date from
// the system, and the command lines it refuses.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "csv_reading.h"
#include "fixtures.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

#include "case_label.h"

constexpr char kCsvHeaderRow[] = "days_out,book_id,book_name,author,student,issue_date\r\n";

struct Date {
  std::int32_t year, month, day;
};

std::string dated(std::uint32_t id, Date date) {
  return bookRecord(id, "Book\n", "Author\n", "Student\n", date.day, date.month, date.year);
}

// The days out and book ID at the start of each CSV row after the header.
std::vector<std::string> daysAndIds(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header row
  while (std::getline(lines, line)) {
    const std::size_t second = line.find(',', line.find(',') + 1);
    rows.push_back(line.substr(0, second));
  }
  return rows;
}

struct Case {
  const char* label;
  std::vector<std::pair<std::uint32_t, Date>> records;  // ID and date, in file order
  std::vector<std::string> options;                     // --today and --days
  std::vector<std::string> overdue;                     // "days out,ID", in the report's order
  std::string leftOut = "";                             // the standard error's line, if any
};

class Overdue : public ::testing::TestWithParam<Case> {};

TEST_P(Overdue, ListsTheRecordsOutTooLongOldestFirst) {
  const Case& c = GetParam();
  TestFolder folder;
  std::string file = clearTextHeader();
  for (const auto& [id, date] : c.records) file += dated(id, date);
  folder.writeFile(kDataFile, file);
  std::vector<std::string> arguments{"overdue", "--csv"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());

  RunResult run = runRegister(folder, arguments);

  EXPECT_EQ(run.output.rfind(kCsvHeaderRow, 0), 0u) << run.output;
  EXPECT_EQ(daysAndIds(run.output), c.overdue);
  EXPECT_EQ(run.errorOutput, c.leftOut.empty() ? "" : "lending-register: " + c.leftOut + "\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

INSTANTIATE_TEST_SUITE_P(
    Registers, Overdue,
    ::testing::Values(
        // 14 days out is not yet overdue, 15 is.
        Case{"BoundaryDay",
             {{1, {2026, 12, 11}}, {2, {2026, 12, 10}}, {3, {2026, 12, 25}}, {4, {2026, 12, 24}}},
             {"--today", "2026-12-25"},
             {"15,2"}},
        Case{"DaysGiven",
             {{1, {2026, 11, 25}}, {2, {2026, 11, 24}}, {3, {2026, 12, 20}}},
             {"--days", "30", "--today", "2026-12-25"},
             {"31,2"}},
        Case{"DaysZeroIsAnythingBeforeToday",
             {{1, {2026, 12, 25}}, {2, {2026, 12, 24}}, {3, {2026, 12, 26}}},
             {"--today", "2026-12-25", "--days", "0"},
             {"1,2"}},
        // February has 29 days in 2024, 28 in 2023.
        Case{"AcrossALeapDay",
             {{1, {2024, 2, 15}}, {2, {2024, 2, 16}}, {3, {2024, 2, 29}}},
             {"--today", "2024-03-01"},
             {"15,1"}},
        Case{"AcrossTheEndOfFebruaryInACommonYear",
             {{1, {2023, 2, 15}}, {2, {2023, 2, 14}}},
             {"--today", "2023-03-01"},
             {"15,2"}},
        // 2000 is a leap year (divisible by 400), 1900 is not.
        Case{"LeapDayIssued",
             {{1, {2000, 2, 29}}, {2, {1900, 2, 29}}, {3, {1900, 2, 28}}},
             {"--today", "2000-03-15"},
             {"36540,3", "15,1"},
             "records left out, with a date that Add would refuse: 1 (record 2)"},
        Case{"TodayALeapDay",
             {{1, {2024, 2, 14}}, {2, {2024, 2, 15}}, {3, {2024, 1, 31}}},
             {"--today", "2024-02-29"},
             {"29,3", "15,1"}},
        Case{"MonthsOfThirtyAndThirtyOneDays",
             {{1, {2026, 4, 16}}, {2, {2026, 4, 17}}, {3, {2026, 3, 16}}, {4, {2026, 3, 17}}},
             {"--today", "2026-05-01"},
             {"46,3", "45,4", "15,1"}},
        Case{"TodayTheLastOfAMonth",
             {{1, {2026, 3, 16}}, {2, {2026, 3, 17}}, {3, {2026, 2, 28}}},
             {"--today", "2026-03-31"},
             {"31,3", "15,1"}},
        Case{"AcrossTheNewYear",
             {{1, {2026, 12, 22}}, {2, {2026, 12, 21}}, {3, {2025, 1, 5}}, {4, {2023, 12, 31}}},
             {"--today", "2027-01-05"},
             {"1101,4", "730,3", "15,2"}},
        Case{"ALeapYearLong",
             {{1, {2024, 1, 1}}, {2, {2025, 1, 1}}},
             {"--today", "2025-01-01", "--days", "365"},
             {"366,1"}},
        Case{"TheWidestSpan",
             {{1, {1900, 1, 1}}, {2, {9999, 12, 31}}},
             {"--today", "9999-12-31"},
             {"2958463,1"}},
        // Days over more than 2^16 apart, out of order.
        Case{"OutOfOrderOverCenturies",
             {{1, {2026, 1, 1}}, {2, {1900, 1, 1}}, {3, {2100, 6, 1}}, {4, {1900, 1, 1}}, {5, {1901, 1, 1}}},
             {"--today", "9999-12-31"},
             {"2958463,2", "2958463,4", "2958098,5", "2912442,1", "2885263,3"}},
        Case{"FutureDatesAreNotOverdue",
             {{1, {2026, 12, 26}}, {2, {2027, 1, 1}}, {3, {9999, 12, 31}}, {4, {2026, 1, 1}}},
             {"--today", "2026-12-25", "--days", "0"},
             {"358,4"}},
        Case{"DamagedDatesAreLeftOutAndCounted",
             {{1, {2026, 2, 30}},
              {2, {0, 0, 0}},
              {3, {1899, 12, 31}},
              {4, {10000, 1, 1}},
              {5, {2026, 13, 1}},
              {6, {2026, 4, 31}},
              {7, {2026, 1, -1}},
              {8, {2026, 1, 1}}},
             {"--today", "2026-12-25"},
             {"358,8"},
             "records left out, with a date that Add would refuse: 7 (records 1, 2, 3, 4, 5, ...)"},
        Case{"SameDayIssuesKeepTheirFileOrder",
             {{1, {2026, 11, 20}},
              {30, {2026, 11, 1}},
              {10, {2026, 11, 1}},
              {5, {2026, 10, 1}},
              {20, {2026, 11, 1}},
              {10, {2026, 11, 1}}},
             {"--today", "2026-12-25"},
             {"85,5", "54,30", "54,10", "54,20", "54,10", "35,1"}},
        Case{"NothingOverdue", {{1, {2026, 12, 20}}}, {"--today", "2026-12-25"}, {}},
        Case{"NoRecords", {}, {"--today", "2026-12-25"}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Columns aligned, names cut with "..." so that a line takes at most 99
// columns, every control byte escaped, and UTF-8 cut between characters.
TEST(OverdueText, IsAlignedCutToFitAndShowsNoControlBytes) {
  TestFolder folder;
  const std::string cjk = "\xe6\x97\xa5";  // one character two columns wide
  std::string cjkTen;
  for (int i = 0; i < 10; ++i) cjkTen += cjk;
  const std::string file =
      clearTextHeader() + bookRecord(7, "Dune\n", "Frank Herbert\n", "Paul\n", 10, 11, 2026) +
      // Names that fill their column, and names one column too wide.
      bookRecord(12, std::string(22, 'A') + "\n", std::string(23, 'B') + "\n", std::string(49, 'C'), 9, 11, 2026) +
      // Escapes: ESC, backslash, a line break inside, CR, tab, DEL, a byte
      // that is not UTF-8, a C1 control (CSI) and a right-to-left override.
      bookRecord(3, "a\x1b[2Jb\\\n", "x\ny\r\t\x7f\xe9\n", "\xc2\x9b\xe2\x80\xae!\n", 10, 11, 2026) +
      // UTF-8: two-byte letters; wide characters that fit, and too many of
      // them, cut where the next would leave no room for "...".
      bookRecord(4, "\xc3\xa9t\xc3\xa9\n", "a" + cjkTen + "\n", cjkTen + cjk + cjk + cjk + "\n", 1, 12, 2026) +
      // An escape is never split by the cut, nor is a character.
      bookRecord(5, std::string(17, 'x') + "\x01zzz\n", std::string(18, 'y') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\n",
                 "\xcc\x81" "combining first\n", 2, 12, 2026) +
      // Not overdue: left out of the report.
      bookRecord(6, "Recent\n", "Author\n", "Student\n", 20, 12, 2026);
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"overdue", "--today", "2026-12-25"});

  // Days 4 wide, the ID 7: the names share 68 columns as 22, 22 and 24.
  EXPECT_EQ(run.output,
            "Days  Issued      Book ID  Book name               Author                  Student\n"
            "  46  2026-11-09       12  AAAAAAAAAAAAAAAAAAAAAA  BBBBBBBBBBBBBBBBBBB...  CCCCCCCCCCCCCCCCCCCCC...\n"
            "  45  2026-11-10        7  Dune                    Frank Herbert           Paul\n"
            "  45  2026-11-10        3  a\\x1b[2Jb\\\\             x\\ny\\r\\t\\x7f\\xe9        \\xc2\\x9b\\xe2\\x80\\xae!\n"
            "  24  2026-12-01        4  \xc3\xa9t\xc3\xa9                     a" + cjkTen + "   " + cjkTen + "...\n"
            "  23  2026-12-02        5  xxxxxxxxxxxxxxxxx...    yyyyyyyyyyyyyyyyyy\xc3\xa9...  \xcc\x81" "combining first\n"
            "Overdue on 2026-12-25 (out more than 14 days): 5\n");
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, 0);
}

// The longest days out and ID take their columns' room from the names.
TEST(OverdueText, WideNumbersNarrowTheNames) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() +
                                  bookRecord(4294967295u, std::string(30, 'a') + "\n", std::string(30, 'b') + "\n",
                                             std::string(30, 'c') + "\n", 1, 1, 1900) +
                                  bookRecord(1, "One\n", "Two\n", "Three\n", 1, 1, 2000));

  RunResult run = runRegister(folder, {"overdue", "--today", "9999-12-31", "--days", "1"});

  // Days 7 wide, the ID 10: the names share 62 columns as 20, 20 and 22.
  EXPECT_EQ(run.output,
            "   Days  Issued         Book ID  Book name             Author                Student\n"
            "2958463  1900-01-01  4294967295  aaaaaaaaaaaaaaaaa...  bbbbbbbbbbbbbbbbb...  ccccccccccccccccccc...\n"
            "2921939  2000-01-01           1  One                   Two                   Three\n"
            "Overdue on 9999-12-31 (out more than 1 day): 2\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(OverdueText, NothingOverdueIsTheCountAlone) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + dated(1, {2026, 12, 20}) + dated(2, {2026, 2, 30}));
  RunResult run = runRegister(folder, {"overdue", "--today", "2026-12-25"});
  EXPECT_EQ(run.output, "Overdue on 2026-12-25 (out more than 14 days): 0\n");
  EXPECT_EQ(run.errorOutput, "lending-register: records left out, with a date that Add would refuse: 1 (record 2)\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// Random names of bytes that CSV must quote, some filling their field, and
// random dates, some of them damaged: Python reads back the rows of the
// overdue records, oldest first, each as export writes it after its days.
TEST(OverdueCsv, ReadsBackWithPythonsCsvModuleAsTheRecords) {
  const std::string alphabet = std::string("ab ,\"\r\nZ\x80\xff\x01\t;'") + "xyz";
  std::mt19937 random(20261225);
  auto randomName = [&] {
    std::size_t length = random() % 51;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    return name;
  };

  struct Row {
    int daysOut;
    std::size_t fileOrder;
    std::string line;
  };
  std::vector<Row> rows;
  TestFolder folder;
  std::string file = clearTextHeader();
  for (std::size_t i = 0; i < 300; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(random());
    const std::string names[3] = {randomName(), randomName(), randomName()};
    // December 2026 and a day that may not exist: the 31st of November and
    // later days are damaged, days after the 25th are in the future.
    const auto month = static_cast<std::int32_t>(11 + random() % 2);
    const auto day = static_cast<std::int32_t>(1 + random() % 32);
    const std::string record = bookRecord(id, names[0], names[1], names[2], day, month, 2026);
    file += record;
    const bool valid = day <= (month == 11 ? 30 : 31);
    const int daysOut = (month == 11 ? 55 : 25) - day;
    if (!valid || daysOut <= 14) continue;
    std::string line = hexOrDash(std::to_string(daysOut)) + ' ' + hexOrDash(std::to_string(id));
    for (std::size_t at : {4, 54, 104}) line += ' ' + hexOrDash(exportedText(std::string_view(record).substr(at, 50)));
    line += ' ' + hexOrDash("2026-" + datePart(month, 2) + "-" + datePart(day, 2)) + '\n';
    rows.push_back({daysOut, i, line});
  }
  folder.writeFile(kDataFile, file);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.daysOut > b.daysOut; });
  std::string expected = hexOrDash("days_out") + ' ' + hexOrDash("book_id") + ' ' + hexOrDash("book_name") + ' ' +
                         hexOrDash("author") + ' ' + hexOrDash("student") + ' ' + hexOrDash("issue_date") + '\n';
  for (const Row& row : rows) expected += row.line;
  ASSERT_GT(rows.size(), 100u);

  RunResult run =
      runRegister(folder, {"overdue", "--today", "2026-12-25", "--csv", "--file", folder.pathOf(kDataFile)});

  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.errorOutput.find("records left out, with a date that Add would refuse"), std::string::npos);
  EXPECT_EQ(readBackWithPython(folder, run.output), expected);
}

// 10^5 records, every tenth overdue, their dates scattered so that many
// share a day and the report's order is far from the file's.
TEST(OverdueLarge, EveryTenthOfAHundredThousandRecordsInOrder) {
  constexpr std::uint32_t kRecords = 100000;
  TestFolder folder;
  std::string file = clearTextHeader();
  file.reserve(kHeaderSize + kRecords * kRecordSize);
  struct Row {
    int daysOut;
    std::uint32_t id;
  };
  std::vector<Row> overdue;
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    // Today is 2026-12-25; days out 0 to 14 for those not overdue, 15 to
    // 46 (a date in November or December) for every tenth.
    int daysOut = static_cast<int>(i % 15);
    if (i % 10 == 0) {
      daysOut = 15 + static_cast<int>((i / 10) * 7919 % 32);
      overdue.push_back({daysOut, i});
    }
    const std::int32_t day = daysOut < 25 ? 25 - daysOut : 55 - daysOut;
    const std::int32_t month = daysOut < 25 ? 12 : 11;
    file += bookRecord(i, "Book " + std::to_string(i) + "\n", "Author\n", "Student\n", day, month, 2026);
  }
  folder.writeFile(kDataFile, file);
  std::stable_sort(overdue.begin(), overdue.end(), [](const Row& a, const Row& b) { return a.daysOut > b.daysOut; });
  std::vector<std::string> expected;
  for (const Row& row : overdue) expected.push_back(std::to_string(row.daysOut) + "," + std::to_string(row.id));

  RunResult csv = runRegister(folder, {"overdue", "--today", "2026-12-25", "--csv"});
  RunResult text = runRegister(folder, {"overdue", "--today", "2026-12-25"});

  EXPECT_EQ(csv.exitStatus, 0);
  const std::vector<std::string> got = daysAndIds(csv.output);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "row " << i;
  EXPECT_EQ(text.exitStatus, 0);
  EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\n'), 10002);
  EXPECT_TRUE(text.output.ends_with("\nOverdue on 2026-12-25 (out more than 14 days): 10000\n"));
}

// Registers kept newest first, or in runs through several parts of the
// file: each record is read where it lies, whichever way the report walks.
TEST(OverdueLarge, RegistersInReverseOrderAndInRunsComeOutOldestFirst) {
  struct Layout {
    const char* label;
    std::function<int(std::uint32_t)> daysOut;  // of record i, from 15
  };
  constexpr std::uint32_t kRecords = 5000;
  const Layout layouts[] = {
      {"newest first", [](std::uint32_t i) { return 15 + static_cast<int>(i / 7); }},
      {"three runs interleaved", [](std::uint32_t i) { return 15 + static_cast<int>((i % (kRecords / 3)) / 5); }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    TestFolder folder;
    std::string file = clearTextHeader();
    std::vector<std::pair<int, std::uint32_t>> expected;  // days out, ID
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      const int daysOut = layout.daysOut(i);
      const auto sysDay = std::chrono::sys_days{std::chrono::year{2026} / 12 / 25} - std::chrono::days{daysOut};
      const std::chrono::year_month_day date{sysDay};
      file += dated(i, {static_cast<int>(date.year()), static_cast<std::int32_t>(static_cast<unsigned>(date.month())),
                        static_cast<std::int32_t>(static_cast<unsigned>(date.day()))});
      expected.emplace_back(daysOut, i);
    }
    folder.writeFile(kDataFile, file);
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> rows;
    for (const auto& [daysOut, id] : expected) rows.push_back(std::to_string(daysOut) + "," + std::to_string(id));

    RunResult run = runRegister(folder, {"overdue", "--today", "2026-12-25", "--csv"});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(daysAndIds(run.output), rows);
  }
}

// Without --today, today is the system's local date: the test's own, read
// before and after the run so that a run across midnight is run again.
TEST(OverdueToday, IsTheLocalDateWithoutTheOption) {
  auto localDay = [](int daysBack) {
    const time_t now = ::time(nullptr) - static_cast<time_t>(daysBack) * 86400;
    struct tm local {};
    EXPECT_NE(::localtime_r(&now, &local), nullptr);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  };
  auto text = [](Date date) {
    return std::to_string(date.year) + "-" + datePart(date.month, 2) + "-" + datePart(date.day, 2);
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    // 13 and 15 times 86400 seconds back are 13 and 15 days back, give or
    // take the hour of a change of clocks, which no boundary lies near.
    const Date today = localDay(0);
    TestFolder folder;
    folder.writeFile(kDataFile, clearTextHeader() + dated(1, localDay(15)) + dated(2, localDay(13)));
    RunResult run = runRegister(folder, {"overdue", "--csv"});
    RunResult report = runRegister(folder, {"overdue"});
    if (text(localDay(0)) != text(today)) continue;  // midnight passed
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(daysAndIds(run.output), std::vector<std::string>{"15,1"});
    EXPECT_TRUE(report.output.ends_with("\nOverdue on " + text(today) + " (out more than 14 days): 1\n"))
        << report.output;
    return;
  }
  FAIL() << "the date changed during every attempt";
}

TEST(OverdueCommandLine, HelpNamesTheCommandAndItsOptions) {
  TestFolder folder;
  RunResult run = runRegister(folder, {"--help"});
  for (const char* word :
       {"overdue [--days N] [--today YYYY-MM-DD] [--csv]", "--days N", "--today YYYY-MM-DD", "--csv"})
    EXPECT_NE(run.output.find(word), std::string::npos) << word;
  EXPECT_EQ(run.exitStatus, 0);
}

TEST(OverdueCommandLine, WrongCommandLinesGiveOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string tryHelp = "; try \"lending-register --help\"";
  const std::string notDays = "--days takes a whole number from 0 to 999999, not ";
  const std::string notDate = "--today takes a date as YYYY-MM-DD from 1900-01-01 to 9999-12-31, not ";
  const Case cases[] = {
      {{"overdue", "--days"}, "--days needs a number of days" + tryHelp},
      {{"overdue", "--today"}, "--today needs a date as YYYY-MM-DD" + tryHelp},
      {{"overdue", "--csv", "--file"}, "--file needs the path of a data file" + tryHelp},
      {{"overdue", "--days", "-1"}, notDays + "\"-1\"" + tryHelp},
      {{"overdue", "--days", "+3"}, notDays + "\"+3\"" + tryHelp},
      {{"overdue", "--days", "1.5"}, notDays + "\"1.5\"" + tryHelp},
      {{"overdue", "--days", ""}, notDays + "\"\"" + tryHelp},
      {{"overdue", "--days", "1000000"}, notDays + "\"1000000\"" + tryHelp},
      {{"overdue", "--today", "2026-2-5"}, notDate + "\"2026-2-5\"" + tryHelp},
      {{"overdue", "--today", "25/12/2026"}, notDate + "\"25/12/2026\"" + tryHelp},
      {{"overdue", "--today", "2026-02-29"}, notDate + "\"2026-02-29\"" + tryHelp},
      {{"overdue", "--today", "1899-12-31"}, notDate + "\"1899-12-31\"" + tryHelp},
      {{"overdue", "--today", "2026-12-2x"}, notDate + "\"2026-12-2x\"" + tryHelp},
      {{"overdue", "--csv", "--csv"}, "unexpected argument \"--csv\"" + tryHelp},
      {{"overdue", "--days", "3", "--days", "4"}, "unexpected argument \"--days\"" + tryHelp},
      {{"overdue", "--today", "2026-12-25", "--today", "2026-12-25"}, "unexpected argument \"--today\"" + tryHelp},
      {{"overdue", "--days=3"}, "unexpected argument \"--days=3\"" + tryHelp},
      {{"overdue", "today"}, "unexpected argument \"today\"" + tryHelp},
      {{"export", "--csv"}, "unexpected argument \"--csv\"" + tryHelp},
      {{"check", "--days", "3"}, "unexpected argument \"--days\"" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TestFolder folder;
    folder.writeFile(kDataFile, clearTextHeader() + dated(1, {2000, 1, 1}));
    RunResult run = runRegister(folder, c.arguments);
    EXPECT_EQ(run.errorOutput, "lending-register: " + c.message + "\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitStatus, 2);
  }
}

}  // namespace
}  // namespace desk::testing
