// The register in a real PostgreSQL server, through the real driver: each
// test gets a fresh database on the server that CTest started
// (postgres_server.sh), and the tests that stop a server start one of
// their own. Nothing here waits for a time: where a test needs another
// desk to stand at a given point it asks the server, and waits as long as
// it takes (CTest's timeout guards against a hang).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/database_register.h"
#include "database/database_session.h"
#include "database/odbc.h"

namespace desk::testing {
namespace {

using Kind = RegisterOutcome::Kind;

// An unset variable and an empty one both give an empty string, which the fixtures take as the
// sign to skip. StoppedServer also builds its own folder's name from this value by adding a number
// to it.
std::string serverFolderPrefix() {
  const char* folder = std::getenv("LENDING_DESK_POSTGRES_FOLDER");
  return folder == nullptr ? std::string() : folder;
}

// ASSERT_EQ in a void helper records a fatal failure but leaves only the helper, so a caller that
// needs the server goes on and fails at its next step. The command is put in the message to show
// which step it was.
void runServerScript(const std::string& arguments) {
  const std::string command = std::string(POSTGRES_SERVER_SCRIPT) + " " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The server is named by its folder: libpq takes a host that is an absolute path as the folder of
// a Unix socket. Servers in different folders can therefore all use port 5432 at once.
std::string connectionStringFor(const std::string& folder, const std::string& database,
                                const std::string& user = "postgres") {
  return "Driver={PostgreSQL Unicode};Server=" + folder + ";Port=5432;Database=" + database + ";Uid=" + user;
}

// Statements of the test's own, as the database's administrator: what
// another program (or the library's administrator) does to the tables.
class Admin {
 public:
  // Only the string is kept. Each call of run() or count() opens a connection of its own, so an
  // Admin made before a server restart still works after it, and none of its locks outlast a call.
  explicit Admin(std::string connectionString) : connectionString_(std::move(connectionString)) {}

  // Each step runs only if the one before succeeded, so the message at the end is that of the
  // first failure. The handles are declared parent first and so are destroyed in reverse,
  // statement before connection before environment, the order ODBC asks for. The connection has to
  // commit by itself here, since CREATE DATABASE is refused inside a transaction block.
  void run(const std::string& sql) {
    odbc::Environment environment;
    odbc::Connection connection;
    odbc::Statement statement;
    odbc::Outcome outcome = odbc::Environment::make(environment);
    if (outcome.ok()) outcome = odbc::Connection::open(environment, connectionString_, connection);
    if (outcome.ok()) outcome = odbc::Statement::make(connection, statement);
    if (outcome.ok()) outcome = statement.setText(sql);
    if (outcome.ok()) outcome = statement.execute();
    ASSERT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
  }

  // Reads one integer from one row, be it a count or a column such as last_position. ASSERT cannot
  // be used in a function that returns a value, so a failure is recorded with EXPECT and -1 is
  // returned, which no caller expects as a result.
  std::int64_t count(const std::string& sql) {
    odbc::Environment environment;
    odbc::Connection connection;
    odbc::Statement statement;
    odbc::Outcome outcome = odbc::Environment::make(environment);
    if (outcome.ok()) outcome = odbc::Connection::open(environment, connectionString_, connection);
    if (outcome.ok()) outcome = odbc::Statement::make(connection, statement);
    if (outcome.ok()) outcome = statement.setText(sql);
    if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
    if (outcome.ok()) outcome = statement.execute();
    std::size_t rows = 0;
    if (outcome.ok()) outcome = statement.fetchBlock(rows);
    EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
    EXPECT_EQ(rows, 1u) << sql;
    return outcome.ok() && rows == 1 ? statement.integerAt(0, 0) : -1;
  }

 private:
  std::string connectionString_;
};

// A fresh database on a server: the server's folder and the database's name.
class FreshDatabase {
 public:
  // Must be constructed while a test is running, because the name is taken from
  // current_test_info(); the fixtures therefore hold it in an optional and fill it in SetUp.
  explicit FreshDatabase(std::string folder) : folder_(std::move(folder)) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    name_ = std::string("t_") + test->test_suite_name() + "_" + test->name();
    std::replace_if(name_.begin(), name_.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                    '_');
    // PostgreSQL folds unquoted names in SQL to lower case, but the Database= part of a connection
    // string is taken as written. A name with capitals would be created under one spelling and
    // looked for under another.
    std::transform(name_.begin(), name_.end(), name_.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // The hash is taken of the whole name before the assignment shortens it, so two tests that
    // share their first 50 characters still get different names but for a hash collision. The
    // result has at most 50 + 1 + 5 = 56 bytes. PostgreSQL cuts names at 63, which leaves exactly
    // the 7 bytes that "_reader" adds for a role.
    name_ = name_.substr(0, 50) + "_" + std::to_string(std::hash<std::string>{}(name_) % 100000);
    // A database can be neither created nor dropped over a connection to itself, so both
    // statements go through the server's "postgres" database. They are sent in separate calls
    // because neither may run inside a transaction block, which several statements sent as one
    // text can form.
    Admin server(connectionStringFor(folder_, "postgres"));
    // There is no destructor that drops the database: what a run leaves stays on the server until
    // the same test runs again and removes it here.
    server.run("DROP DATABASE IF EXISTS " + name_);
    server.run("CREATE DATABASE " + name_);
  }

  std::string connectionString(const std::string& user = "postgres") const {
    return connectionStringFor(folder_, name_, user);
  }
  Admin admin() const { return Admin(connectionString()); }
  const std::string& name() const { return name_; }

 private:
  std::string folder_;
  std::string name_;
};

// The field starts as all zero bytes, so a shorter text is followed by NULs up to the end. The
// text must have at most N bytes, as the copy does not check; one of exactly N bytes leaves no
// NUL.
template <std::size_t N>
TextField<N> textField(std::string_view text) {
  TextField<N> field{};
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

// The password is a run of bytes counting up from the mark and wrapping after 0xFF, so logins with
// different marks differ in every password byte. A mark of 0xF0 begins with bytes outside ASCII,
// which would not survive being handled as text.
CredentialHeader loginOf(std::string_view username, unsigned char mark) {
  CredentialHeader login;
  login.username = textField<kUsernameSize>(username);
  for (std::size_t i = 0; i < kPasswordSize; ++i) login.password[i] = static_cast<unsigned char>(mark + i);
  return login;
}

// The default texts end in a line break because that is part of the stored value, as with typed
// input. The date is a leap day, the one a wrong conversion of dates is likeliest to refuse or
// move.
BookRecord recordOf(std::uint32_t id, std::string_view name, std::string_view author = "Frank Herbert\n",
                    std::string_view student = "Ada\n") {
  BookRecord record;
  record.bookId = id;
  record.bookName = textField<kNameSize>(name);
  record.authorName = textField<kNameSize>(author);
  record.studentName = textField<kNameSize>(student);
  record.issueDate = {.year = 2024, .month = 2, .day = 29};
  return record;
}

// Copies each record out of its block, so that the result does not depend on the block after the
// visitor has returned. A failed walk is recorded with EXPECT and the records seen so far are
// returned, so callers compare the size or the whole contents.
std::vector<RecordBytes> allRecords(DatabaseRegister& books) {
  std::vector<RecordBytes> records;
  const RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) {
      RecordBytes bytes;
      std::copy(record.bytes().begin(), record.bytes().end(), bytes.begin());
      records.push_back(bytes);
    }
    return true;
  });
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  return records;
}

class DatabaseRegisterTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp, and the test body is then not run, so no test meets the empty
  // optionals. The database comes first because the register needs its connection string.
  void SetUp() override {
    if (serverFolderPrefix().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
    database_.emplace(serverFolderPrefix());
    books_.emplace(database_->connectionString());
  }

  // Insists on Created, not just on success: TakenMeanwhile would mean that the database was not
  // fresh.
  void setUpRegister() { ASSERT_EQ(books_->setUp(loginOf("librarian\n", 1), {}), SetUpOutcome::Created); }
  void add(const BookRecord& record) {
    const RegisterOutcome outcome = books_->appendRecord(record, {});
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
  }

  std::optional<FreshDatabase> database_;
  std::optional<DatabaseRegister> books_;
};

TEST_F(DatabaseRegisterTest, SetUpStoresTheLoginAsTheHeaderHoldsIt) {
  EXPECT_FALSE(books_->exists());
  EXPECT_EQ(books_->opens(BookRegister::Purpose::Reading).kind, Kind::NotOpened);

  CredentialHeader login = loginOf("librarian\n", 0xF0);
  login.username[25] = 'x';  // a byte after the text's NUL, kept as the header holds it
  ASSERT_EQ(books_->setUp(login, {}), SetUpOutcome::Created);
  EXPECT_TRUE(books_->exists());
  EXPECT_TRUE(books_->opens(BookRegister::Purpose::Adding).ok());
  CredentialHeader stored;
  std::size_t loginBytes = 0;
  ASSERT_TRUE(books_->readLogin(stored, loginBytes).ok());
  EXPECT_EQ(loginBytes, HEADER_SIZE);
  EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(login));

  // A second set-up finds the register made and changes nothing.
  EXPECT_EQ(books_->setUp(loginOf("intruder\n", 7), {}), SetUpOutcome::TakenMeanwhile);
  ASSERT_TRUE(books_->readLogin(stored).ok());
  EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(login));

  const CredentialHeader replaced = loginOf("keeper\n", 0x20);
  ASSERT_TRUE(books_->replaceLogin(replaced, {}).ok());
  ASSERT_TRUE(books_->readLogin(stored).ok());
  EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(replaced));
}

TEST_F(DatabaseRegisterTest, TablesOfAnotherLayoutVersionAreNotOpened) {
  setUpRegister();
  database_->admin().run("UPDATE lending_desk_schema SET version = 3");
  CredentialHeader login;
  const RegisterOutcome outcome = books_->readLogin(login);
  EXPECT_EQ(outcome.kind, Kind::NotOpened);
  EXPECT_NE(outcome.reason.find("version 3"), std::string::npos) << outcome.reason;
  EXPECT_EQ(books_->opens(BookRegister::Purpose::Reading).kind, Kind::NotOpened);
}

// Tables of layout version 1 as an earlier desk made them: version 2's
// tables less the change keys, and the version row at 1.
void makeLayoutVersion1(Admin admin) {
  admin.run("DROP TABLE lending_desk_changes; UPDATE lending_desk_schema SET version = 1");
}

// "version|key table", as the tables stand.
std::string layoutOf(Admin admin) {
  return std::to_string(admin.count("SELECT max(version) FROM lending_desk_schema")) + "|" +
         std::to_string(admin.count("SELECT count(*) FROM pg_tables WHERE tablename = 'lending_desk_changes'"));
}

// Tables of layout version 1 are read as they are, and made version 2 by
// the first change, before its prompt. Two desks that come to it at once
// (held at the version row by an administrator's lock until both wait
// there) both go on, and one table is made. Then each change writes its key.
TEST_F(DatabaseRegisterTest, TablesOfLayoutVersion1AreReadAsTheyAreAndMadeVersion2ByTheFirstChange) {
  setUpRegister();
  add(recordOf(1, "Dune\n"));
  EXPECT_EQ(layoutOf(database_->admin()), "2|1");
  makeLayoutVersion1(database_->admin());
  CredentialHeader login;
  std::optional<RecordBytes> found;
  ASSERT_TRUE(books_->readLogin(login).ok());
  ASSERT_TRUE(books_->opens(BookRegister::Purpose::Reading).ok());
  ASSERT_TRUE(books_->findFirstRecordNamed("Dune\n", found).ok());
  EXPECT_TRUE(found.has_value());
  EXPECT_EQ(allRecords(*books_).size(), 1u);
  EXPECT_EQ(layoutOf(database_->admin()), "1|0") << "a reader changed the layout";

  // The desks wait on the lock for as long as the test takes.
  database_->admin().run("ALTER DATABASE " + database_->name() + " SET lock_timeout = '10min'");
  odbc::Environment environment;
  odbc::Connection held;
  odbc::Statement lock;
  odbc::Outcome outcome = odbc::Environment::make(environment);
  if (outcome.ok()) outcome = odbc::Connection::open(environment, database_->connectionString(), held);
  if (outcome.ok()) outcome = held.setAutoCommit(false);
  if (outcome.ok()) outcome = odbc::Statement::make(held, lock);
  if (outcome.ok()) outcome = lock.setText("SELECT * FROM lending_desk_schema FOR UPDATE");
  if (outcome.ok()) outcome = lock.execute();
  ASSERT_TRUE(outcome.ok()) << outcome.message;
  DatabaseRegister first(database_->connectionString()), second(database_->connectionString());
  RegisterOutcome firstOutcome, secondOutcome;
  std::atomic<int> returned = 0;
  std::thread firstDesk([&] {
    firstOutcome = first.opens(BookRegister::Purpose::Adding);
    ++returned;
  });
  std::thread secondDesk([&] {
    secondOutcome = second.opens(BookRegister::Purpose::Deleting);
    ++returned;
  });
  while (returned < 2 && database_->admin().count("SELECT count(*) FROM pg_stat_activity WHERE datname ="
                                                  " current_database() AND wait_event_type = 'Lock'") < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lock = {};
  ASSERT_TRUE(held.commit().ok());
  firstDesk.join();
  secondDesk.join();
  EXPECT_TRUE(firstOutcome.ok()) << firstOutcome.reason;
  EXPECT_TRUE(secondOutcome.ok()) << secondOutcome.reason;
  EXPECT_EQ(layoutOf(database_->admin()), "2|1");
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_schema"), 1);

  add(recordOf(2, "Emma\n"));
  bool anyDeleted = false;
  ASSERT_TRUE(books_->deleteRecordsWithId(2, anyDeleted, {}).ok());
  EXPECT_TRUE(anyDeleted);
  ASSERT_TRUE(books_->replaceLogin(loginOf("keeper\n", 3), {}).ok());
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_changes"), 3);
}

// The key table keeps a day of changes: each change removes the keys older
// than that.
TEST_F(DatabaseRegisterTest, EachChangeRemovesTheKeysOlderThanADay) {
  setUpRegister();
  add(recordOf(1, "Dune\n"));
  add(recordOf(2, "Emma\n"));
  database_->admin().run("UPDATE lending_desk_changes SET made_at = now() - interval '25 hours'"
                         " WHERE changed = 1 AND made_at = (SELECT min(made_at) FROM lending_desk_changes)");
  database_->admin().run("INSERT INTO lending_desk_changes VALUES ('\\x00', now() - interval '23 hours', 0)");
  add(recordOf(3, "Odyssey\n"));
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_changes"), 3);
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_changes"
                                     " WHERE made_at < now() - interval '1 day'"),
            0);
}

// The walk sends its layout check with its cursor: another layout's records
// table, which the cursor cannot read, is still told by its version, and a
// records table gone from tables of this layout is a failed read.
TEST_F(DatabaseRegisterTest, AWalkTellsAnotherLayoutFromAFailedRead) {
  setUpRegister();
  add(recordOf(1, "Dune\n"));
  database_->admin().run("UPDATE lending_desk_schema SET version = 3;"
                         " ALTER TABLE lending_desk_records RENAME COLUMN issue_day TO day_of_issue");
  RegisterOutcome outcome = books_->forEachRecord([](const RecordBlock&) { return true; });
  EXPECT_EQ(outcome.kind, Kind::NotOpened);
  EXPECT_NE(outcome.reason.find("layout version 3"), std::string::npos) << outcome.reason;

  database_->admin().run("UPDATE lending_desk_schema SET version = 1; DROP TABLE lending_desk_records");
  outcome = books_->forEachRecord([](const RecordBlock&) { return true; });
  EXPECT_EQ(outcome.kind, Kind::ReadFailed) << outcome.reason;
  EXPECT_NE(outcome.reason.find("lending_desk_records"), std::string::npos) << outcome.reason;
}

TEST_F(DatabaseRegisterTest, RecordsComeBackInTheDataFilesEncodingInTheOrderAdded) {
  setUpRegister();
  const std::string fortyNine(49, 'L');  // stored without its line break, as the file holds it
  const std::vector<BookRecord> added = {recordOf(3, "Dune\n"), recordOf(1, fortyNine, fortyNine, fortyNine),
                                         recordOf(4294967295u, "\n"), recordOf(0, "Dune\n", "Someone Else\n"),
                                         recordOf(2147483647u, "Half\n"), recordOf(2147483648u, "Past half\n")};
  for (const BookRecord& record : added) add(record);

  const std::vector<RecordBytes> records = allRecords(*books_);
  ASSERT_EQ(records.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(records[i], encodeBookRecord(added[i])) << i;

  std::optional<RecordBytes> match;
  ASSERT_TRUE(books_->findFirstRecordNamed("Dune\n", match).ok());
  ASSERT_TRUE(match);
  EXPECT_EQ(*match, encodeBookRecord(added[0]));  // the earlier of two of one name
  ASSERT_TRUE(books_->findFirstRecordNamed(fortyNine, match).ok());
  ASSERT_TRUE(match);
  EXPECT_EQ(*match, encodeBookRecord(added[1]));
  for (std::string_view other : {"dune\n", "Dune", "Dune \n", "%", ""}) {
    ASSERT_TRUE(books_->findFirstRecordNamed(other, match).ok());
    EXPECT_FALSE(match) << other;
  }
}

TEST_F(DatabaseRegisterTest, NamesTooLongForTheFileShowAsItsReaderWouldShowThem) {
  setUpRegister();
  // Rows written by another program: names of 60 and of exactly 50 bytes.
  database_->admin().run(
      "UPDATE lending_desk_order SET last_position = 2;"
      "INSERT INTO lending_desk_records VALUES (1, 5, convert_to(repeat('A', 60), 'UTF8'),"
      " convert_to(repeat('B', 50), 'UTF8'), convert_to('', 'UTF8'), 2020, 1, 2),"
      " (2, 6, '\\x00ff'::bytea, convert_to('x', 'UTF8'), convert_to('y', 'UTF8'), 2020, 1, 3)");
  const std::vector<RecordBytes> records = allRecords(*books_);
  ASSERT_EQ(records.size(), 2u);
  const RecordView first(records[0].data());
  // The field has 50 bytes. The name of 60 is cut to 49 and a NUL, while the author of exactly 50
  // fills its field with no NUL, so the longer text shows one byte less than the shorter one.
  EXPECT_EQ(first.bookName(), std::string(49, 'A'));
  EXPECT_EQ(first.authorName(), std::string(50, 'B'));  // a field without a NUL shows whole
  EXPECT_EQ(records[0][recordLayout::kBookNameAt + 49], 0);
  EXPECT_EQ(first.studentName(), "");
  EXPECT_EQ(first.issueDate().day, 2);
  const RecordView second(records[1].data());
  EXPECT_EQ(second.bookName(), "");  // a NUL ends the text
  // The byte after the NUL is kept although it does not show: the stored bytes 00 FF reach the
  // field unchanged instead of being cut at the NUL.
  EXPECT_EQ(records[1][recordLayout::kBookNameAt + 1], 0xFF);

  // Search finds a name by what the screens show of it, as in the file:
  // 49 bytes find a longer name, but not one of exactly 50 bytes, which
  // the field holds whole.
  database_->admin().run(
      "INSERT INTO lending_desk_records VALUES (3, 7, convert_to(repeat('C', 50), 'UTF8'),"
      " convert_to('x', 'UTF8'), convert_to('y', 'UTF8'), 2020, 1, 4),"
      " (4, 8, convert_to(repeat('A', 49) || 'B', 'UTF8'), convert_to('x', 'UTF8'), convert_to('y', 'UTF8'), 2020, 1, 5)");
  std::optional<RecordBytes> match;
  // The row of 60 bytes shows 49 and is found by them. The row of 49 A's and a B has exactly 50
  // bytes, shows whole and is a different name.
  ASSERT_TRUE(books_->findFirstRecordNamed(std::string(49, 'A'), match).ok());
  ASSERT_TRUE(match);
  EXPECT_EQ(*match, records[0]);
  ASSERT_TRUE(books_->findFirstRecordNamed(std::string(49, 'C'), match).ok());
  EXPECT_FALSE(match);
  // One byte less than is shown finds nothing: the search compares the whole shown name, not its
  // beginning.
  ASSERT_TRUE(books_->findFirstRecordNamed(std::string(48, 'A'), match).ok());
  EXPECT_FALSE(match);
}

// Typed text that would change the statement if it were ever put into SQL:
// it is stored and found as the bytes it is, and the tables stay whole.
TEST_F(DatabaseRegisterTest, TextThatLooksLikeSqlIsStoredAsItIs) {
  setUpRegister();
  // Each name holds something that SQL, LIKE or the bytea input format gives a meaning to: quotes,
  // backslashes, a statement end with a comment, the wildcards % and _, and "\x41", which read as
  // bytea hex would become the letter A.
  const std::vector<std::string> names = {"O'Brien's Book\n",  "back\\slash\\\n", "'); DROP TABLE lending_desk_records; --\n",
                                          "100% pure\n",        "_\n",             "\"quoted\"\n",
                                          "'\n",                "\\x41\n"};
  std::uint32_t id = 1;
  for (const std::string& name : names) add(recordOf(id++, name, name, name));
  add(recordOf(99, "Other\n"));

  const std::vector<RecordBytes> records = allRecords(*books_);
  ASSERT_EQ(records.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(RecordView(records[i].data()).bookName(), names[i]);
    EXPECT_EQ(RecordView(records[i].data()).studentName(), names[i]);
    std::optional<RecordBytes> match;
    ASSERT_TRUE(books_->findFirstRecordNamed(names[i], match).ok());
    ASSERT_TRUE(match) << names[i];
    // IDs were given out from 1 in the order of the names, so the name at index i must find ID i +
    // 1. A search that took a name as a pattern could return an earlier record.
    EXPECT_EQ(RecordView(match->data()).bookId(), i + 1);
  }
  std::optional<RecordBytes> match;
  // As a pattern "%" would match every record in the table, so an empty result shows that it is
  // compared as plain text.
  ASSERT_TRUE(books_->findFirstRecordNamed("%", match).ok());
  EXPECT_FALSE(match);

  const CredentialHeader login = loginOf("'); DROP TABLE x; --", 3);
  ASSERT_TRUE(books_->replaceLogin(login, {}).ok());
  CredentialHeader stored;
  ASSERT_TRUE(books_->readLogin(stored).ok());
  EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(login));
}

TEST_F(DatabaseRegisterTest, DeleteRemovesEveryRecordWithTheIdAndKeepsTheOrder) {
  setUpRegister();
  // ID 7 stands first, in the middle and near the end, so deleting it must close gaps in several
  // places without moving the others.
  const std::vector<std::uint32_t> ids = {7, 1, 7, 2, 4294967295u, 7, 3};
  for (std::uint32_t id : ids) add(recordOf(id, "Book " + std::to_string(id) + "\n"));

  struct Case {
    std::optional<std::uint32_t> id;
    bool anyDeleted;
    std::vector<std::uint32_t> left;
  };
  // The cases share one register and build on each other, so their order matters. The second
  // repeats the first with nothing left to delete, which is a success that deletes nothing; an
  // absent ID likewise matches no record.
  const Case cases[] = {
      {7, true, {1, 2, 4294967295u, 3}},
      {7, false, {1, 2, 4294967295u, 3}},
      {std::nullopt, false, {1, 2, 4294967295u, 3}},
      {4294967295u, true, {1, 2, 3}},
      {0, false, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
    // fails the comparison.
    bool anyDeleted = !c.anyDeleted;
    const RegisterOutcome outcome = books_->deleteRecordsWithId(c.id, anyDeleted, {});
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(anyDeleted, c.anyDeleted);
    std::vector<std::uint32_t> left;
    for (const RecordBytes& record : allRecords(*books_)) left.push_back(RecordView(record.data()).bookId());
    EXPECT_EQ(left, c.left);
  }
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_records WHERE book_id = 7"), 0);
}

// Rows of the register in blocks: a walk over any number of rows hands out
// each once, in order, and one that stops early gets no more blocks.
TEST_F(DatabaseRegisterTest, TheWalkHandsOutEveryRowOnceInBlocks) {
  setUpRegister();
  std::int64_t total = 0;
  // The list gives how many rows to add, not how many there are: after 0 and 1, adding 1022 makes
  // 1023. The totals thus fall just below, on and just above 1024 and 2048, where a walk in blocks
  // is likeliest to drop or repeat a row.
  for (const std::int64_t count : {0, 1, 1022, 1, 1024, 1}) {  // 0, 1, 1023, 1024, 2048, 2049 in all
    // Rows added by the administrator in one statement, each with its ID
    // as its position, so the walk's order shows.
    if (count > 0) {
      // With one row present and 1022 to add, the series runs from 2 to 1023. last_position is
      // moved along in the same call, so that a later Add through the register takes a position
      // after these rows.
      database_->admin().run("INSERT INTO lending_desk_records SELECT p, p, convert_to('B', 'UTF8'),"
                             " convert_to('A', 'UTF8'), convert_to('S', 'UTF8'), 2000, 1, 1"
                             " FROM generate_series(" + std::to_string(total + 1) + ", " +
                             std::to_string(total + count) + ") p;"
                             "UPDATE lending_desk_order SET last_position = " + std::to_string(total + count));
    }
    total += count;
    std::int64_t seen = 0;
    std::size_t largestBlock = 0;
    const RegisterOutcome outcome = books_->forEachRecord([&](const RecordBlock& block) {
      largestBlock = std::max(largestBlock, block.size());
      // seen counts across blocks and each row's ID is its position, so a row that is missing,
      // repeated or out of order makes this comparison fail.
      for (RecordView record : block) EXPECT_EQ(record.bookId(), static_cast<std::uint32_t>(++seen));
      return true;
    });
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(seen, total);
    EXPECT_LE(largestBlock, DatabaseRegister::kRecordsPerBlock);
  }
  // Makes sure that a third block would exist: with 1024 records to a block, 2049 rows leave one
  // over. Without it the early stop below could not be told from a walk that simply ended.
  ASSERT_GT(total, static_cast<std::int64_t>(DatabaseRegister::kRecordsPerBlock * 2));
  std::size_t blocks = 0;
  // The visitor returns true for the first block and false for the second. Stopping by choice
  // still counts as a success.
  ASSERT_TRUE(books_->forEachRecord([&](const RecordBlock&) { return ++blocks < 2; }).ok());
  EXPECT_EQ(blocks, 2u);
  add(recordOf(5, "After the walk\n"));  // nothing of the walk was left holding the tables
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_records"), total + 1);
}

TEST_F(DatabaseRegisterTest, TwoSetUpsAtOnceLeaveOneWinnerWhoseLoginStands) {
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) {
      database_->admin().run("DROP TABLE lending_desk_schema, lending_desk_login, lending_desk_order,"
                             " lending_desk_records, lending_desk_changes");
    }
    DatabaseRegister other(database_->connectionString());
    const CredentialHeader mine = loginOf("first\n", 1), theirs = loginOf("second\n", 100);
    std::atomic<int> ready = 0;
    SetUpOutcome theirOutcome{};
    std::thread desk([&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      theirOutcome = other.setUp(theirs, {});
    });
    ++ready;
    while (ready < 2) std::this_thread::yield();
    const SetUpOutcome myOutcome = books_->setUp(mine, {});
    desk.join();

    const bool iWon = myOutcome == SetUpOutcome::Created;
    EXPECT_EQ(myOutcome, iWon ? SetUpOutcome::Created : SetUpOutcome::TakenMeanwhile);
    EXPECT_EQ(theirOutcome, iWon ? SetUpOutcome::TakenMeanwhile : SetUpOutcome::Created);
    CredentialHeader stored;
    ASSERT_TRUE(books_->readLogin(stored).ok());
    EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(iWon ? mine : theirs));
    EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_login"), 1);
  }
}

// Desks adding and deleting at once: nothing is lost or kept twice, and an
// Add that returned before another began stands before it in the walk, so
// the walk's order is the order in which the Adds were committed.
TEST_F(DatabaseRegisterTest, DesksAddingAndDeletingAtOnceKeepTheOrderOfTheirCommits) {
  setUpRegister();
  constexpr std::uint32_t kDesks = 8, kRounds = 10;
  struct Add {
    std::uint32_t id;
    long begun, returned;  // on one clock that every desk ticks
  };
  std::atomic<long> clock = 0;
  // Each desk writes only to its own element, and both outer vectors have their full size before
  // the first thread starts, so the threads need no lock. The main thread reads them after the
  // joins.
  std::vector<std::vector<Add>> adds(kDesks);
  std::vector<std::string> failures(kDesks);
  std::vector<std::thread> desks;
  for (std::uint32_t desk = 0; desk < kDesks; ++desk) {
    // desk is captured by value because the loop changes it while the threads run; the rest is
    // shared by reference and outlives them.
    desks.emplace_back([&, desk] {
      DatabaseRegister books(database_->connectionString());
      for (std::uint32_t round = 0; round < kRounds; ++round) {
        // IDs are unique over all desks and rounds: desk 3 in round 4 keeps 304 and deletes 10304.
        // The deleted records take positions between the kept ones and so disturb the order under
        // test.
        const std::uint32_t kept = desk * 100 + round, deleted = 10000 + kept;
        const long begun = clock++;
        RegisterOutcome outcome = books.appendRecord(recordOf(kept, "Kept\n"), {});
        // The tick is taken after appendRecord has returned, so begun and returned enclose the
        // whole call. The entry is added even on failure, but then the test ends before it is
        // used.
        adds[desk].push_back({kept, begun, clock++});
        if (outcome.ok()) outcome = books.appendRecord(recordOf(deleted, "Deleted\n"), {});
        bool anyDeleted = false;
        if (outcome.ok()) outcome = books.deleteRecordsWithId(deleted, anyDeleted, {});
        if (!outcome.ok() || !anyDeleted) {
          // A failure is kept as text and checked after the joins, because a fatal assertion in a
          // thread leaves only that thread's function and not the test.
          failures[desk] = outcome.reason.empty() ? "nothing deleted" : outcome.reason;
          return;
        }
      }
    });
  }
  for (std::thread& desk : desks) desk.join();
  for (const std::string& failure : failures) ASSERT_EQ(failure, "");

  std::vector<std::uint32_t> walk;
  for (const RecordBytes& record : allRecords(*books_)) walk.push_back(RecordView(record.data()).bookId());
  ASSERT_EQ(walk.size(), kDesks * kRounds);
  std::vector<Add> all;
  for (const auto& desk : adds) all.insert(all.end(), desk.begin(), desk.end());
  std::map<std::uint32_t, std::size_t> placeOf;
  for (std::size_t place = 0; place < walk.size(); ++place) placeOf[walk[place]] = place;
  // A record that stood twice would fall onto one key and make the map smaller than the walk.
  ASSERT_EQ(placeOf.size(), walk.size()) << "a record stands twice";
  // Checked before the lookups below, since operator[] on a missing ID would insert it with place
  // 0 and hide the loss.
  for (const Add& add : all) ASSERT_TRUE(placeOf.contains(add.id)) << add.id << " was lost";
  for (const Add& earlier : all) {
    for (const Add& later : all) {
      // Only Adds that did not overlap are compared. If one returned at tick 5 and another began
      // at tick 9, the first must come earlier; two that ran at the same time may stand either way
      // round.
      if (earlier.returned < later.begun) {
        EXPECT_LT(placeOf[earlier.id], placeOf[later.id]) << earlier.id << " returned before " << later.id << " began";
      }
    }
  }
}

TEST_F(DatabaseRegisterTest, ARoleWithoutWriteRightsChangesNothing) {
  setUpRegister();
  add(recordOf(1, "Kept\n"));
  Admin admin = database_->admin();
  const std::string reader = database_->name() + "_reader";
  admin.run("DROP ROLE IF EXISTS " + reader);
  admin.run("CREATE ROLE " + reader + " LOGIN");
  admin.run("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + reader);
  DatabaseRegister readOnly(database_->connectionString(reader));
  const std::vector<RecordBytes> before = allRecords(*books_);

  EXPECT_TRUE(readOnly.opens(BookRegister::Purpose::Reading).ok());
  // Each change is refused where it is tried, before its prompts, naming
  // the first right that the role lacks.
  const std::pair<BookRegister::Purpose, const char*> refusals[] = {
      {BookRegister::Purpose::Adding, "before adding a record: this role has no INSERT right on lending_desk_records"},
      {BookRegister::Purpose::Deleting, "before deleting records: this role has no DELETE right on lending_desk_records"},
      {BookRegister::Purpose::ReplacingLogin,
       "before replacing the login: this role has no UPDATE right on lending_desk_login"},
  };
  for (const auto& [purpose, reason] : refusals) {
    const RegisterOutcome opened = readOnly.opens(purpose);
    EXPECT_EQ(opened.kind, Kind::NotOpened);
    EXPECT_EQ(opened.reason, reason);
  }
  const RegisterOutcome added = readOnly.appendRecord(recordOf(2, "Refused\n"), {});
  EXPECT_EQ(added.kind, Kind::WriteFailed);
  EXPECT_NE(added.reason.find("42501"), std::string::npos) << added.reason;
  bool anyDeleted = true;
  EXPECT_EQ(readOnly.deleteRecordsWithId(1, anyDeleted, {}).kind, Kind::WriteFailed);
  EXPECT_FALSE(anyDeleted);
  EXPECT_EQ(readOnly.replaceLogin(loginOf("taken\n", 9), {}).kind, Kind::WriteFailed);

  EXPECT_EQ(allRecords(readOnly), before);
  CredentialHeader stored;
  ASSERT_TRUE(readOnly.readLogin(stored).ok());
  EXPECT_EQ(encodeCredentialHeader(stored), encodeCredentialHeader(loginOf("librarian\n", 1)));
  EXPECT_EQ(admin.count("SELECT last_position FROM lending_desk_order"), 1);
  admin.run("DROP OWNED BY " + reader);
  admin.run("DROP ROLE " + reader);
}

// A desk's session bounds a statement (30 s) and a wait on another
// session's lock (20 s), where nothing set a bound before: a database's
// own setting, 0 (no limit) among them, and the connection string's
// options keep theirs. An import keeps the server's.
TEST_F(DatabaseRegisterTest, TheDesksSessionBoundsItsWaitsWhereNothingElseDid) {
  const auto millisecondsOf = [](odbc::Statement& statement, const char* setting) -> std::int64_t {
    odbc::Outcome outcome = statement.setText(std::string("SELECT (extract(epoch FROM current_setting('") + setting +
                                              "')::interval) * 1000)::bigint");
    if (outcome.ok()) outcome = statement.defineColumns(1, {odbc::Column::integer()});
    if (outcome.ok()) outcome = statement.execute();
    std::size_t rows = 0;
    if (outcome.ok()) outcome = statement.fetchBlock(rows);
    EXPECT_TRUE(outcome.ok() && rows == 1) << setting << ": " << outcome.message;
    const std::int64_t value = outcome.ok() && rows == 1 ? statement.integerAt(0, 0) : -1;
    (void)statement.closeResult();
    return value;
  };
  struct Case {
    const char* label;
    std::string databaseSetting;  // ALTER DATABASE ... SET, before the desk connects
    std::string added;            // to the connection string
    SessionWaits waits;
    std::int64_t statementTimeout;
    std::int64_t lockTimeout;
  };
  const Case cases[] = {
      // The lock wait's short bound, after which the desk says that it waits
      // and waits longer (DeskAndServer.AnAdministratorsLockIsSaidAfterASecondAndWaitedFor).
      {"Unset", "", "", SessionWaits::Bounded, 30000, 1000},
      {"DatabaseSaysNoLimit", "lock_timeout = 0", "", SessionWaits::Bounded, 30000, 0},
      {"DatabaseSaysAMinute", "statement_timeout = '1min'", "", SessionWaits::Bounded, 60000, 1000},
      {"StringSaysFiveSeconds", "", ";pqopt={options='-c statement_timeout=5s'}", SessionWaits::Bounded, 5000, 1000},
      {"Import", "", "", SessionWaits::AsTheServerSays, 0, 0},
  };
  Admin admin = database_->admin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    admin.run("ALTER DATABASE " + database_->name() + " RESET ALL");
    if (!c.databaseSetting.empty()) admin.run("ALTER DATABASE " + database_->name() + " SET " + c.databaseSetting);
    DatabaseSession session;
    const odbc::Outcome connected = session.connect(database_->connectionString() + c.added, c.waits);
    ASSERT_TRUE(connected.ok()) << connected.message;
    odbc::Statement statement;
    ASSERT_TRUE(odbc::Statement::make(session.connection(), statement).ok());
    EXPECT_EQ(millisecondsOf(statement, "statement_timeout"), c.statementTimeout);
    EXPECT_EQ(millisecondsOf(statement, "lock_timeout"), c.lockTimeout);
  }
}

TEST(DatabaseConnection, APasswordIsMaskedWhereverTheFailureIsReported) {
  struct Case {
    std::string connectionString;
    std::string masked;
  };
  // The braced value contains a semicolon and a doubled closing brace, which stands for one brace,
  // so the password ends only at the single brace after c. The keyword counts in any case and with
  // blanks around it, and a string without a password comes back unchanged.
  const Case cases[] = {
      {"DSN=library;PWD=hunter2", "DSN=library;PWD=***"},
      {"Driver={PostgreSQL Unicode};Uid=desk;pwd={a;b}}c};Database=x", "Driver={PostgreSQL Unicode};Uid=desk;pwd=***;Database=x"},
      {"Server=h; Password =s3cret;", "Server=h; Password =***;"},
      {"DSN=library", "DSN=library"},
  };
  for (const Case& c : cases) EXPECT_EQ(odbc::maskPasswords(c.connectionString), c.masked);

  // A connection that fails: to a server folder where none runs.
  DatabaseRegister books("Driver={PostgreSQL Unicode};Server=/nonexistent-folder;Port=5432;Database=x;Uid=u;"
                         "Pwd={hunter2;}}x}");
  const RegisterOutcome outcome = books.opens(BookRegister::Purpose::Reading);
  EXPECT_EQ(outcome.kind, Kind::NotOpened);
  EXPECT_EQ(outcome.reason.find("hunter2"), std::string::npos) << outcome.reason;
  // The reason still carries the rest of the connection string, so the mask must appear in it; the
  // check above alone would also pass if the string were left out.
  EXPECT_NE(outcome.reason.find("Pwd=***"), std::string::npos) << outcome.reason;
  EXPECT_TRUE(books.exists()) << "a register that cannot be reached may still be there";
  // Nothing could be reached, so set-up must report that nothing was written and not that another
  // desk was first.
  EXPECT_EQ(books.setUp(loginOf("a\n", 1), {}), SetUpOutcome::NothingWritten);
}

// A server of the test's own, which it stops and starts.
class StoppedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (serverFolderPrefix().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
    // A socket's path is short: the folder is named by a number of the test's name.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The number has at most six digits, whereas a test's name could push the path past the
    // roughly 100 bytes that a Unix socket address allows.
    folder_ = serverFolderPrefix() + "-" + std::to_string(std::hash<std::string>{}(test) % 1000000);
    runServerScript("make " + folder_);
    database_.emplace(folder_);
    books_.emplace(database_->connectionString());
    ASSERT_EQ(books_->setUp(loginOf("librarian\n", 1), {}), SetUpOutcome::Created);
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped. folder_ is still empty then, and there is no server
    // to remove.
    if (!folder_.empty()) runServerScript("remove " + folder_);
  }

  // The tests call this while a walk is under way and while an Add waits for a lock, so the stop
  // must cut connections instead of waiting for them to end.
  void stopAtOnce() { runServerScript("stop " + folder_ + " immediate"); }
  void startAgain() { runServerScript("start " + folder_); }

  std::string folder_;
  std::optional<FreshDatabase> database_;
  std::optional<DatabaseRegister> books_;
};

TEST_F(StoppedServer, EveryOperationSaysNotOpenedAndTheNextOneAfterARestartWorks) {
  ASSERT_TRUE(books_->appendRecord(recordOf(1, "Before\n"), {}).ok());
  stopAtOnce();

  EXPECT_TRUE(books_->exists());
  CredentialHeader login;
  const RegisterOutcome read = books_->readLogin(login);
  EXPECT_EQ(read.kind, Kind::NotOpened);
  EXPECT_NE(read.reason.find(folder_), std::string::npos) << "the reason names the server: " << read.reason;
  EXPECT_EQ(books_->opens(BookRegister::Purpose::Adding).kind, Kind::NotOpened);
  EXPECT_EQ(books_->appendRecord(recordOf(2, "During\n"), {}).kind, Kind::NotOpened);
  EXPECT_EQ(books_->forEachRecord([](const RecordBlock&) { return true; }).kind, Kind::NotOpened);
  std::optional<RecordBytes> match;
  EXPECT_EQ(books_->findFirstRecordNamed("Before\n", match).kind, Kind::NotOpened);
  EXPECT_FALSE(match);
  bool anyDeleted = true;
  EXPECT_EQ(books_->deleteRecordsWithId(1, anyDeleted, {}).kind, Kind::NotOpened);
  EXPECT_FALSE(anyDeleted);
  EXPECT_EQ(books_->replaceLogin(loginOf("new\n", 5), {}).kind, Kind::NotOpened);

  startAgain();
  ASSERT_TRUE(books_->appendRecord(recordOf(3, "After\n"), {}).ok());
  std::vector<std::uint32_t> ids;
  for (const RecordBytes& record : allRecords(*books_)) ids.push_back(RecordView(record.data()).bookId());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 3}));
  ASSERT_TRUE(books_->readLogin(login).ok());
  EXPECT_EQ(encodeCredentialHeader(login), encodeCredentialHeader(loginOf("librarian\n", 1)));
}

// The kept connection lost while the operator typed: the walk meets it at
// its first round trip, before any record is handed out, and walks on a
// new connection, handing each record out once.
TEST_F(StoppedServer, AWalkAfterARestartReadsEveryRecordOnceOnANewConnection) {
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(books_->appendRecord(recordOf(id, "Book\n"), {}).ok());
  stopAtOnce();
  startAgain();
  std::vector<std::uint32_t> ids;
  const RegisterOutcome outcome = books_->forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) ids.push_back(record.bookId());
    return true;
  });
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(StoppedServer, AWalkCutShortByTheServerStoppingIsAFailedRead) {
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_TRUE(books_->appendRecord(recordOf(id, "Book\n"), {}).ok());
  // More than one FETCH holds.
  const std::size_t records = DatabaseRegister::kRowsPerFetch + 1000;
  database_->admin().run("INSERT INTO lending_desk_records SELECT p, p, convert_to('B', 'UTF8'),"
                         " convert_to('A', 'UTF8'), convert_to('S', 'UTF8'), 2000, 1, 1"
                         " FROM generate_series(4, " + std::to_string(records) + ") p;"
                         " UPDATE lending_desk_order SET last_position = " + std::to_string(records));
  std::size_t seen = 0;
  const RegisterOutcome outcome = books_->forEachRecord([&](const RecordBlock& block) {
    if (seen == 0) stopAtOnce();  // after the first block, before the next FETCH is asked for
    seen += block.size();
    return true;
  });
  EXPECT_EQ(outcome.kind, Kind::ReadFailed) << outcome.reason;
  EXPECT_EQ(seen, DatabaseRegister::kRowsPerFetch);

  startAgain();
  EXPECT_EQ(allRecords(*books_).size(), records);
}

// An Add whose connection drops while it waits for another desk's
// transaction: reported failed, and nothing of it is left.
// An Add waiting for another desk's transaction (which holds the order
// row), on its own thread; returns once the server shows it waiting.
class AddWaitingForTheOrderRow {
 public:
  AddWaitingForTheOrderRow(DatabaseRegister& books, FreshDatabase& database) {
    EXPECT_TRUE(odbc::Environment::make(environment_).ok());
    EXPECT_TRUE(odbc::Connection::open(environment_, database.connectionString(), holder_).ok());
    EXPECT_TRUE(holder_.setAutoCommit(false).ok());
    EXPECT_TRUE(odbc::Statement::make(holder_, hold_).ok());
    EXPECT_TRUE(hold_.setText("UPDATE lending_desk_order SET last_position = last_position").ok());
    EXPECT_TRUE(hold_.execute().ok());
    desk_ = std::thread([this, &books] { added_ = books.appendRecord(recordOf(2, "Cut off\n"), {}); });
    Admin admin = database.admin();
    while (admin.count("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'") != 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  RegisterOutcome added() {
    desk_.join();
    return added_;
  }

 private:
  odbc::Environment environment_;
  odbc::Connection holder_;
  odbc::Statement hold_;
  std::thread desk_;
  RegisterOutcome added_;
};

// The server stops while the Add waits: it was never committed. With the
// server still down a minute later, a failed write, and nothing added.
TEST_F(StoppedServer, AnAddCutOffBeforeItsCommitIsAFailedWriteAndLeavesNothing) {
  ASSERT_TRUE(books_->appendRecord(recordOf(1, "Before\n"), {}).ok());
  AddWaitingForTheOrderRow add(*books_, *database_);
  stopAtOnce();
  const RegisterOutcome added = add.added();
  EXPECT_EQ(added.kind, Kind::WriteFailed) << added.reason;

  startAgain();
  std::vector<std::uint32_t> ids;
  for (const RecordBytes& record : allRecords(*books_)) ids.push_back(RecordView(record.data()).bookId());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1}));
  ASSERT_TRUE(books_->appendRecord(recordOf(3, "After\n"), {}).ok());
  EXPECT_EQ(allRecords(*books_).size(), 2u);
}

// The same, with the server restarted while the desk tries to learn what
// became of its Add: it finds the Add's key missing, sends it again, and
// the Add is made once.
TEST_F(StoppedServer, AnAddCutOffBeforeItsCommitIsMadeOnceWhenTheServerIsBackWithinAMinute) {
  ASSERT_TRUE(books_->appendRecord(recordOf(1, "Before\n"), {}).ok());
  AddWaitingForTheOrderRow add(*books_, *database_);
  stopAtOnce();
  startAgain();
  const RegisterOutcome added = add.added();
  EXPECT_TRUE(added.ok()) << added.reason;
  std::vector<std::uint32_t> ids;
  for (const RecordBytes& record : allRecords(*books_)) ids.push_back(RecordView(record.data()).bookId());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(database_->admin().count("SELECT count(*) FROM lending_desk_changes"), 2);
}

}  // namespace
}  // namespace desk::testing
