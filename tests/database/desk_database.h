// A register in a PostgreSQL database for runs of the real lending-desk: a
// fresh database on a server of the tests (postgres_server.sh), the desk's
// folder pointed at it by a lending-desk.ini, and what the tables hold,
// read back as the data file would hold it.
//
//   DeskDatabase database(sharedServerFolder());    // tables and the fixture login
//   TestFolder folder;
//   database.configure(folder);                     // lending-desk.ini naming it
//   RunResult run = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");
//   EXPECT_EQ(database.records(), (std::vector<std::string>{...}));
//
// The fixture login is the data file fixture's (admin, secret as clear
// text), so a login costs no password digest. The administrator's
// statements go through the same ODBC driver as the desk's, as the
// superuser postgres; a failed statement fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_runner.h"

namespace desk::testing {

// The folder of the server that CTest started for the database tests
// (LENDING_DESK_POSTGRES_FOLDER), or empty when the tests run without it.
std::string sharedServerFolder();

// A server of a test's own, which it may stop and start: made (initdb,
// started) in a folder named after the shared one and the test, removed
// when the object goes.
class OwnServer {
 public:
  OwnServer();
  ~OwnServer();
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  const std::string& folder() const { return folder_; }
  // pg_ctl stop -m immediate: the server ends at once, its clients cut off.
  void stopAtOnce();
  void startAgain();
  // Restarted to take TCP connections on `address` too, without TLS.
  void listenOn(const std::string& address);

 private:
  std::string folder_;
};

class DeskDatabase {
 public:
  // A fresh database, named after the current test, on the server in
  // `serverFolder`; with the tables and the fixture login unless `setUp` is false.
  explicit DeskDatabase(std::string serverFolder, bool setUp = true);

  std::string connectionString(const std::string& user = "postgres") const;
  const std::string& name() const { return name_; }

  // Writes the folder's lending-desk.ini, naming this database as `user`.
  void configure(const TestFolder& folder, const std::string& user = "postgres") const;

  // Runs statements as the administrator; `count` returns the one integer
  // that a query gives.
  void run(const std::string& sql) const;
  std::int64_t count(const std::string& sql) const;

  // Every record, in the register's order, as the data file's 468 bytes;
  // and the login as the data file's 50-byte header.
  std::vector<std::string> records() const;
  std::string login() const;

  // `count` records added through the tables, after those there: record n
  // (from 1) has ID n and the book name "Book n", author "Author n",
  // student "Student", issued on 1/1/2000, each name stored with its line
  // break, as a typed line is.
  void addNumberedRecords(std::uint64_t count) const;

 private:
  std::string serverFolder_;
  std::string name_;
};

}  // namespace desk::testing
