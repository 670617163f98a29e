// lending-register on a register in a real PostgreSQL server: import of a
// data file (the round trip through export, a refused register that holds
// records, --append, damaged records, one transaction), export, check and
// overdue with --database or lending-desk.ini, notices and backup, and the
// failures reported in words.
//
// Each test makes a database of its own on the server that CTest's
// `postgres` fixture starts, and looks at the tables with psql, not with
// the program's code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../backup_under_desks.h"
#include "../notices_cases.h"
#include "database/import_register.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

constexpr char kHeaderRow[] = "book_id,book_name,author,student,issue_date\r\n";

std::string serverFolder() {
  const char* folder = std::getenv("LENDING_DESK_POSTGRES_FOLDER");
  return folder == nullptr ? std::string() : folder;
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What psql prints for `sql` (unaligned, tuples only), as the server's
// superuser; the test fails when psql does.
std::string psql(const std::string& database, const std::string& sql) {
  const std::string command = "psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + shellQuoted(serverFolder()) +
                              " -p 5432 -U postgres -d " + database + " -c " + shellQuoted(sql) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start psql";
    return {};
  }
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql << ": " << output;
  return output;
}

// A fresh database named after the test.
class FreshDatabase {
 public:
  FreshDatabase() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The wine run's tests have the same names, and may share the server.
    const char* prefix = std::getenv("LENDING_DESK_TEST_PREFIX");
    name_ = std::string("r_") + (prefix != nullptr ? prefix : "") + test->test_suite_name() + "_" + test->name();
    std::replace_if(
        name_.begin(), name_.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    std::transform(name_.begin(), name_.end(), name_.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    name_ = name_.substr(0, 50) + "_" + std::to_string(std::hash<std::string>{}(name_) % 100000);
    psql("postgres", "DROP DATABASE IF EXISTS " + name_);
    psql("postgres", "CREATE DATABASE " + name_);
  }

  std::string connectionString() const {
    return "Driver={PostgreSQL Unicode};Server=" + serverFolder() + ";Port=5432;Database=" + name_ + ";Uid=postgres";
  }
  std::string query(const std::string& sql) const { return psql(name_, sql); }
  // The login row's two fields in hex, "username|verifier".
  std::string login() const {
    return query("SELECT encode(username, 'hex') || '|' || encode(verifier, 'hex') FROM lending_desk_login");
  }

 private:
  std::string name_;
};

std::string hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// The login row that an import of a data file whose header holds its
// password as typed stores: the header's username, and in place of the
// password a verifier (a NUL, then scheme 1) that holds no piece of it.
void expectVerifierOf(const std::string& row, std::string_view header) {
  EXPECT_EQ(row.substr(0, row.find('|')), hex(header.substr(0, 30))) << row;
  const std::string verifier = row.substr(row.find('|') + 1);
  EXPECT_EQ(verifier.substr(0, 4), "0001") << "not a verifier: " << row;
  const std::string_view password = header.substr(30, header.find('\0', 30) - 30);
  for (std::size_t at = 0; at + 3 <= password.size(); ++at) {
    EXPECT_EQ(verifier.find(hex(password.substr(at, 3))), std::string::npos) << "a piece of the password: " << row;
  }
}

class RegisterOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (serverFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
    database_.emplace();
  }

  RunResult import(const std::string& file, std::vector<std::string> more = {}) {
    folder_.writeFile(kDataFile, file);
    std::vector<std::string> arguments = {"import", "--file", kDataFile, "--database", database_->connectionString()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return runRegister(folder_, arguments);
  }
  RunResult onDatabase(const std::string& command) {
    return runRegister(folder_, {command, "--database", database_->connectionString()});
  }
  RunResult onDataFile(const std::string& command, const std::string& file) {
    folder_.writeFile("source.bin", file);
    return runRegister(folder_, {command, "--file", "source.bin"});
  }

  TestFolder folder_;
  std::optional<FreshDatabase> database_;
};

std::string records(const std::vector<std::string>& each) {
  std::string bytes;
  for (const std::string& record : each) bytes += record;
  return bytes;
}

// A data file of the older program holds its password as typed; the
// server gets a verifier made from it, and the desk on the database still
// admits that password, and no other.
TEST_F(RegisterOnDatabase, ImportOfAPasswordKeptAsTypedStoresAVerifierThatAdmitsIt) {
  const std::string file = clearTextHeader("admin\n", "secret\n") + typedBookRecord(7, "Dune", "F", "P", 1, 1, 2001);
  RunResult run = import(file);
  EXPECT_EQ(run.output, "Imported 1 record; the login is the data file's\n");
  EXPECT_EQ(run.exitStatus, 0);
  expectVerifierOf(database_->login(), file);

  TestFolder desk;
  desk.writeFile("lending-desk.ini", "database = " + database_->connectionString() + "\n", 0644);
  const RunResult admitted = runProgram(desk, std::string(kLoginInput) + "0\n");
  EXPECT_EQ(admitted.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(admitted.exitStatus, 1);
  const RunResult refused = runProgram(desk, "admin\nsecret!\n");
  EXPECT_EQ(refused.output.find(mainMenu()), std::string::npos) << "a wrong password reached the menu";
}

// For every record that Add can make, the register after the import
// exports as the data file does, and check finds it whole.
TEST_F(RegisterOnDatabase, ImportThenExportGivesTheDataFilesExport) {
  struct Case {
    const char* label;
    std::string records;
    std::string report;
  };
  std::vector<std::string> many;
  // More than two of the walk's blocks of rows, and several INSERTs.
  for (std::uint32_t i = 0; i < 2600; ++i)
    many.push_back(typedBookRecord(i * 7919u, "Book " + std::string(1 + i % 40, 'a'), "Author", "Student", 1 + i % 28,
                                   1 + i % 12, 1900 + static_cast<std::int32_t>(i)));
  // Two runs of the import's statement of many rows, then one of a single
  // row; names of 0 to 49 bytes (a field of NULs is an empty name), each of
  // another length than the name in its place in the run before.
  std::vector<std::string> blocksAndOne;
  for (std::size_t i = 0; i < 2 * kImportRowsPerStatement + 1; ++i) {
    const bool evenRun = i / kImportRowsPerStatement % 2 == 0;
    const std::size_t length = evenRun ? i % kNameSize : kNameSize - 1 - i % kNameSize;
    blocksAndOne.push_back(bookRecord(static_cast<std::uint32_t>(i), std::string(length, 'B'),
                                      std::string(kNameSize - 1 - length, 'A'), "", 1, 1, 2000));
  }
  const Case cases[] = {
      {"no records", "", "Imported 0 records; the login is the data file's\n"},
      {"names of 48 and 49 characters",
       records({typedBookRecord(1, std::string(48, 'N'), std::string(49, 'A'), std::string(48, 'S'), 1, 1, 2000),
                typedBookRecord(2, std::string(49, 'N'), "", std::string(49, 'S'), 2, 2, 2000)}),
       "Imported 2 records; the login is the data file's\n"},
      {"IDs and dates at the edges",
       records({typedBookRecord(0, "Zero", "A", "S", 1, 1, 1900),
                typedBookRecord(4294967295u, "Most", "A", "S", 31, 12, 9999),
                typedBookRecord(4294967295u, "Leap", "A", "S", 29, 2, 2000)}),
       "Imported 3 records; the login is the data file's\n"},
      {"many records", records(many), "Imported 2600 records; the login is the data file's\n"},
      {"two statements' rows and one more, names of every length", records(blocksAndOne),
       "Imported " + std::to_string(blocksAndOne.size()) + " records; the login is the data file's\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    database_.emplace();
    const std::string file = clearTextHeader() + c.records;

    RunResult run = import(file);
    EXPECT_EQ(run.output, c.report);
    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(run.exitStatus, 0);

    RunResult fromFile = onDataFile("export", file);
    RunResult fromDatabase = onDatabase("export");
    EXPECT_EQ(fromDatabase.output, fromFile.output);
    EXPECT_EQ(fromDatabase.exitStatus, 0);
    expectVerifierOf(database_->login(), file);
    RunResult check = onDatabase("check");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_NE(check.output.find("Whole records: " + std::to_string(c.records.size() / kRecordSize) + "\n"),
              std::string::npos);
    // The next Add comes after the imported records.
    EXPECT_EQ(database_->query("SELECT last_position FROM lending_desk_order"),
              std::to_string(c.records.size() / kRecordSize) + "\n");
  }
}

TEST_F(RegisterOnDatabase, ImportIntoARegisterThatHoldsRecordsIsRefusedAndChangesNothing) {
  const std::string first = clearTextHeader() + typedBookRecord(7, "Dune", "Frank", "Paul", 5, 3, 2021);
  ASSERT_EQ(import(first).exitStatus, 0);
  const std::string before = onDatabase("export").output;
  const std::string loginBefore = database_->login();

  RunResult run = import(clearTextHeader("other\n", "word\n") + typedBookRecord(8, "Emma", "Jane", "Ann", 1, 1, 2000));

  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.errorOutput,
            "lending-register: nothing imported: the register already holds records; give --append to add to them\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(onDatabase("export").output, before);
  EXPECT_EQ(database_->login(), loginBefore);
}

// An empty register takes the data file's login; --append adds after the
// records it holds, a row that another program put above the order row's
// position among them, and keeps its login.
TEST_F(RegisterOnDatabase, ImportIntoAnEmptyRegisterTakesTheLoginAndAppendKeepsIt) {
  ASSERT_EQ(import(clearTextHeader("first\n", "one\n")).exitStatus, 0);
  const std::string second = clearTextHeader("second\n", "two\n") + typedBookRecord(1, "Dune", "F", "P", 1, 1, 2001);
  RunResult run = import(second);
  EXPECT_EQ(run.output, "Imported 1 record; the login is the data file's\n");
  const std::string secondLogin = database_->login();
  expectVerifierOf(secondLogin, second);

  // Another program put a row just above the order row's position: the
  // records appended go after it, as a desk's Add does.
  (void)database_->query("INSERT INTO lending_desk_records VALUES (2, 9, convert_to(E'Odd\\n', 'UTF8'),"
                         " convert_to(E'O\\n', 'UTF8'), convert_to(E'S\\n', 'UTF8'), 2003, 3, 3)");
  const std::string third = clearTextHeader("third\n", "three\n") + typedBookRecord(2, "Emma", "J", "A", 2, 2, 2002) +
                            typedBookRecord(1, "Dune", "F", "P", 1, 1, 2001);
  run = import(third, {"--append"});
  EXPECT_EQ(run.output, "Imported 2 records; the register's login kept\n") << run.errorOutput;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(database_->login(), secondLogin);
  EXPECT_EQ(onDatabase("export").output, std::string(kHeaderRow) +
                                             "1,Dune,F,P,2001-01-01\r\n"
                                             "9,Odd,O,S,2003-03-03\r\n"
                                             "2,Emma,J,A,2002-02-02\r\n"
                                             "1,Dune,F,P,2001-01-01\r\n");
}

// Tables of layout version 1, as an earlier desk or import made them:
// export, check and overdue read them and leave them at version 1; an
// import into them makes them version 2 in its own transaction.
TEST_F(RegisterOnDatabase, ReadersTakeLayoutVersion1AsItIsAndImportMakesItVersion2) {
  ASSERT_EQ(import(clearTextHeader() + typedBookRecord(1, "Dune", "F", "P", 1, 1, 2001)).exitStatus, 0);
  const std::string layout = "SELECT version || '|' || (SELECT count(*) FROM pg_tables"
                             " WHERE tablename = 'lending_desk_changes') FROM lending_desk_schema";
  EXPECT_EQ(database_->query(layout), "2|1\n");
  database_->query("DROP TABLE lending_desk_changes; UPDATE lending_desk_schema SET version = 1");
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"export"}, {"check"}, {"overdue", "--today", "2001-01-01"}}) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.end(), {"--database", database_->connectionString()});
    const RunResult run = runRegister(folder_, arguments);
    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
  EXPECT_EQ(database_->query(layout), "1|0\n");
  const RunResult run = import(clearTextHeader() + typedBookRecord(2, "Emma", "J", "A", 2, 2, 2002), {"--append"});
  EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
  EXPECT_EQ(database_->query(layout), "2|1\n");
  EXPECT_EQ(onDatabase("export").output,
            std::string(kHeaderRow) + "1,Dune,F,P,2001-01-01\r\n2,Emma,J,A,2002-02-02\r\n");
}

// Records that Add could not have made go in as the screens show them and
// are counted; what follows the last whole record is left out and said so.
TEST_F(RegisterOnDatabase, DamagedRecordsAreImportedAsTheScreensShowThemAndCounted) {
  std::string reservedUsed = typedBookRecord(4, "Kept", "A", "S", 1, 1, 2000);
  reservedUsed[200] = 'x';
  std::string file = clearTextHeader() + typedBookRecord(1, "Fine", "A", "S", 1, 1, 2000) +
                     bookRecord(2, std::string("Dune\n\0junk", 10), "A\n", "S\n", 1, 1, 2000) +  // bytes after the NUL
                     bookRecord(3, std::string(50, 'B'), "A\n", "S\n", 1, 1, 2000) +             // no NUL
                     reservedUsed + bookRecord(5, "Date\n", "A\n", "S\n", 30, 2, 2001) +         // refused date
                     typedBookRecord(6, "Fine", "A", "S", 1, 1, 2000) +
                     bookRecord(7, "Year\n", "A\n", "S\n", 1, 1, 12345) +
                     bookRecord(8, "Day\n", "A\n", "S\n", 0, 1, 2000);
  file += typedBookRecord(9, "Torn", "A", "S", 1, 1, 2000).substr(0, 100);

  RunResult run = import(file);

  EXPECT_EQ(run.output,
            "Imported 8 records (6 not as the desk writes them, imported as the screens show them: records 2, 3, 4, "
            "5, 7, ...); the login is the data file's\n"
            "Left out: 100 bytes after the last whole record\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(onDatabase("export").output, onDataFile("export", file).output);
  EXPECT_EQ(database_->query("SELECT encode(book_name, 'escape') FROM lending_desk_records WHERE book_id = 2"),
            "Dune\n\n");
}

// The import is one transaction: a row that the tables refuse part way (a
// check that an administrator added refuses one book ID) leaves the
// register as it was, its login and order included, whether the row falls
// in the first run of the statement of many rows, in a later run of it, or
// in the last statement, of the rows left over.
TEST_F(RegisterOnDatabase, AnImportThatFailsPartWayLeavesNothing) {
  const std::size_t block = kImportRowsPerStatement;
  std::vector<std::string> each;
  for (std::uint32_t i = 0; i < 3 * block + block / 2; ++i)
    each.push_back(typedBookRecord(i, "Book", "A", "S", 1, 1, 2000));
  const std::string file = clearTextHeader("other\n", "word\n") + records(each);
  for (std::size_t taken : {block / 4, 2 * block + block / 4, 3 * block + block / 4}) {
    SCOPED_TRACE("the row refused is record " + std::to_string(taken + 1));
    database_.emplace();
    ASSERT_EQ(import(clearTextHeader()).exitStatus, 0);
    const std::string loginBefore = database_->login();
    database_->query("ALTER TABLE lending_desk_records ADD CONSTRAINT refused_id CHECK (book_id <> " +
                     std::to_string(taken) + ")");

    RunResult run = import(file, {"--append"});

    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput.rfind("lending-register: nothing imported: ", 0), 0u) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("23514"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(database_->query("SELECT count(*) FROM lending_desk_records"), "0\n");
    EXPECT_EQ(database_->query("SELECT last_position FROM lending_desk_order"), "0\n");
    EXPECT_EQ(database_->login(), loginBefore);
  }
}

// A row that the data file could not hold is listed by check as a field
// without a NUL; the header and trailing-bytes lines stay as for a file.
TEST_F(RegisterOnDatabase, CheckListsARowWhoseNameTheDataFileCannotHold) {
  ASSERT_EQ(import(clearTextHeader() + typedBookRecord(1, "Dune", "A", "S", 1, 1, 2000)).exitStatus, 0);
  database_->query(
      "INSERT INTO lending_desk_records VALUES (2, 2, convert_to(repeat('x', 60), 'UTF8'),"
      " '\\x410a', '\\x420a', 2000, 1, 1)");

  RunResult run = onDatabase("check");

  EXPECT_EQ(run.output, "Database: " + database_->connectionString() + "\n" +
                            "Header: 50 bytes\n"
                            "Username field: holds text\n"
                            "Password field: verifier\n"
                            "Whole records: 2\n"
                            "Bytes after the last whole record: 0\n"
                            "Records with a text field without a NUL: 1 (record 2)\n"
                            "Records with a NULL field: 0\n"
                            "Records with a date that Add would refuse: 0\n"
                            "IDs held by more than one record: 0\n"
                            "The register is damaged.\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// An administrator empties fields by hand (a column's NOT NULL dropped),
// past the walk's first block of rows: export shows each as the data file
// shows a field of zeros, and check lists those records as damage.
TEST_F(RegisterOnDatabase, ANullIsAFieldOfZerosAndCheckCallsItDamage) {
  ASSERT_EQ(import(clearTextHeader()).exitStatus, 0);
  database_->query(
      "INSERT INTO lending_desk_records SELECT n, n, convert_to('Book ' || n, 'UTF8'), '\\x41', '\\x53',"
      " 2000, 1, 1 FROM generate_series(1, 1100) n;"
      " UPDATE lending_desk_order SET last_position = 1100;"
      " ALTER TABLE lending_desk_records ALTER COLUMN book_id DROP NOT NULL,"
      " ALTER COLUMN student_name DROP NOT NULL, ALTER COLUMN issue_year DROP NOT NULL;"
      " UPDATE lending_desk_records SET book_id = NULL WHERE position = 1030;"
      " UPDATE lending_desk_records SET student_name = NULL WHERE position = 1040;"
      " UPDATE lending_desk_records SET issue_year = NULL WHERE position = 1050");

  std::string expected = kHeaderRow;
  for (int n = 1; n <= 1100; ++n) {
    const std::string id = n == 1030 ? "0" : std::to_string(n);
    expected += id + ",Book " + std::to_string(n) + ",A," + (n == 1040 ? "" : "S") + "," +
                (n == 1050 ? "0000" : "2000") + "-01-01\r\n";
  }
  RunResult run = onDatabase("export");
  EXPECT_EQ(run.output, expected);
  EXPECT_EQ(run.exitStatus, 0);

  run = onDatabase("check");
  EXPECT_EQ(run.output, "Database: " + database_->connectionString() + "\n" +
                            "Header: 50 bytes\n"
                            "Username field: holds text\n"
                            "Password field: verifier\n"
                            "Whole records: 1100\n"
                            "Bytes after the last whole record: 0\n"
                            "Records with a text field without a NUL: 0\n"
                            "Records with a NULL field: 3 (records 1030, 1040, 1050)\n"
                            "Records with a date that Add would refuse: 1 (record 1050)\n"
                            "IDs held by more than one record: 0\n"
                            "The register is damaged.\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// Tables of another layout version, or with two version rows, are refused
// by every command that reads them, in check's words, status 2.
TEST_F(RegisterOnDatabase, EveryReaderRefusesAnotherLayoutOrTwoVersionRows) {
  struct Case {
    const char* change;
    const char* found;
  };
  const Case cases[] = {
      {"UPDATE lending_desk_schema SET version = 3", "3"},
      {"INSERT INTO lending_desk_schema VALUES (1)", "2, 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    database_.emplace();
    ASSERT_EQ(import(clearTextHeader() + typedBookRecord(1, "Dune", "A", "S", 1, 1, 2000)).exitStatus, 0);
    database_->query(c.change);
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"check"}, {"overdue", "--today", "2001-01-01"}, {"overdue", "--today", "2001-01-01", "--csv"}};
    for (std::vector<std::string> command : commands) {
      SCOPED_TRACE(command.front());
      command.insert(command.end(), {"--database", database_->connectionString()});
      const RunResult run = runRegister(folder_, command);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.errorOutput, std::string("lending-register: cannot open the database: reading the register: its "
                                             "tables are of layout version ") +
                                     c.found + ", this program reads versions 1 and 2\n");
      EXPECT_EQ(run.exitStatus, 2);
    }
  }
}

// overdue on a database is overdue on the data file it was imported from,
// byte for byte, as text and as CSV, from --database and from
// lending-desk.ini alike: several dates, some out of place, one that Add
// would refuse (left out, and counted on the standard error), and names that
// need quotes in CSV and escapes in the text.
TEST_F(RegisterOnDatabase, OverdueIsTheReportOfTheDataFileItWasImportedFrom) {
  const std::string file = clearTextHeader() + records({
                               typedBookRecord(1, "Dune", "Herbert, \"Frank\"", "Paul", 10, 11, 2026),
                               typedBookRecord(2, "Late", "A", "S", 20, 12, 2026),
                               typedBookRecord(3, "Old\x1b[2J", "B\tC", "Ren\xc3\xa9" "e", 1, 9, 2026),
                               bookRecord(4, "Damaged\n", "A\n", "S\n", 30, 2, 2026),
                               typedBookRecord(5, "Same day", "A", "S", 10, 11, 2026),
                               typedBookRecord(60000, "Wide ID", "A", "S", 1, 12, 2026),
                               typedBookRecord(7, "Oldest", "A", "S", 5, 1, 2025),
                           });
  ASSERT_EQ(import(file).exitStatus, 0);
  const std::vector<std::string> text{"overdue", "--today", "2026-12-25"};
  std::vector<std::string> csv = text;
  csv.push_back("--csv");
  const auto with = [](std::vector<std::string> arguments, std::vector<std::string> more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  std::vector<RunResult> onFile;
  for (const auto& report : {text, csv}) {
    onFile.push_back(runRegister(folder_, with(report, {"--file", kDataFile})));
    ASSERT_EQ(onFile.back().exitStatus, 0) << onFile.back().errorOutput;
    ASSERT_EQ(onFile.back().errorOutput,
              "lending-register: records left out, with a date that Add would refuse: 1 (record 4)\n");
    ASSERT_NE(onFile.back().output.find("Oldest"), std::string::npos) << onFile.back().output;
  }
  const auto expectSameAsOnFile = [&](const std::vector<RunResult>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "text" : "CSV");
      EXPECT_EQ(runs[i].output, onFile[i].output);
      EXPECT_EQ(runs[i].errorOutput, onFile[i].errorOutput);
      EXPECT_EQ(runs[i].exitStatus, 0);
    }
  };
  {
    SCOPED_TRACE("--database");
    expectSameAsOnFile({runRegister(folder_, with(text, {"--database", database_->connectionString()})),
                        runRegister(folder_, with(csv, {"--database", database_->connectionString()}))});
  }
  {
    SCOPED_TRACE("lending-desk.ini");
    folder_.writeFile("lending-desk.ini", "database = " + database_->connectionString() + "\n");
    expectSameAsOnFile({runRegister(folder_, text), runRegister(folder_, csv)});
  }
}

// Each register of the notices table gives, imported, the notices of its
// data file, as CSV and as pages.
TEST_F(RegisterOnDatabase, NoticesAreThoseOfTheDataFileItWasImportedFrom) {
  for (const NoticesCase& c : noticesCases()) {
    SCOPED_TRACE(c.label);
    database_.emplace();
    std::string file = clearTextHeader();
    for (const std::string& record : c.records) file += record;
    ASSERT_EQ(import(file).exitStatus, 0);
    for (const char* csv : {"", "--csv"}) {
      std::vector<std::string> arguments{"notices", "--today", "2026-12-25"};
      if (*csv != '\0') arguments.push_back(csv);
      std::vector<std::string> onFile = arguments;
      onFile.insert(onFile.end(), {"--file", kDataFile});
      arguments.insert(arguments.end(), {"--database", database_->connectionString()});
      const RunResult fromFile = runRegister(folder_, onFile);
      const RunResult fromDatabase = runRegister(folder_, arguments);
      EXPECT_EQ(fromDatabase.output, fromFile.output);
      EXPECT_EQ(fromDatabase.errorOutput, fromFile.errorOutput);
      EXPECT_EQ(fromDatabase.exitStatus, 0);
      if (*csv != '\0') {
        EXPECT_EQ(fromDatabase.output, "student,days_out,book_id,book_name,author,issue_date\r\n" + c.csv);
      }
    }
  }
}

// Desks on the database that lending-desk.ini names add, delete and update
// while backups are taken: each is the register at one moment.
TEST_F(RegisterOnDatabase, EachBackupBesideDesksIsTheRegisterAtOneMoment) {
  ASSERT_EQ(import(initialRegisterForBackups()).exitStatus, 0);
  folder_.writeFile("lending-desk.ini", "database = " + database_->connectionString() + "\n");
  EXPECT_GT(backupsWhileDesksWork(folder_), 2);
}

// A backup of a database is a data file that a desk logs in on, with the
// login the import stored.
TEST_F(RegisterOnDatabase, ABackupIsADataFileThatADeskLogsInOn) {
  const std::string record = typedBookRecord(7, "Dune", "Herbert", "Paul", 10, 11, 2026);
  ASSERT_EQ(import(clearTextHeader() + record).exitStatus, 0);
  std::filesystem::create_directory(folder_.pathOf("backups"));
  RunResult run = runRegister(folder_, {"backup", "--to", "backups", "--database", database_->connectionString()});
  ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
  const std::optional<std::string> backup = folder_.readFile(run.output.substr(0, run.output.size() - 1));
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->substr(kHeaderSize), record);

  TestFolder desk;
  desk.writeFile(kDataFile, *backup);
  RunResult viewed = runProgram(desk, std::string(kLoginInput) + "3\n\n0\n");
  EXPECT_NE(viewed.output.find(viewedRecord(1, 7, "Dune\n", "Herbert\n", 10, 11, 2026)), std::string::npos)
      << viewed.output;
  EXPECT_EQ(viewed.exitStatus, 1);
}

// Without --file or --database, lending-desk.ini chooses: its database, or
// the data file when there is no such file; a refused file is status 2.
TEST_F(RegisterOnDatabase, WithoutARegisterOnTheCommandLineTheDeskSettingsChoose) {
  ASSERT_EQ(import(clearTextHeader() + typedBookRecord(1, "Dune", "A", "S", 1, 1, 2000)).exitStatus, 0);
  folder_.writeFile(kDataFile, clearTextHeader() + typedBookRecord(2, "File", "A", "S", 1, 1, 2000));
  EXPECT_EQ(runRegister(folder_, {"export"}).output, std::string(kHeaderRow) + "2,File,A,S,2000-01-01\r\n");

  folder_.writeFile("lending-desk.ini", "database = " + database_->connectionString() + "\n");
  RunResult run = runRegister(folder_, {"export"});
  EXPECT_EQ(run.output, std::string(kHeaderRow) + "1,Dune,A,S,2000-01-01\r\n");
  EXPECT_EQ(run.exitStatus, 0);
  // --file still reads the data file.
  EXPECT_EQ(runRegister(folder_, {"export", "--file", kDataFile}).output,
            std::string(kHeaderRow) + "2,File,A,S,2000-01-01\r\n");
  // import takes the file's database too; this one holds records.
  EXPECT_EQ(runRegister(folder_, {"import"}).exitStatus, 2);
  // overdue reads the database that the file names.
  run = runRegister(folder_, {"overdue", "--today", "2000-02-01", "--csv"});
  EXPECT_EQ(run.output, "days_out,book_id,book_name,author,student,issue_date\r\n31,1,Dune,A,S,2000-01-01\r\n");
  EXPECT_EQ(run.exitStatus, 0);

  folder_.writeFile("lending-desk.ini", "database = " + database_->connectionString() + "\ncolour = blue\n");
  for (const char* command : {"export", "check", "import", "overdue"}) {
    SCOPED_TRACE(command);
    run = runRegister(folder_, {command});
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errorOutput.find("lending-desk.ini"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
    EXPECT_EQ(run.exitStatus, 2);
  }
}

// A server that cannot be reached is the driver's reason on one line of
// ours, the password masked, status 2, for every command.
TEST_F(RegisterOnDatabase, AServerThatCannotBeReachedIsReportedWithThePasswordMasked) {
  folder_.writeFile(kDataFile, clearTextHeader());
  const std::string unreachable =
      "Driver={PostgreSQL Unicode};Server=" + folder_.pathOf("none") + ";Port=5432;Database=x;Uid=postgres;Pwd=hush";
  for (const char* command : {"export", "check", "import", "overdue"}) {
    SCOPED_TRACE(command);
    RunResult run = runRegister(folder_, {command, "--database", unreachable});
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errorOutput.find(std::string(command) == "import" ? "lending-register: nothing imported: connecting"
                                                                    : "lending-register: cannot open the database: "),
              std::string::npos)
        << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("Pwd=***"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.find("hush"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(run.exitStatus, 2);
  }
  EXPECT_EQ(folder_.readFile(kDataFile), clearTextHeader());
}

}  // namespace
}  // namespace desk::testing
