// lending-register notices on fixture files: the table of registers of
// notices_cases.h as CSV and as pages, a page byte for byte, and a register
// whose overdue issues take more than one bufferful.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "notices_cases.h"
#include "program_runner.h"

namespace desk::testing {
namespace {

// Rows end in CR LF, so the header is compared with its CR. The student and the days out stand
// first, and the large test reads just those two fields of a row.
constexpr char kNoticesHeaderRow[] = "student,days_out,book_id,book_name,author,issue_date\r\n";

// Empty pieces are kept: "a\nb\n" split at the line break gives "a", "b" and an empty third piece.
// An empty text gives one empty piece, not none.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find(at, from)) != std::string::npos; from = end + 1)
    parts.push_back(text.substr(from, end - from));
  parts.push_back(text.substr(from));
  return parts;
}

// Terminal columns of a line of ASCII and two-byte UTF-8: one a character.
std::size_t columnsOf(const std::string& line) {
  std::size_t columns = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so the mask leaves 0x80 and they add nothing:
  // the two bytes C3 A9 count as one column.
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

TEST(Notices, EachRegisterOfTheTableAsCsvAndAsPages) {
  for (const NoticesCase& c : noticesCases()) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    std::string file = clearTextHeader();
    for (const std::string& record : c.records) file += record;
    folder.writeFile(kDataFile, file);
    // The table holds the message without the program's name; a case without a message expects the
    // standard error to be empty.
    const std::string leftOut = c.leftOut.empty() ? "" : "lending-register: " + c.leftOut + "\n";

    RunResult csv = runRegister(folder, {"notices", "--today", "2026-12-25", "--csv"});
    RunResult text = runRegister(folder, {"notices", "--today", "2026-12-25"});

    EXPECT_EQ(csv.output, kNoticesHeaderRow + c.csv);
    EXPECT_EQ(csv.errorOutput, leftOut);
    EXPECT_EQ(csv.exitStatus, 0);
    EXPECT_EQ(text.errorOutput, leftOut);
    EXPECT_EQ(text.exitStatus, 0);
    std::vector<std::string> firstLines;
    // With nothing overdue the text output is empty, and split would make one empty page of it
    // where the case expects none.
    if (!text.output.empty()) {
      for (const std::string& page : split(text.output, '\f')) {
        firstLines.push_back(page.substr(0, page.find('\n')));
        for (const std::string& line : split(page, '\n')) EXPECT_LE(columnsOf(line), 79u) << line;
        // A page has five lines besides its issues: the student, a blank, the column heads, a
        // blank and the count. Paul's page in OneStudent has 7 line breaks, so its last line must
        // say 2. The form feed is gone with the split, so each page ends in its line break.
        EXPECT_TRUE(page.ends_with(" (out more than 14 days): " +
                                   std::to_string(std::count(page.begin(), page.end(), '\n') - 5) + "\n"))
            << page;
      }
    }
    EXPECT_EQ(firstLines, c.pages);
    // Both runs must leave the data file as it was, byte for byte.
    EXPECT_EQ(folder.readFile(kDataFile), file);
  }
}

// Columns as wide as the page's longest days and ID, the two names sharing
// the rest of 79 columns and cut with "...", a form feed before each page
// after the first.
TEST(Notices, PagesAreAlignedToTheirOwnWidestAndSplitByFormFeeds) {
  TestFolder folder;
  // Zoe is first in the file but second in the report, and the name of small letters comes last.
  // Paul's two issues share a date and so keep their file order.
  folder.writeFile(kDataFile, clearTextHeader() +
                                  typedBookRecord(4294967295u, std::string(40, 'b'), std::string(40, 'a'), "Zoe", 1, 1,
                                                  1900) +
                                  typedBookRecord(7, "Dune", "Frank Herbert", "Paul", 10, 11, 2026) +
                                  typedBookRecord(12, "Emma", "Jane Austen", "Paul", 10, 11, 2026) +
                                  typedBookRecord(3, "Late", "X", std::string(80, 's').substr(0, 49), 1, 12, 2026));

  RunResult run = runRegister(folder, {"notices", "--today", "2026-12-25"});

  // On Paul's page days, date and ID take 4, 10 and 7 columns, with two spaces after each: 27 in
  // all. The 52 left, less two spaces between the names, give 25 to each. Zoe's 5-digit days and
  // 10-digit ID leave 23 each, so her names show 20 letters and "...".
  EXPECT_EQ(run.output,
            "Student: Paul\n"
            "\n"
            "Days  Issued      Book ID  Book name                  Author\n"
            "  45  2026-11-10        7  Dune                       Frank Herbert\n"
            "  45  2026-11-10       12  Emma                       Jane Austen\n"
            "\n"
            "Overdue on 2026-12-25 (out more than 14 days): 2\n"
            "\fStudent: Zoe\n"
            "\n"
            " Days  Issued         Book ID  Book name                Author\n"
            "46379  1900-01-01  4294967295  bbbbbbbbbbbbbbbbbbbb...  aaaaaaaaaaaaaaaaaaaa...\n"
            "\n"
            "Overdue on 2026-12-25 (out more than 14 days): 1\n"
            "\fStudent: " + std::string(49, 's') + "\n"
            "\n"
            "Days  Issued      Book ID  Book name                  Author\n"
            "  24  2026-12-01        3  Late                       X\n"
            "\n"
            "Overdue on 2026-12-25 (out more than 14 days): 1\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// More overdue issues than one walk holds (64 MiB: some 600,000 with names
// of 48 bytes): the students are handed out over several walks, each
// student whole, oldest first, and in name order.
TEST(NoticesLarge, ARegisterOfMoreIssuesThanOneBufferfulComesOutWhole) {
  // Keep this, with the length of the names, above what one walk holds; a smaller register could
  // pass without a second walk.
  constexpr std::uint32_t kRecords = 650000;
  constexpr std::uint32_t kStudents = 7;
  TestFolder folder;
  std::string file = clearTextHeader();
  file.reserve(kHeaderSize + std::size_t{kRecords} * kRecordSize);
  // Taking the student from i % 7 scatters each one's issues over the whole file, so no stretch of
  // it holds a student whole. Days stop at 28, which every month has, so no record is left out as
  // damaged.
  for (std::uint32_t i = 0; i < kRecords; ++i)
    file += typedBookRecord(i, std::string(48, 'b'), std::string(48, 'a'), "Student " + std::to_string(i % kStudents),
                            1 + i % 28, 1 + i % 12, 2020);
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"notices", "--today", "2026-12-25", "--csv"});

  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  const std::vector<std::string> rows = split(run.output, '\n');
  // This must stop the test on failure, since the loop below indexes rows up to kRecords.
  ASSERT_EQ(rows.size(), kRecords + 2u);  // the header and the empty piece after the last line break
  // The empty name sorts before any student, so the first row passes the order check and starts a
  // student before lastDays is compared.
  std::string lastStudent;
  int lastDays = 0;
  std::uint32_t students = 0;
  for (std::size_t i = 1; i <= kRecords; ++i) {
    const std::size_t comma = rows[i].find(',');
    const std::string student = rows[i].substr(0, comma);
    // stoi stops at the comma after the days. The names here hold no comma or quote, so the first
    // comma does end the student.
    const int days = std::stoi(rows[i].substr(comma + 1));
    if (student != lastStudent) {
      // Strictly rising names also prove each student whole: one coming back after another, as in
      // 0, 1, 0, would fail here.
      ASSERT_LT(lastStudent, student) << "row " << i;
      lastStudent = student;
      ++students;
    } else {
      // Equal days are allowed, as many issues share a date.
      ASSERT_LE(days, lastDays) << "row " << i;
    }
    lastDays = days;
  }
  EXPECT_EQ(students, kStudents);
}

// The folder holds no data file: each of these command lines is refused for its arguments alone.
TEST(NoticesCommandLine, HelpNamesTheCommandsAndWrongOnesGiveStatusTwo) {
  TestFolder folder;
  RunResult help = runRegister(folder, {"--help"});
  for (const char* word : {"notices [--days N] [--today YYYY-MM-DD] [--csv]", "backup --to DIR [--keep N]"})
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
  const std::string tryHelp = "; try \"lending-register --help\"";
  // The lower bounds differ: --days may be 0, --keep starts at 1. An option of one command is
  // unexpected in the other, as --keep is for notices and --csv for backup.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"notices", "--days", "x"}, "--days takes a whole number from 0 to 999999, not \"x\"" + tryHelp},
      {{"notices", "--keep", "2"}, "unexpected argument \"--keep\"" + tryHelp},
      {{"backup"}, "backup needs --to DIR, the folder to put the backup in" + tryHelp},
      {{"backup", "--to"}, "--to needs the folder to put the backup in" + tryHelp},
      {{"backup", "--to", "d", "--keep", "0"}, "--keep takes a whole number from 1 to 999999, not \"0\"" + tryHelp},
      {{"backup", "--to", "d", "--csv"}, "unexpected argument \"--csv\"" + tryHelp},
      {{"backup", "--to", "d", "--file", "f", "--database", "DSN=x"},
       "--file and --database name two registers; give one of them" + tryHelp},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    RunResult run = runRegister(folder, arguments);
    // Comparing the whole standard error shows that a refusal is this one line and nothing more.
    EXPECT_EQ(run.errorOutput, "lending-register: " + message + "\n");
    EXPECT_EQ(run.exitStatus, 2);
  }
}

}  // namespace
}  // namespace desk::testing
