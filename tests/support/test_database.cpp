#include "test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unistd.h>

#include "database/database_register.h"
#include "database/odbc.h"

namespace desk::testing {
namespace {

// The fields of one encoded record, every byte of each field kept, as
// appendRecord takes them.
BookRecord recordFrom(const unsigned char* bytes) {
  using namespace recordLayout;
  const RecordView view(bytes);
  BookRecord record;
  record.bookId = view.bookId();
  std::memcpy(record.bookName.data(), bytes + kBookNameAt, kNameSize);
  std::memcpy(record.authorName.data(), bytes + kAuthorNameAt, kNameSize);
  std::memcpy(record.studentName.data(), bytes + kStudentNameAt, kNameSize);
  std::memcpy(record.reserved.data(), bytes + kReservedAt, kReservedSize);
  record.issueDate = view.issueDate();
  return record;
}

std::string connectionStringFor(const std::string& serverFolder, const std::string& database) {
  return "Driver={PostgreSQL Unicode};Server=" + serverFolder + ";Port=5432;Database=" + database + ";Uid=postgres";
}

// A statement of the server's administrator (CREATE and DROP DATABASE,
// which run outside any transaction: the connection is in auto-commit).
void runAsAdministrator(const std::string& serverFolder, const std::string& sql) {
  odbc::Environment environment;
  odbc::Connection connection;
  odbc::Statement statement;
  odbc::Outcome outcome = odbc::Environment::make(environment);
  if (outcome.ok()) outcome = odbc::Connection::open(environment, connectionStringFor(serverFolder, "postgres"), connection);
  if (outcome.ok()) outcome = odbc::Statement::make(connection, statement);
  if (outcome.ok()) outcome = statement.setText(sql);
  if (outcome.ok()) outcome = statement.execute();
  ASSERT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
}

}  // namespace

std::optional<std::string> testDatabaseServer() {
  const char* folder = std::getenv("LENDING_DESK_TEST_DATABASE_SERVER");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

TestDatabase::TestDatabase(std::string serverFolder) : serverFolder_(std::move(serverFolder)) {
  // Unique among the tests running at once (one process each, or several
  // folders in one); one that a killed run left under the name goes first.
  static std::atomic<unsigned> made{0};
  name_ = "e2e_" + std::to_string(::getpid()) + "_" + std::to_string(made++);
  connectionString_ = connectionStringFor(serverFolder_, name_);
  runAsAdministrator(serverFolder_, "DROP DATABASE IF EXISTS " + name_);
  runAsAdministrator(serverFolder_, "CREATE DATABASE " + name_);
}

TestDatabase::~TestDatabase() {
  // FORCE: a program that a failed test left running may still be connected.
  runAsAdministrator(serverFolder_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

std::string TestDatabase::settingsFileText() const { return "database = " + connectionString_ + "\n"; }

void TestDatabase::load(std::string_view dataFile) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(dataFile.data());
  ASSERT_TRUE(dataFile.size() >= HEADER_SIZE && (dataFile.size() - HEADER_SIZE) % RECORD_SIZE == 0)
      << "a database holds a whole login and whole records only; this fixture of " << dataFile.size()
      << " bytes is for the data file's tests alone";
  DatabaseRegister books(connectionString_);
  const CredentialHeader login = decodeCredentialHeader(std::span<const unsigned char, HEADER_SIZE>(bytes, HEADER_SIZE));
  ASSERT_EQ(books.setUp(login, {}), SetUpOutcome::Created) << "setting up the fixture's register";
  for (std::size_t at = HEADER_SIZE; at < dataFile.size(); at += RECORD_SIZE) {
    const RegisterOutcome added = books.appendRecord(recordFrom(bytes + at), {});
    ASSERT_TRUE(added.ok()) << "adding the fixture's record at byte " << at << ": " << added.reason;
  }
  // Bytes the tables do not keep (after a name's NUL, in the reserved
  // field) would make the test compare a register it never set up.
  ASSERT_EQ(asDataFile(), std::string(dataFile))
      << "the database cannot hold this fixture as it is; it is for the data file's tests alone";
}

bool TestDatabase::holdsRegister() const { return DatabaseRegister(connectionString_).exists(); }

std::optional<std::string> TestDatabase::asDataFile() const {
  DatabaseRegister books(connectionString_);
  if (!books.exists()) return std::nullopt;
  CredentialHeader login;
  std::size_t loginBytes = 0;
  const RegisterOutcome readLogin = books.readLogin(login, loginBytes);
  EXPECT_TRUE(readLogin.ok()) << "reading the register's login back: " << readLogin.reason;
  const HeaderBytes header = encodeCredentialHeader(login);
  std::string file(reinterpret_cast<const char*>(header.data()), header.size());
  const RegisterOutcome walked = books.forEachRecord([&](const RecordBlock& block) {
    const std::span<const unsigned char> records = block.bytes();
    file.append(reinterpret_cast<const char*>(records.data()), records.size());
    return true;
  });
  EXPECT_TRUE(walked.ok()) << "reading the register's records back: " << walked.reason;
  return file;
}

}  // namespace desk::testing
