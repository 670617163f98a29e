// View Books and Search Books on the real program: numbering, exact matching,
// the closing prompts' pending input, files with a partial tail, and stored
// names that hold bytes a terminal would obey.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>

#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

std::string letters(std::size_t count, char letter = 'A') { return std::string(count, letter); }

// Logs in, types `lines` at the menu and what follows, and ends there.
RunResult session(const TestFolder& folder, std::string_view lines) {
  return runProgram(folder, std::string(kLoginInput) + std::string(lines));
}

std::string sessionOutput(std::string_view afterFirstMenu) {
  return startupToLogin() + mainMenu() + std::string(afterFirstMenu);
}

const std::string kDune = bookRecord(30, "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021);
const std::string kEmma = bookRecord(10, "Emma\n", "Jane Austen\n", "Anne\n", 29, 2, 2000);
const std::string kUlysses = bookRecord(20, "Ulysses\n", "James Joyce\n", "Molly\n", 16, 6, 1904);

std::string viewedDune(std::uint64_t count) { return viewedRecord(count, 30, "Dune\n", "Frank Herbert\n", 5, 3, 2021); }
std::string viewedEmma(std::uint64_t count) { return viewedRecord(count, 10, "Emma\n", "Jane Austen\n", 29, 2, 2000); }
std::string viewedUlysses(std::uint64_t count) {
  return viewedRecord(count, 20, "Ulysses\n", "James Joyce\n", 16, 6, 1904);
}

// The bytes after the last whole record: the start of a record that would
// match a search for "Ghost".
std::string partialTail() { return bookRecord(99, "Ghost\n", "Nobody\n", "None\n", 1, 1, 2000).substr(0, 100); }

TEST(ViewBooks, HeaderOnlyShowsNoRecord) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  // The closing prompt waits for a fresh line and takes its first character.
  RunResult run = session(folder, "3\n\n0\n");

  EXPECT_EQ(run.output,
            sessionOutput(frame("VIEW BOOKS DETAILS") + "\n\t\t\tNo Record" +
                          "\n\n\t\t\tPress any key to go to main menu....." + mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(ViewBooks, NumbersTheRecordsInFileOrder) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kDune + kEmma + kUlysses);
  RunResult run = session(folder, "3\n\n0\n");

  EXPECT_EQ(run.output, sessionOutput(viewScreen() + viewedDune(1) + viewedEmma(2) + viewedUlysses(3) + viewClosing() +
                                      mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(ViewBooks, NumbersAfreshOnceTheMiddleRecordIsDeleted) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kDune + kEmma + kUlysses);
  RunResult run = session(folder, "4\n10\n3\n\n0\n");

  EXPECT_EQ(run.output, sessionOutput(deleteScreen() + recordDeleted() + mainMenu() + viewScreen() + viewedDune(1) +
                                      viewedUlysses(2) + viewClosing() + mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(ViewBooks, NameWithoutLineBreakRunsOnIntoTheNextLabel) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + bookRecord(1, letters(49), letters(49, 'B'), "S\n", 1, 1, 2000));
  RunResult run = session(folder, "3\n\n0\n");

  EXPECT_EQ(run.output, sessionOutput(viewScreen() + viewedRecord(1, 1, letters(49), letters(49, 'B'), 1, 1, 2000) +
                                      viewClosing() + mainMenu() + thankYou()));
  EXPECT_NE(run.output.find(letters(49) + "\t\t\tBook authorName = " + letters(49, 'B') + "\t\t\tBook issue date"),
            std::string::npos);
  expectEndedWell(run);
}

TEST(ViewBooks, ThirteenAtTheClosingPromptListsAgain) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kDune);
  // The prompt takes the 1; the menu reads the 3 left on the line.
  RunResult run = session(folder, "3\n13\n\n0\n");

  const std::string view = viewScreen() + viewedDune(1) + viewClosing();
  EXPECT_EQ(run.output, sessionOutput(view + mainMenu() + view + mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(ViewBooks, IgnoresTheBytesAfterTheLastWholeRecord) {
  TestFolder folder;
  const std::string file = clearTextHeader() + kDune + kEmma + partialTail();
  folder.writeFile(kDataFile, file);
  RunResult run = session(folder, "3\n\n0\n");

  EXPECT_EQ(run.output,
            sessionOutput(viewScreen() + viewedDune(1) + viewedEmma(2) + viewClosing() + mainMenu() + thankYou()));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

// The data file goes missing between the login and the operation.
RunResult runWithoutDataFile(const TestFolder& folder, std::string_view choice) {
  return runProgramWithPause(
      folder, kLoginInput, "Enter choice => ", [&] { ASSERT_EQ(::unlink(folder.pathOf(kDataFile).c_str()), 0);},
      std::string(choice) + "Dune\n\n0\n");
}

TEST(ViewBooks, MissingDataFileIsReportedAfterTheFrame) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runWithoutDataFile(folder, "3\n");

  EXPECT_EQ(run.output, sessionOutput(viewScreen() + "File is not opened\n"));
  expectEndedWell(run);
  EXPECT_TRUE(folder.names().empty());
}

TEST(SearchBooks, MissingDataFileIsReportedUnderTheMenu) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult run = runWithoutDataFile(folder, "2\n");

  EXPECT_EQ(run.output, sessionOutput("\n\t\t\tFile is not opened\n"));
  expectEndedWell(run);
  EXPECT_TRUE(folder.names().empty());
}

// Records for the searches: two of one name, one entered as an empty line,
// one typed with more than 49 characters, and a student with a book's name.
const std::string kSecondDune = bookRecord(31, "Dune\n", "Someone Else\n", "Leto\n", 6, 3, 2021);
const std::string kEmptyName = bookRecord(5, "\n", "Anonymous\n", "Nemo\n", 1, 2, 2003);
const std::string kLongName = bookRecord(7, letters(49), "Long Author\n", "Lena\n", 7, 7, 2007);
const std::string kStudentNamedLikeABook = bookRecord(8, "Walden\n", "Thoreau\n", "Ulysses Grant\n", 4, 7, 1854);

std::string searchFile() {
  return clearTextHeader() + kDune + kEmptyName + kSecondDune + kLongName + kStudentNamedLikeABook + kUlysses;
}

struct SearchCase {
  const char* label;
  std::string typed;   // the search line and what follows it
  std::string result;  // what the search shows before its closing prompt
};

class SearchFor : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchFor, ShowsTheFirstExactMatch) {
  const SearchCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, searchFile());
  // When the prompt takes a pending character at once, the blank line meant
  // for it goes to the menu, which skips it.
  RunResult run = session(folder, "2\n" + c.typed + "\n0\n");

  EXPECT_EQ(run.output, sessionOutput(searchScreen() + c.result + searchClosing() + mainMenu() + thankYou()));
  expectEndedWell(run);
  EXPECT_EQ(run.output.find("Lena"), std::string::npos) << "the student name is never shown";
  EXPECT_EQ(folder.readFile(kDataFile), searchFile());
}

const std::string kFoundDune = searchedRecord(30, "Dune\n", "Frank Herbert\n", 5, 3, 2021);
const std::string kFoundLong = searchedRecord(7, letters(49), "Long Author\n", 7, 7, 2007);

INSTANTIATE_TEST_SUITE_P(
    SearchBooks, SearchFor,
    ::testing::Values(
        // Of two records of one name, the earlier.
        SearchCase{"ExactName", "Dune\n", kFoundDune},
        SearchCase{"LaterRecord", "Ulysses\n", searchedRecord(20, "Ulysses\n", "James Joyce\n", 16, 6, 1904)},
        SearchCase{"OtherLetterCase", "dune\n", noRecord()},
        SearchCase{"ExtraBlank", "Dune \n", noRecord()},
        SearchCase{"PartOfAName", "Dun\n", noRecord()},
        // Only book names are searched.
        SearchCase{"AStudentsName", "Ulysses Grant\n", noRecord()},
        // An empty line finds the name entered as an empty line.
        SearchCase{"EmptyLine", "\n", searchedRecord(5, "\n", "Anonymous\n", 1, 2, 2003)},
        // 49 characters fill the field, cut where the stored name was cut;
        // the line break left pending is the closing prompt's key.
        SearchCase{"FortyNineCharacters", letters(49) + "\n", kFoundLong}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SearchBooks, ClosingPromptTakesOneCharacterOfAFreshLine) {
  TestFolder folder;
  folder.writeFile(kDataFile, searchFile());
  // "10": the prompt takes the 1, the menu reads the 0 and ends the run.
  RunResult run = session(folder, "2\nDune\n10\n");

  EXPECT_EQ(run.output, sessionOutput(searchScreen() + kFoundDune + searchClosing() + mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(SearchBooks, RestOfALongSearchLineGoesToTheClosingPromptAndTheMenu) {
  TestFolder folder;
  folder.writeFile(kDataFile, searchFile());
  // The prompt takes the "x" at once; the menu reads the 0.
  RunResult run = session(folder, "2\n" + letters(49) + "x0\n");

  EXPECT_EQ(run.output, sessionOutput(searchScreen() + kFoundLong + searchClosing() + mainMenu() + thankYou()));
  expectEndedWell(run);
}

TEST(SearchBooks, IgnoresTheBytesAfterTheLastWholeRecord) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + kDune + kEmma + partialTail());
  RunResult run = session(folder, "2\nGhost\n\n2\nEmma\n\n0\n");

  EXPECT_EQ(run.output,
            sessionOutput(searchScreen() + noRecord() + searchClosing() + mainMenu() + searchScreen() +
                          searchedRecord(10, "Emma\n", "Jane Austen\n", 29, 2, 2000) + searchClosing() + mainMenu() +
                          thankYou()));
  expectEndedWell(run);
}

// Names that Add refuses but a crafted data file, a database row or an
// import may hold: shown with every byte that a terminal would act on
// escaped, and every other byte as it is.
struct StoredNameCase {
  const char* label;
  std::string stored;  // the field's text, its line break included
  std::string shown;   // what View and Search show for it
};

class StoredName : public ::testing::TestWithParam<StoredNameCase> {};

TEST_P(StoredName, IsShownByViewAndSearchWithItsControlBytesEscaped) {
  const StoredNameCase& c = GetParam();
  TestFolder folder;
  const std::string file = clearTextHeader() + bookRecord(1, "Dune\n", c.stored, "Paul\n", 5, 3, 2021) +
                           bookRecord(2, c.stored, "Frank Herbert\n", "Paul\n", 6, 3, 2021);
  folder.writeFile(kDataFile, file);
  // The name can be typed as a search line when its one line break ends it.
  const bool typable = c.stored.find('\n') == c.stored.size() - 1;
  RunResult run = session(folder, "3\n\n2\nDune\n\n" + (typable ? "2\n" + c.stored + "\n" : std::string()) + "0\n");

  std::string expected = viewScreen() + viewedRecord(1, 1, "Dune\n", c.shown, 5, 3, 2021) +
                         viewedRecord(2, 2, c.shown, "Frank Herbert\n", 6, 3, 2021) + viewClosing() + mainMenu() +
                         searchScreen() + searchedRecord(1, "Dune\n", c.shown, 5, 3, 2021) + searchClosing() +
                         mainMenu();
  if (typable)
    expected += searchScreen() + searchedRecord(2, c.shown, "Frank Herbert\n", 6, 3, 2021) + searchClosing() + mainMenu();
  EXPECT_EQ(run.output, sessionOutput(expected + thankYou()));
  expectEndedWell(run);
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

INSTANTIATE_TEST_SUITE_P(
    ViewAndSearch, StoredName,
    ::testing::Values(
        StoredNameCase{"SetsTheClipboard", "\x1b]52;c;aGVsbG8=\x07\n", "\\x1b]52;c;aGVsbG8=\\x07\n"},
        StoredNameCase{"SetsTheWindowTitle", "\x1b]0;Owned\x07" "Dune\n", "\\x1b]0;Owned\\x07" "Dune\n"},
        StoredNameCase{"ClearsTheScreen", "\x1b[2J\x1b[3J\n", "\\x1b[2J\\x1b[3J\n"},
        // Up a line, erase it and write a record of its own; the tabs stay.
        StoredNameCase{"ForgesARecordLine", "Dune\x1b[1A\x1b[2K\t\t\tBook id = 999\n",
                       "Dune\\x1b[1A\\x1b[2K\t\t\tBook id = 999\n"},
        StoredNameCase{"ForgesALineWithALineBreakInside", "Dune\n\t\t\tBook id = 999\n",
                       "Dune\\n\t\t\tBook id = 999\n"},
        StoredNameCase{"ForgesALineWithACarriageReturn", "Dune\r\t\t\tBook id = 999\n",
                       "Dune\\r\t\t\tBook id = 999\n"},
        StoredNameCase{"OtherControlsAndDelete", "a\x01\x08\x7f" "b\n", "a\\x01\\x08\\x7f" "b\n"},
        // CSI, OSC and ST as UTF-8, and as the bare bytes a terminal that
        // reads 8 bits obeys; a byte that is not UTF-8 and a direction
        // override, as lending-register overdue shows them.
        StoredNameCase{"C1ControlsAsUtf8", "\xc2\x9b" "2J\xc2\x9d" "0;t\xc2\x9c\n",
                       "\\xc2\\x9b2J\\xc2\\x9d0;t\\xc2\\x9c\n"},
        StoredNameCase{"C1ControlsAsBareBytes", "\x9b" "2J\x90x\n", "\\x9b2J\\x90x\n"},
        StoredNameCase{"NotUtf8AndADirectionOverride", "Ren\xe9 \xe2\x80\xae" "ab\n", "Ren\\xe9 \\xe2\\x80\\xae" "ab\n"},
        // A name without its line break runs on into the next label.
        StoredNameCase{"WithoutALineBreak", "x\x1b[2J", "x\\x1b[2J"},
        // UTF-8 text, a backslash and a tab are printable: byte for byte.
        StoredNameCase{"PrintableTextUnchanged", "\xc3\x89mile \xe6\x97\xa5\xe6\x9c\xac a\\x1b\tc\n",
                       "\xc3\x89mile \xe6\x97\xa5\xe6\x9c\xac a\\x1b\tc\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
