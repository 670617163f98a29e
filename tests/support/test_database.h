// The register of a test folder kept in a database instead of the data
// file: the run of the end-to-end tests against the database store.
//
// When the environment names a PostgreSQL server's folder
//   LENDING_DESK_TEST_DATABASE_SERVER   the folder of postgres_server.sh's server
// every TestFolder makes a fresh database of its own on that server, gives
// its working folder a lending-desk.ini naming it, and drops it again when
// the folder goes. The data file's name then stands for that register: a
// fixture written under it is set up in the database (its login, then each
// record, in order, through the store's own interface), and what is read
// under it is the register read back and encoded as the data file would
// hold it (the login's 50 bytes, then each record's 468). So a test
// compares the same bytes whichever store the program keeps.
//
//   std::optional<std::string> server = testDatabaseServer();
//   if (server) {
//     TestDatabase database(*server);            // created, or the test fails
//     folder.writeFile(kDeskSettingsName, database.settingsFileText());
//     database.load(header + records);           // a fixture the tables can hold
//     std::optional<std::string> file = database.asDataFile();
//   }                                            // dropped
//
// A fixture the tables cannot hold (a short header, a record cut short,
// bytes after a name's NUL or in the reserved field) fails the test: such a
// test is about the data file, and is left out of the database run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desk::testing {

inline constexpr char kDeskSettingsName[] = "lending-desk.ini";

// The server's folder when the tests run against the database store.
std::optional<std::string> testDatabaseServer();

class TestDatabase {
 public:
  explicit TestDatabase(std::string serverFolder);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The connection string of this database, as the desk is given it.
  const std::string& connectionString() const { return connectionString_; }
  // lending-desk.ini's text that names it.
  std::string settingsFileText() const;

  // Sets up the register from a data file's bytes.
  void load(std::string_view dataFile) const;
  // Whether the register exists (set up, and not since removed).
  bool holdsRegister() const;
  // The register as the data file would hold it; nullopt when there is none.
  std::optional<std::string> asDataFile() const;

 private:
  std::string serverFolder_;
  std::string name_;
  std::string connectionString_;
};

}  // namespace desk::testing
