// lending-register export on fixture files: the CSV byte for byte, the CSV
// read back with Python's csv module and compared with the records, files
// with no records, and a data file that is only read, never locked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "csv_reading.h"
#include "desk_lock.h"
#include "fixtures.h"
#include "program_runner.h"
#include "data_file/library_file.h"

namespace desk::testing {
namespace {

constexpr char kHeaderRow[] = "book_id,book_name,author,student,issue_date\r\n";

void expectSucceeded(const RunResult& run) {
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errorOutput, "");
}

// The reader leaves the data file's bytes, and nothing beside it.
void expectOnlyTheDataFileAsItWas(const TestFolder& folder, const std::string& file) {
  EXPECT_EQ(folder.readFile(kDataFile), file);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

TEST(Export, WritesOneRowPerWholeRecordQuotingWhatNeedsIt) {
  TestFolder folder;
  const std::string file =
      clearTextHeader() + bookRecord(7, "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021) +
      bookRecord(4294967295u, "Smith, Jones\n", "He said \"hi\"\n", "\n", 29, 2, 2000) +
      // A line typed too long keeps 49 characters and no line break; a file
      // not written by the desk may hold line breaks and CRs anywhere.
      bookRecord(12, std::string(49, 'A'), "two\nlines\n", "cr\r\n", 0, 0, 0) +
      // A field without a NUL is text to its end; only one line break goes.
      // A negative year's date would begin as a formula: an apostrophe first.
      bookRecord(0, std::string(50, 'B'), "x\n\n", "", 99, 13, -5) +
      bookRecord(3, "Ren\xe9\n", "\"\n", ",\n", 31, 4, 12345) +
      // A torn record after the last whole one is not exported.
      bookRecord(99, "Ghost\n", "Nobody\n", "None\n", 1, 1, 2000).substr(0, 100);
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"export"});

  EXPECT_EQ(run.output, std::string(kHeaderRow) +
                            "7,Dune,Frank Herbert,Paul,2021-03-05\r\n"
                            "4294967295,\"Smith, Jones\",\"He said \"\"hi\"\"\",,2000-02-29\r\n"
                            "12," + std::string(49, 'A') + ",\"two\nlines\",\"cr\r\",0000-00-00\r\n"
                            "0," + std::string(50, 'B') + ",\"x\n\",,'-0005-13-99\r\n"
                            "3,Ren\xe9,\"\"\"\",\",\",12345-04-31\r\n");
  expectSucceeded(run);
  expectOnlyTheDataFileAsItWas(folder, file);
}

TEST(Export, FileWithoutRecordsGivesTheHeaderRowAlone) {
  struct Case {
    const char* label;
    std::string file;
  };
  const Case cases[] = {
      {"header only", clearTextHeader()},
      {"short header", clearTextHeader().substr(0, 17)},
      {"empty file", ""},
      {"header and a torn record", clearTextHeader() + bookRecord(1, "A\n", "B\n", "C\n", 1, 1, 2000).substr(0, 467)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestFolder folder;
    folder.writeFile(kDataFile, c.file);
    RunResult run = runRegister(folder, {"export"});
    EXPECT_EQ(run.output, kHeaderRow);
    expectSucceeded(run);
  }
}

// A register of three reads and more, every name quoted: the records that
// the reads cut in two come out whole, and so does the output across the
// many writes it takes.
TEST(Export, RowsOfRecordsCutByTheReadsComeOutWhole) {
  // Reads start at multiples of the read size; this is the record that read
  // `n` (from 1) cuts in two, and where in it the cut lies.
  auto cutByRead = [](std::size_t n) { return (n * RecordReader::kReadSize - kHeaderSize) / kRecordSize; };
  auto cutAt = [&](std::size_t n) { return n * RecordReader::kReadSize - kHeaderSize - cutByRead(n) * kRecordSize; };
  // The cuts fall inside the names, where a quoted text must not break.
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_GT(cutAt(n), 4u) << "read " << n;
    ASSERT_LT(cutAt(n), 154u) << "read " << n;
  }

  TestFolder folder;
  std::string file = clearTextHeader();
  std::string expected = kHeaderRow;
  for (std::uint32_t i = 0; i < cutByRead(3) + 20; ++i) {
    const std::string n = std::to_string(i);
    const auto day = static_cast<std::int32_t>(1 + i % 28);
    const auto month = static_cast<std::int32_t>(1 + i % 12);
    const auto year = static_cast<std::int32_t>(1900 + i % 200);
    file += bookRecord(i, "Vol. " + n + ", \"Part\"\n", "Smith, " + n + "\n", "a\r\nb" + n + "\n", day, month, year);
    expected += n + ",\"Vol. " + n + ", \"\"Part\"\"\",\"Smith, " + n + "\",\"a\r\nb" + n + "\"," + datePart(year, 4) +
                "-" + datePart(month, 2) + "-" + datePart(day, 2) + "\r\n";
  }
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"export"});

  expectSucceeded(run);
  // Compared in pieces, so that a fault shows as the place where it lies.
  ASSERT_EQ(run.output.size(), expected.size());
  for (std::size_t at = 0; at < expected.size(); at += 4096)
    ASSERT_EQ(run.output.substr(at, 4096), expected.substr(at, 4096)) << "at output byte " << at;
}

TEST(Export, ReadsBackWithPythonsCsvModuleAsTheRecords) {
  // Names drawn from bytes that CSV must quote, letters, blanks and bytes
  // above 127; some fill their field with no NUL.
  const std::string alphabet = std::string("ab ,\"\r\nZ\x80\xff\x01\t;'") + "xyz";
  std::mt19937 random(20261222);
  auto randomName = [&] {
    std::size_t length = random() % 51;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    return name;
  };

  TestFolder folder;
  std::string file = clearTextHeader();
  std::ostringstream expected;
  expected << hexOrDash("book_id") << ' ' << hexOrDash("book_name") << ' ' << hexOrDash("author") << ' '
           << hexOrDash("student") << ' ' << hexOrDash("issue_date") << '\n';
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(random());
    const std::string names[3] = {randomName(), randomName(), randomName()};
    const auto year = static_cast<std::int32_t>(random());
    const auto month = static_cast<std::int32_t>(random() % 40) - 5;
    const auto day = static_cast<std::int32_t>(random() % 40) - 5;
    const std::string record = bookRecord(id, names[0], names[1], names[2], day, month, year);
    file += record;
    expected << hexOrDash(std::to_string(id));
    for (std::size_t at : {4, 54, 104}) expected << ' ' << hexOrDash(exportedText(std::string_view(record).substr(at, 50)));
    expected << ' ' << hexOrDash((year < 0 ? "'" : "") + datePart(year, 4) + "-" + datePart(month, 2) + "-" + datePart(day, 2))
             << '\n';
  }
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"export", "--file", folder.pathOf(kDataFile)});
  expectSucceeded(run);
  EXPECT_EQ(readBackWithPython(folder, run.output), expected.str());
}

// A cell that a spreadsheet would take for a formula (one that begins with
// =, +, -, @, tab or CR) gets a leading apostrophe, inside the quotes when
// quoted, in export and in overdue --csv alike; Python's csv module reads
// the apostrophe and then the name as stored. (A date of a negative year
// gets one too: WritesOneRowPerWholeRecordQuotingWhatNeedsIt.)
TEST(Export, ACellThatWouldBeAFormulaBeginsWithAnApostrophe) {
  struct Case {
    const char* label;
    std::string name;  // as stored, before its line break
    std::string cell;  // as written
  };
  const Case cases[] = {
      {"equals", "=HYPERLINK(\"http://x.example/\",\"Dune\")",
       "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"Dune\"\")\""},
      {"plus", "+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"minus", "-2+3", "'-2+3"},
      {"at", "@SUM(A1:A2)", "'@SUM(A1:A2)"},
      {"tab", "\t=1+1", "'\t=1+1"},
      {"carriage return", "\r=1+1", "\"'\r=1+1\""},
      // Only the first byte counts.
      {"a formula lead further in", "Dune=1-2+@3", "Dune=1-2+@3"},
      {"a blank first", " =1", " =1"},
  };
  TestFolder folder;
  std::string file = clearTextHeader();
  std::string exported = kHeaderRow;
  std::string overdue = "days_out,book_id,book_name,author,student,issue_date\r\n";
  std::string readBack = hexOrDash("book_id") + ' ' + hexOrDash("book_name") + ' ' + hexOrDash("author") + ' ' +
                         hexOrDash("student") + ' ' + hexOrDash("issue_date") + '\n';
  std::uint32_t id = 1;
  for (const Case& c : cases) {
    file += bookRecord(id, c.name + "\n", c.name + "\n", c.name + "\n", 5, 3, 2021);
    const std::string row = std::to_string(id) + "," + c.cell + "," + c.cell + "," + c.cell + ",2021-03-05\r\n";
    exported += row;
    overdue += "15," + row;
    const std::string shown = hexOrDash((c.cell == c.name ? "" : "'") + c.name);
    readBack += hexOrDash(std::to_string(id)) + ' ' + shown + ' ' + shown + ' ' + shown + ' ' +
                hexOrDash("2021-03-05") + '\n';
    ++id;
  }
  folder.writeFile(kDataFile, file);

  RunResult run = runRegister(folder, {"export"});
  expectSucceeded(run);
  EXPECT_EQ(run.output, exported);
  EXPECT_EQ(readBackWithPython(folder, run.output), readBack);

  run = runRegister(folder, {"overdue", "--today", "2021-03-20", "--csv"});
  expectSucceeded(run);
  EXPECT_EQ(run.output, overdue);
}

// The lock held, as Add, Delete and Update take it, does not hold up a
// reader; a file that can only be read is enough.
TEST(ReadOnly, ExportCheckAndOverdueNeitherLockNorWriteTheFile) {
  TestFolder folder;
  const std::string file = clearTextHeader() + bookRecord(7, "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021);
  folder.writeFile(kDataFile, file, 0400);
  folder.writeFile(kLockFile, "");
  HeldDeskLock held(folder);
  ASSERT_TRUE(held.ok());

  RunOptions options;
  options.unprivileged = true;
  RunResult exported = runRegister(folder, {"export"}, options);
  RunResult checked = runRegister(folder, {"check"}, options);
  RunResult overdue = runRegister(folder, {"overdue", "--today", "2021-03-20", "--csv"}, options);
  ASSERT_TRUE(held.release());

  EXPECT_EQ(exported.output, std::string(kHeaderRow) + "7,Dune,Frank Herbert,Paul,2021-03-05\r\n");
  expectSucceeded(exported);
  EXPECT_NE(checked.output.find("The data file is whole."), std::string::npos) << checked.output;
  expectSucceeded(checked);
  EXPECT_EQ(overdue.output,
            "days_out,book_id,book_name,author,student,issue_date\r\n15,7,Dune,Frank Herbert,Paul,2021-03-05\r\n");
  expectSucceeded(overdue);
  expectOnlyTheDataFileAsItWas(folder, file);
}

// Files that cannot be read, and an output that cannot be written, give one
// line on the standard error and status 2, for each command.
TEST(Refusals, AreOneLineInTheProgramsOwnWordsAndStatusTwo) {
  struct Case {
    const char* label;
    std::vector<std::string> options;  // after the command
    std::function<void(const TestFolder&)> prepare;
    std::string message;
  };
  const Case cases[] = {
      {"no data file", {}, [](const TestFolder&) {},
       "cannot open \"MorvantquistLibBookS.bin\": there is no such file"},
      {"a folder under the name", {},
       [](const TestFolder& folder) { ASSERT_EQ(::mkdir(folder.pathOf(kDataFile).c_str(), 0755), 0); },
       "cannot open \"MorvantquistLibBookS.bin\": it is a folder, not a regular file"},
      {"a path through a file", {"--file", "notes.txt/register.bin"},
       [](const TestFolder& folder) { folder.writeFile("notes.txt", "x"); },
       "cannot open \"notes.txt/register.bin\": a part of the path is not a folder"},
  };
  for (const char* command : {"export", "check", "overdue"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.label);
      TestFolder folder;
      c.prepare(folder);
      std::vector<std::string> arguments{command};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      RunResult run = runRegister(folder, arguments);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errorOutput, "lending-register: " + c.message + "\n");
      EXPECT_EQ(run.exitStatus, 2);
    }
  }
}

// A FIFO or a device given to --file, or standing under the data file's
// name, is no data file: the words say so, and nothing waits for the FIFO's
// other end. A name with control characters in it is shown with them
// escaped, so that it cannot drive the terminal.
TEST(Refusals, NotARegularFileOrANameWithControlCharactersIsOneLineInOurWords) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::function<void(const TestFolder&)> prepare;
    std::string message;
  };
  const Case cases[] = {
      {"a FIFO", {"--file", "register.fifo"},
       [](const TestFolder& folder) { ASSERT_EQ(::mkfifo(folder.pathOf("register.fifo").c_str(), 0600), 0); },
       "cannot open \"register.fifo\": it is not a regular file"},
      {"a FIFO under the data file's name", {},
       [](const TestFolder& folder) { ASSERT_EQ(::mkfifo(folder.pathOf(kDataFile).c_str(), 0600), 0); },
       "cannot open \"MorvantquistLibBookS.bin\": it is not a regular file"},
      {"a device", {"--file", "/dev/null"}, [](const TestFolder&) {},
       "cannot open \"/dev/null\": it is not a regular file"},
      {"a missing file with control characters in its name", {"--file", "a\x1b]0;owned\x07" "b\xc2\x9b" "2J\xff.bin"},
       [](const TestFolder&) {}, "cannot open \"a\\x1b]0;owned\\x07b\\xc2\\x9b" "2J\\xff.bin\": there is no such file"},
  };
  for (const char* command : {"export", "check"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.label);
      TestFolder folder;
      c.prepare(folder);
      std::vector<std::string> arguments{command};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      RunResult run = runRegister(folder, arguments);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errorOutput, "lending-register: " + c.message + "\n");
      EXPECT_EQ(run.exitStatus, 2);
    }
  }
}

// The same for the refusals that need permission bits and /dev/full.
TEST(Refusals, AnUnreadableFileOrAFullOutputIsOneLineAndStatusTwo) {
  for (const char* command : {"export", "check", "overdue"}) {
    {
      SCOPED_TRACE(std::string(command) + ": a file that may not be read");
      TestFolder folder;
      folder.writeFile(kDataFile, clearTextHeader(), 0000);
      RunOptions options;
      options.unprivileged = true;
      RunResult run = runRegister(folder, {command}, options);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errorOutput, "lending-register: cannot open \"MorvantquistLibBookS.bin\": permission denied\n");
      EXPECT_EQ(run.exitStatus, 2);
    }

    SCOPED_TRACE(std::string(command) + ": a full standard output");
    TestFolder folder;
    folder.writeFile(kDataFile, clearTextHeader());
    RunOptions full;
    full.program = "/bin/sh";
    full.arguments = {"-c", "exec \"$0\" \"$1\" > /dev/full", registerProgramPath(), command};
    RunResult run = runProgram(folder, "", full);
    EXPECT_EQ(run.errorOutput, "lending-register: cannot write to the standard output\n");
    EXPECT_EQ(run.exitStatus, 2);
  }
}

}  // namespace
}  // namespace desk::testing
