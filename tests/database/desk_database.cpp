/*
 * Builds throwaway PostgreSQL servers and databases for tests and reads their contents back.
 * Servers are driven through a shell script; administrator's SQL goes through a chain of ODBC
 * steps on a connection opened for that one statement, while the register's records and login are
 * read through DatabaseRegister. Server and database names derive from the running test and the
 * program under test, so these objects must be made inside a test. Failures are recorded as test
 * failures rather than thrown, and the code that called carries on.
 */
#include "desk_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "database/database_register.h"
#include "database/odbc.h"
#include "fixtures.h"

namespace desk::testing {
namespace {

// ASSERT_EQ needs a function returning void, so the check sits here and serves the constructor and
// destructor too. A failure leaves only this helper, not its caller.
void runServerScript(const std::string& arguments) {
  const std::string command = std::string(POSTGRES_SERVER_SCRIPT) + " " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The server is given as a folder, which the driver takes as the place of a Unix socket. Servers
// in different folders can therefore share port 5432.
std::string connectionStringFor(const std::string& folder, const std::string& database, const std::string& user) {
  return "Driver={PostgreSQL Unicode};Server=" + folder + ";Port=5432;Database=" + database + ";Uid=" + user;
}

std::string currentTestName() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "_" + test->name();
}

// A number for the test and the program it runs: the run against the
// Windows build runs the same tests on the same server at the same time,
// so its servers and databases must not take the POSIX run's names.
std::size_t runNumber() { return std::hash<std::string>{}(currentTestName() + "\n" + programPath()); }

// One statement on its own connection, its first column's integers defined
// when `integer` is set.
odbc::Outcome runStatement(const std::string& connectionString, const std::string& sql, std::int64_t* integer) {
  // Locals are destroyed in reverse order: the statement goes before its connection, and the
  // connection before its environment. Each step runs only if the one before succeeded, so the
  // outcome returned is that of the first failure.
  odbc::Environment environment;
  odbc::Connection connection;
  odbc::Statement statement;
  odbc::Outcome outcome = odbc::Environment::make(environment);
  if (outcome.ok()) outcome = odbc::Connection::open(environment, connectionString, connection);
  if (outcome.ok()) outcome = odbc::Statement::make(connection, statement);
  if (outcome.ok()) outcome = statement.setText(sql);
  if (outcome.ok() && integer) outcome = statement.defineColumns(1, {odbc::Column::integer()});
  if (outcome.ok()) outcome = statement.execute();
  if (outcome.ok() && integer) {
    std::size_t rows = 0;
    outcome = statement.fetchBlock(rows);
    EXPECT_EQ(rows, 1u) << sql;
    *integer = outcome.ok() && rows == 1 ? statement.integerAt(0, 0) : -1;
  }
  return outcome;
}

}  // namespace

// An unset variable and an empty one give the same result.
std::string sharedServerFolder() {
  const char* folder = std::getenv("LENDING_DESK_POSTGRES_FOLDER");
  return folder == nullptr ? std::string() : folder;
}

OwnServer::OwnServer() {
  // A socket's path is short: the folder is named by a number of the test's name.
  folder_ = sharedServerFolder() + "-" + std::to_string(runNumber() % 1000000);
  runServerScript("make " + folder_);
}

OwnServer::~OwnServer() { runServerScript("remove " + folder_); }

void OwnServer::stopAtOnce() { runServerScript("stop " + folder_ + " immediate"); }
// Starts on the folder that stopAtOnce() left in place, so what was committed before the stop is
// still there.
void OwnServer::startAgain() { runServerScript("start " + folder_); }
void OwnServer::listenOn(const std::string& address) { runServerScript("listen " + folder_ + " " + address); }

DeskDatabase::DeskDatabase(std::string serverFolder, bool setUp) : serverFolder_(std::move(serverFolder)) {
  name_ = "d_" + currentTestName();
  // Parameterized tests have slashes in their names, which an unquoted SQL name cannot hold.
  std::replace_if(name_.begin(), name_.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                  '_');
  // PostgreSQL folds unquoted names to lower case, but the connection string must match the stored
  // name exactly.
  std::transform(name_.begin(), name_.end(), name_.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  // At most 50 + 1 + 6 = 57 characters, within PostgreSQL's limit of 63 even with a short suffix
  // such as a role's "_r". The number is hashed from the full test name, so it tells apart names
  // that are equal once cut.
  name_ = name_.substr(0, 50) + "_" + std::to_string(runNumber() % 1000000);
  const std::string server = connectionStringFor(serverFolder_, "postgres", "postgres");
  // Two separate calls, because PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a
  // transaction, which several statements sent together would form. The drop clears what an
  // earlier run left; a second object in the same test on the same server likewise replaces the
  // first one's database.
  for (const std::string& sql : {"DROP DATABASE IF EXISTS " + name_, "CREATE DATABASE " + name_}) {
    const odbc::Outcome outcome = runStatement(server, sql, nullptr);
    EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
  }
  if (!setUp) return;
  const std::string header = clearTextHeader();
  HeaderBytes bytes;
  std::copy(header.begin(), header.end(), bytes.begin());
  DatabaseRegister books(connectionString());
  EXPECT_EQ(books.setUp(decodeCredentialHeader(bytes), {}), SetUpOutcome::Created);
}

std::string DeskDatabase::connectionString(const std::string& user) const {
  return connectionStringFor(serverFolder_, name_, user);
}

void DeskDatabase::configure(const TestFolder& folder, const std::string& user) const {
  // The file may be readable by others because the connection string carries no password; the desk
  // refuses such a file when it has one.
  folder.writeFile("lending-desk.ini", "database = " + connectionString(user) + "\n", 0644);
}

void DeskDatabase::run(const std::string& sql) const {
  const odbc::Outcome outcome = runStatement(connectionString(), sql, nullptr);
  EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
}

std::int64_t DeskDatabase::count(const std::string& sql) const {
  // Stays -1 if the statement fails before its fetch, so a failed query is not mistaken for a
  // count of 0.
  std::int64_t value = -1;
  const odbc::Outcome outcome = runStatement(connectionString(), sql, &value);
  EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
  return value;
}

std::vector<std::string> DeskDatabase::records() const {
  DatabaseRegister books(connectionString());
  std::vector<std::string> records;
  const RegisterOutcome outcome = books.forEachRecord([&](const RecordBlock& block) {
    for (RecordView record : block) records.emplace_back(record.bytes().begin(), record.bytes().end());
    return true;
  });
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  return records;
}

std::string DeskDatabase::login() const {
  DatabaseRegister books(connectionString());
  CredentialHeader login;
  const RegisterOutcome outcome = books.readLogin(login);
  EXPECT_TRUE(outcome.ok()) << outcome.reason;
  // Encoded again from the decoded login, so that tests can compare it byte for byte with
  // clearTextHeader().
  const HeaderBytes bytes = encodeCredentialHeader(login);
  return std::string(bytes.begin(), bytes.end());
}

void DeskDatabase::addNumberedRecords(std::uint64_t count) const {
  const std::string first = "(SELECT last_position FROM lending_desk_order)";
  const std::string last = first + " + " + std::to_string(count);
  // The INSERT must come before the UPDATE, since it reads the old last_position. With
  // last_position 5 and a count of 3, p runs from 6 to 8, n from 1 to 3, and last_position ends at
  // 8. A second call numbers its IDs from 1 again.
  run("INSERT INTO lending_desk_records SELECT p, n, convert_to('Book ' || n || E'\\n', 'UTF8'),"
      " convert_to('Author ' || n || E'\\n', 'UTF8'), convert_to(E'Student\\n', 'UTF8'), 2000, 1, 1"
      " FROM (SELECT p, p - " + first + " AS n FROM generate_series(" + first + " + 1, " + last + ") p) numbered;"
      " UPDATE lending_desk_order SET last_position = last_position + " + std::to_string(count));
}

}  // namespace desk::testing
