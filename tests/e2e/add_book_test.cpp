// Add Books on the real program: the screen, the stored record, the checks on
// names and dates, and where the record goes in files of every length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>

#include "background_program.h"

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Logs in, chooses Add, types `lines` (from the book ID on) and leaves.
RunResult addOne(const TestFolder& folder, std::string_view lines, const RunOptions& options = {}) {
  return runProgram(folder, std::string(kLoginInput) + "1\n" + std::string(lines) + "0\n", options);
}

// What such a run shows, with `addScreens` for the Add screen.
std::string addRun(std::string_view addScreens) {
  return startupToLogin() + mainMenu() + std::string(addScreens) + mainMenu() + thankYou();
}

std::string letters(std::size_t count, char letter = 'A') { return std::string(count, letter); }

TEST(AddBook, ShowsTheScreenAndStoresTheRecordAfterTheHeader) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = addOne(folder, "42\nDune\nFrank Herbert\nPaul Atreides\n5/3/2021\n");

  const std::string addScreen = frame("ADD NEW BOOKS") + "\n\n\t\t\tENTER YOUR DETAILS BELOW:" + "\n\t\t\t" +
                                std::string(75, '-') + "\n" +         //
                                "\n\t\t\tBook ID NO  = " +            //
                                "\n\t\t\tBook Name  = " +             //
                                "\n\t\t\tAuthor Name  = " +           //
                                "\n\t\t\tStudent Name  = " +          //
                                "\n\t\t\tEnter date in format (day/month/year): ";
  EXPECT_EQ(run.output, addRun(addScreen));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");

  const std::string file = folder.readFile(kDataFile).value();
  ASSERT_EQ(file.size(), kHeaderSize + kRecordSize);
  EXPECT_EQ(file.substr(0, kHeaderSize), clearTextHeader());
  const std::string record = file.substr(kHeaderSize);
  EXPECT_EQ(u32At(record, 0), 42u);
  EXPECT_EQ(record.substr(4, 50), "Dune\n" + std::string(45, '\0'));
  EXPECT_EQ(record.substr(54, 50), "Frank Herbert\n" + std::string(36, '\0'));
  EXPECT_EQ(record.substr(104, 50), "Paul Atreides\n" + std::string(36, '\0'));
  EXPECT_EQ(record.substr(154, 302), std::string(302, '\0'));
  // Typed day/month/year, stored year, month, day.
  EXPECT_EQ(u32At(record, 456), 2021u);
  EXPECT_EQ(u32At(record, 460), 3u);
  EXPECT_EQ(u32At(record, 464), 5u);
}

struct NameCase {
  const char* label;
  std::string typed;
  bool accepted;
};

class BookNameCheck : public ::testing::TestWithParam<NameCase> {};

TEST_P(BookNameCheck, RefusesAllButLettersAndBlanks) {
  const NameCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  // A refused name is asked for again; "Good" is then accepted.
  RunResult run = addOne(folder, "7\n" + c.typed + "\n" + (c.accepted ? "" : "Good\n") + "Author\nStudent\n1/1/2000\n");

  const std::string screens = addScreen() + bookIdPrompt() + bookNamePrompt() +
                              (c.accepted ? "" : invalidName() + bookNamePrompt()) + authorNamePrompt() +
                              studentNamePrompt() + datePrompt();
  EXPECT_EQ(run.output, addRun(screens));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(7, c.accepted ? c.typed : "Good", "Author", "Student", 1, 1, 2000));
}

INSTANTIATE_TEST_SUITE_P(AddBook, BookNameCheck,
                         ::testing::Values(NameCase{"Digit", "Dune 2", false},
                                           NameCase{"Apostrophe", "O'Brien", false},
                                           NameCase{"Hyphen", "Jean-Luc", false},
                                           NameCase{"Tab", "War\tPeace", false},
                                           NameCase{"AccentedLetter", "Caf\xc3\xa9", false},
                                           NameCase{"ByteAbove127", "Caf\xe9", false},
                                           NameCase{"Letters", "Dune", true},
                                           NameCase{"LettersAndBlanks", "The Left Hand of  Darkness ", true},
                                           // Stored as a lone line break.
                                           NameCase{"EmptyLine", "", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(AddBook, EachNamePromptAsksAgainOnItsOwn) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = addOne(folder, "7\nGood\nAuth0r\nAuthor\nSt'udent\nStudent\n1/1/2000\n");

  EXPECT_EQ(run.output, addRun(addScreen() + bookIdPrompt() + bookNamePrompt() + authorNamePrompt() + invalidName() +
                               authorNamePrompt() + studentNamePrompt() + invalidName() + studentNamePrompt() +
                               datePrompt()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(7, "Good", "Author", "Student", 1, 1, 2000));
}

struct LongNameCase {
  const char* label;
  std::string lines;        // from the ID through the date
  std::string afterStudent;  // what the screen shows from the date prompt on
  std::string record;
};

class LongName : public ::testing::TestWithParam<LongNameCase> {};

// A field holds 49 characters; a longer line leaves the rest pending, which
// the next name prompt discards untested and the date prompt reads.
TEST_P(LongName, IsCutTo49Characters) {
  const LongNameCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = addOne(folder, c.lines);

  EXPECT_EQ(run.output, addRun(addScreen() + bookIdPrompt() + bookNamePrompt() + authorNamePrompt() +
                               studentNamePrompt() + c.afterStudent));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + c.record);
}

INSTANTIATE_TEST_SUITE_P(
    AddBook, LongName,
    ::testing::Values(
        LongNameCase{"BookName49", "1\n" + letters(49) + "\nAuthor\nStudent\n1/1/2000\n", datePrompt(),
                     bookRecord(1, letters(49), "Author\n", "Student\n", 1, 1, 2000)},
        // The digits among the last 11 characters are never tested.
        LongNameCase{"BookName60", "1\n" + letters(49) + "12345678901\nAuthor\nStudent\n1/1/2000\n", datePrompt(),
                     bookRecord(1, letters(49), "Author\n", "Student\n", 1, 1, 2000)},
        LongNameCase{"AuthorName60", "1\nBook\n" + letters(49, 'B') + "-'3456789\tZ\nStudent\n1/1/2000\n", datePrompt(),
                     bookRecord(1, "Book\n", letters(49, 'B'), "Student\n", 1, 1, 2000)},
        // The line break left pending is white space to the date read.
        LongNameCase{"StudentName49", "1\nBook\nAuthor\n" + letters(49, 'S') + "\n1/1/2000\n", datePrompt(),
                     bookRecord(1, "Book\n", "Author\n", letters(49, 'S'), 1, 1, 2000)},
        // The 11 letters left over are the first date attempt, refused
        // before anything is typed at the date prompt.
        LongNameCase{"StudentName60", "1\nBook\nAuthor\n" + letters(60, 'S') + "\n1/1/2000\n",
                     datePrompt() + invalidDate() + datePrompt(),
                     bookRecord(1, "Book\n", "Author\n", letters(49, 'S'), 1, 1, 2000)}),
    [](const auto& info) { return std::string(info.param.label); });

struct IdCase {
  const char* label;
  std::string typed;  // the lines typed at the ID prompt
  std::uint32_t stored;
};

class BookId : public ::testing::TestWithParam<IdCase> {};

TEST_P(BookId, IsStoredAsTyped) {
  const IdCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = addOne(folder, c.typed + "Dune\nAuthor\nStudent\n1/1/2000\n");

  // No refusal text anywhere: the ID is not checked.
  EXPECT_EQ(run.output, addRun(addDialogue()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(c.stored, "Dune", "Author", "Student", 1, 1, 2000));
}

INSTANTIATE_TEST_SUITE_P(AddBook, BookId,
                         ::testing::Values(
                             // The name prompt discards the rest of the ID's line.
                             IdCase{"FollowedByText", "42 and 7 more\n", 42},
                             // Enter alone is no entry: the read waits on.
                             IdCase{"AfterEmptyLines", "\n\n42\n", 42},
                             IdCase{"MinusOne", "-1\n", 0xFFFFFFFFu},
                             IdCase{"MinusFortyTwo", "-42\n", 0xFFFFFFD6u},
                             IdCase{"Largest", "4294967295\n", 0xFFFFFFFFu},
                             // Not a number: the ID stays 0 and the name
                             // prompt discards the word.
                             IdCase{"Word", "seven\n", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

struct DateCase {
  std::string label;
  std::string typed;  // one or more lines
  bool accepted;
  std::int32_t day, month, year;  // stored when accepted
};

class IssueDateCheck : public ::testing::TestWithParam<DateCase> {};

TEST_P(IssueDateCheck, AcceptsOnlyRealDatesFrom1900To9999) {
  const DateCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  // A refused date is asked for again; 1/1/2000 is then accepted.
  RunResult run = addOne(folder, "1\nDune\nAuthor\nStudent\n" + c.typed + (c.accepted ? "" : "1/1/2000\n"));

  EXPECT_EQ(run.output, addRun(addDialogue() + (c.accepted ? "" : invalidDate() + datePrompt())));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  const std::string record = c.accepted ? typedBookRecord(1, "Dune", "Author", "Student", c.day, c.month, c.year)
                                        : typedBookRecord(1, "Dune", "Author", "Student", 1, 1, 2000);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + record);
}

INSTANTIATE_TEST_SUITE_P(AddBook, IssueDateCheck,
                         ::testing::Values(DateCase{"Feb29Year2000", "29/2/2000\n", true, 29, 2, 2000},
                                           DateCase{"Feb29Year2024", "29/2/2024\n", true, 29, 2, 2024},
                                           DateCase{"Feb29Year1900", "29/2/1900\n", false, 0, 0, 0},
                                           DateCase{"Feb29Year2023", "29/2/2023\n", false, 0, 0, 0},
                                           DateCase{"Feb28Year2023", "28/2/2023\n", true, 28, 2, 2023},
                                           DateCase{"Feb30Year2024", "30/2/2024\n", false, 0, 0, 0},
                                           DateCase{"April31", "31/4/2021\n", false, 0, 0, 0},
                                           DateCase{"June31", "31/6/2021\n", false, 0, 0, 0},
                                           DateCase{"September31", "31/9/2021\n", false, 0, 0, 0},
                                           DateCase{"November31", "31/11/2021\n", false, 0, 0, 0},
                                           DateCase{"November30", "30/11/2021\n", true, 30, 11, 2021},
                                           DateCase{"December31", "31/12/2021\n", true, 31, 12, 2021},
                                           DateCase{"Year1899", "31/12/1899\n", false, 0, 0, 0},
                                           DateCase{"Year1900", "1/1/1900\n", true, 1, 1, 1900},
                                           DateCase{"Year9999", "31/12/9999\n", true, 31, 12, 9999},
                                           DateCase{"Year10000", "1/1/10000\n", false, 0, 0, 0},
                                           DateCase{"Day0", "0/1/2000\n", false, 0, 0, 0},
                                           DateCase{"Day32", "32/1/2000\n", false, 0, 0, 0},
                                           DateCase{"Month0", "1/0/2000\n", false, 0, 0, 0},
                                           DateCase{"Month13", "1/13/2000\n", false, 0, 0, 0},
                                           // A blank before "/" ends the conversion after the day.
                                           DateCase{"BlankBeforeSlash", "5 /3/2021\n", false, 0, 0, 0},
                                           DateCase{"BlanksBeforeNumbers", " 5/ 3/ 2021\n", true, 5, 3, 2021},
                                           // Enter alone is no attempt: no refusal text.
                                           DateCase{"AfterEmptyLines", "\n\n5/3/2021\n", true, 5, 3, 2021}),
                         [](const auto& info) { return info.param.label; });

TEST(AddBook, DayAndMonthAloneKeepTheYearOfTheRefusedAttempt) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = addOne(folder, "1\nDune\nAuthor\nStudent\n29/2/2023\n29/3\n");

  EXPECT_EQ(run.output, addRun(addDialogue() + invalidDate() + datePrompt()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(1, "Dune", "Author", "Student", 29, 3, 2023));
}

// A data file held for a moment by another program that allows no sharing
// at all, as a virus scanner or backup tool holds it, just as Add opens it
// to store the record typed: the open is tried again until the file is let
// go, and the record lands. Windows alone has sharing modes; the helper
// holds the file for a second.
TEST(AddBook, WaitsOutADataFileHeldWithoutSharing) {
  const char* holderProgram = std::getenv("LENDING_DESK_FILE_HOLDER");
  if (holderProgram == nullptr) GTEST_SKIP() << "no holder of files without sharing (the wine run has one)";
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunOptions holding;
  holding.program = holderProgram;
  holding.startedBy = programPrefix();
  holding.arguments = {std::string(kDataFile), "1000"};
  std::unique_ptr<BackgroundProgram> holder;
  RunResult run = runProgramWithPause(
      folder, std::string(kLoginInput) + "1\n42\nDune\nFrank Herbert\nPaul Atreides\n",
      "Enter date in format (day/month/year): ",
      [&] {
        holder = std::make_unique<BackgroundProgram>(folder, holding);
        ASSERT_TRUE(holder->waitForOutput("holding\n")) << holder->output();
      },
      "5/3/2021\n0\n");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->wait().exitStatus, 0);

  EXPECT_EQ(run.output.find("File is not opened"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitStatus, 1);
  const std::string file = folder.readFile(kDataFile).value();
  ASSERT_EQ(file.size(), kHeaderSize + kRecordSize);
  EXPECT_EQ(u32At(file.substr(kHeaderSize), 0), 42u);
}

TEST(AddBook, MissingDataFileIsReportedUnderTheMenuAndNotCreated) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runProgramWithPause(
      folder, kLoginInput, "Enter choice => ", [&] { ASSERT_EQ(::unlink(folder.pathOf(kDataFile).c_str()), 0); },
      "1\n42\nDune\nAuthor\nStudent\n1/1/2000\n0\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + "File is not opened\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_TRUE(folder.names().empty());
}

struct PlacementCase {
  const char* label;
  std::string before;
  std::string after;  // without the new record
};

class RecordPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(RecordPlacement, GoesAfterTheLastWholeRecord) {
  const PlacementCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.before);
  RunResult run = addOne(folder, "3\nDune\nAuthor\nStudent\n1/1/2000\n");

  EXPECT_EQ(run.output, addRun(addDialogue()));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), c.after + typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000));
}

const std::string kFirst = typedBookRecord(1, "Emma", "Jane", "Anne", 2, 2, 2002);
const std::string kSecond = typedBookRecord(2, "Ulysses", "James", "Molly", 16, 6, 1904);

INSTANTIATE_TEST_SUITE_P(AddBook, RecordPlacement,
                         ::testing::Values(PlacementCase{"HeaderOnly", clearTextHeader(), clearTextHeader()},
                                           PlacementCase{"WholeRecords", clearTextHeader() + kFirst + kSecond,
                                                         clearTextHeader() + kFirst + kSecond},
                                           // The tail of an interrupted write is overwritten.
                                           PlacementCase{"PartialTail",
                                                         clearTextHeader() + kFirst + kSecond + std::string(100, 'z'),
                                                         clearTextHeader() + kFirst + kSecond},
                                           // Padded with zeros to a whole header first.
                                           PlacementCase{"ShortHeader", shortHeader(),
                                                         shortHeader() + std::string(10, '\0')}),
                         [](const auto& info) { return std::string(info.param.label); });

struct EndOfInputCase {
  const char* label;
  std::string typed;    // from the ID on, where the input ends
  std::string screens;  // the Add screen up to the prompt that meets the end
};

class EndOfInputInAdd : public ::testing::TestWithParam<EndOfInputCase> {};

TEST_P(EndOfInputInAdd, StoresNothing) {
  const EndOfInputCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kFirst);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "1\n" + c.typed);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + c.screens + "\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + kFirst);
}

INSTANTIATE_TEST_SUITE_P(
    AddBook, EndOfInputInAdd,
    ::testing::Values(EndOfInputCase{"AtTheId", "", addScreen() + bookIdPrompt()},
                      EndOfInputCase{"AtTheAuthor", "9\nDune\n", addScreen() + bookIdPrompt() + bookNamePrompt() +
                                                                     authorNamePrompt()},
                      EndOfInputCase{"AtTheDateAfterARefusal", "9\nDune\nAuthor\nStudent\n31/4/2021\n",
                                     addDialogue() + invalidDate() + datePrompt()}),
    [](const auto& info) { return std::string(info.param.label); });

struct FailedWriteCase {
  const char* label;
  std::string before;
  std::uint64_t limitAboveSize;  // the file size limit, counted from the file's size
  std::string after;
};

class FailedAppend : public ::testing::TestWithParam<FailedWriteCase> {};

TEST_P(FailedAppend, IsReportedAndLeavesNoBrokenRecord) {
  const FailedWriteCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, c.before);
  RunOptions limited;
  limited.fileSizeLimit = c.before.size() + c.limitAboveSize;
  RunResult run = addOne(folder, "3\nDune\nAuthor\nStudent\n1/1/2000\n", limited);

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + "\n\t\t\tFacing issue while writing file\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), c.after);
}

INSTANTIATE_TEST_SUITE_P(AddBook, FailedAppend,
                         ::testing::Values(
                             // Nothing of the record can be written.
                             FailedWriteCase{"NoRoomAtAll", clearTextHeader() + kFirst, 0, clearTextHeader() + kFirst},
                             // A part of the record reaches the file and is cut away again.
                             FailedWriteCase{"RoomForPartOfTheRecord", clearTextHeader() + kFirst, 100,
                                             clearTextHeader() + kFirst},
                             // Cut back to the boundary where the record was to start.
                             FailedWriteCase{"AfterAPartialTail", clearTextHeader() + kFirst + std::string(100, 'z'), 0,
                                             clearTextHeader() + kFirst}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
