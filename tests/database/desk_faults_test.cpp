// A desk on a database when things go wrong: the server stopped while the
// operator types, or in the middle of a View; a server that cannot be
// reached; a lending-desk.ini that is refused; a role that may only read;
// names that look like SQL. Each shows the screens' own words, loses
// nothing, and shows no success that the server did not commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "background_program.h"
#include "database/odbc.h"
#include "desk_database.h"
#include "own_network.h"
#include "view_in_a_pipe.h"
#include "fixtures.h"
#include "launcher.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

const std::string kOldRecord = typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001);
const std::string kReadFailed = "Facing issue while reading file\n";

std::string afterMenu(const std::string& shown) { return startupToLogin() + mainMenu() + shown; }

class DeskOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

struct StopCase {
  const char* label;
  std::string typed;     // after the login, up to the prompt
  std::string prompt;    // all the screen shows once the desk stands at it
  std::string answer;    // typed once the server is gone
  std::string failure;   // what the desk shows then
};

class ServerStoppedAtAPrompt : public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

// The desk stands at a prompt of the operation; the server stops at once;
// the answer is typed. The desk holds only an idle connection while the
// operator types, and no transaction: the operation finds that connection
// lost and connects again, which the stopped server refuses: the register
// does not open, in the screen's words "File is not opened", status 1, and
// the register is as it was. Once the server is back the same desk folder
// works again, the same operation included.
TEST_P(ServerStoppedAtAPrompt, TheAnswerIsReportedFailedAndTheRegisterStaysAsItWas) {
  const StopCase& c = GetParam();
  OwnServer server;
  DeskDatabase database(server.folder());
  TestFolder folder;
  database.configure(folder);
  ASSERT_EQ(runProgram(folder, std::string(kLoginInput) + "1\n1\nOld Book\nOld Author\nStudent\n1/1/2001\n0\n").exitStatus, 1);
  const std::string login = database.login();

  BackgroundProgram desk(folder);
  desk.type(std::string(kLoginInput) + c.typed);
  ASSERT_TRUE(desk.waitForOutput(afterMenu(c.prompt)));
  server.stopAtOnce();
  desk.type(c.answer);
  const RunResult run = desk.wait();
  EXPECT_EQ(run.output, afterMenu(c.prompt) + c.failure);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.errorOutput, "") << "the server's reason goes to the standard error";

  server.startAgain();
  EXPECT_EQ(database.records(), std::vector<std::string>{kOldRecord});
  EXPECT_EQ(database.login(), login);
  const RunResult again = runProgram(folder, std::string(kLoginInput) + c.typed + c.answer + "\n0\n");
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.output.find("Facing issue"), std::string::npos) << again.output;
  EXPECT_EQ(again.errorOutput, "");
}

INSTANTIATE_TEST_SUITE_P(
    DatabaseFaults, ServerStoppedAtAPrompt,
    ::testing::Values(
        StopCase{"AddsDate", "1\n9\nNew Book\nNew Author\nStudent\n",
                 addScreen() + bookIdPrompt() + bookNamePrompt() + authorNamePrompt() + studentNamePrompt() +
                     datePrompt(),
                 "2/2/2002\n", fileNotOpened()},
        StopCase{"DeletesId", "4\n", deleteScreen(), "1\n", fileNotOpened()},
        StopCase{"UpdatesPassword", "5\nnewdesk\n", updateScreen(), "newpass\n", fileNotOpened()},
        StopCase{"SearchesName", "2\n", searchScreen(), "Old Book\n", "\n\t\t\t" + fileNotOpened()}),
    [](const auto& info) { return std::string(info.param.label); });

// The server stops while a View of 10^5 records is under way: the desk's
// screen stays unread, so the desk stands in a write of its listing with
// only the first blocks fetched. What it showed stays, whole records in
// order, followed by the failed read; status 1.
TEST_F(DeskOnDatabase, AServerStoppedDuringAViewLeavesTheRecordsShownAndSaysTheReadFailed) {
  constexpr std::uint64_t kRecords = 100000;
  OwnServer server;
  DeskDatabase database(server.folder());
  database.addNumberedRecords(kRecords);
  TestFolder folder;
  database.configure(folder);

  ViewInAPipe view(folder);
  ASSERT_TRUE(view.begun()) << view.why();
  server.stopAtOnce();
  EXPECT_EQ(view.readToTheEnd(), 1) << view.why();

  const std::string& shown = view.shown();
  ASSERT_GT(shown.size(), kReadFailed.size());
  ASSERT_EQ(shown.substr(shown.size() - kReadFailed.size()), kReadFailed) << shown.substr(shown.size() - 2000);
  const std::string listing = shown.substr(0, shown.size() - kReadFailed.size());
  const std::uint64_t records = recordsListed(listing);
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, kRecords) << "the View ended before the server stopped";
  EXPECT_EQ(listing, afterMenu(viewScreen()) + numberedListing(1, records));
  EXPECT_NE(view.errorOutput(), "") << "the server's reason on the standard error";

  server.startAgain();
  EXPECT_EQ(database.count("SELECT count(*) FROM lending_desk_records"), static_cast<std::int64_t>(kRecords));
}

// A server that cannot be reached: the login's "File is not opened", status
// 1, and the driver's reason on the standard error, the password of the
// connection string masked.
// Every spelling of a password that the driver takes is masked.
TEST_F(DeskOnDatabase, AServerThatRefusesTheConnectionIsAFileNotOpenedWithThePasswordMasked) {
  const std::pair<const char*, const char*> spellings[] = {
      {";Pwd=hunter2", "Pwd=***"},
      {";junk;PWD=hunter2", "PWD=***"},
      {";\tPWD=hunter2", "PWD=***"},
      {";Password={hunter2;}}x}", "Password=***"},
      {";pqopt={password=hunter2}", "pqopt=***"},
  };
  for (const auto& [password, masked] : spellings) {
    SCOPED_TRACE(password);
    TestFolder folder;
    folder.writeFile("lending-desk.ini",
                     "database = Driver={PostgreSQL Unicode};Server=" + folder.pathOf("no-server") +
                         ";Port=5432;Database=library;Uid=desk" + password + "\n",
                     0600);
    const RunResult run = runProgram(folder, kLoginInput);
    EXPECT_EQ(run.output, welcomeScreen() + loginScreen() + fileNotOpened());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errorOutput.find(masked), std::string::npos) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("no-server"), std::string::npos) << "the reason names the server: " << run.errorOutput;
    EXPECT_EQ(run.errorOutput.find("hunter2"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"lending-desk.ini"});
  }
}

// A server across the network (an address that is neither loopback nor a
// socket folder) that offers no TLS: without an SSLMode of its own the
// desk asks for TLS, so the server is not reached ("File is not opened",
// the driver's reason on the standard error); a connection string that
// chooses SSLMode=disable still connects in clear, as its writer chose.
TEST_F(DeskOnDatabase, AServerAcrossTheNetworkIsReachedOnlyWithTls) {
  OwnNetwork network;
  std::optional<OwnServer> server;
  ASSERT_NO_FATAL_FAILURE(startServerAcrossTheNetwork(network, server));
  if (!server) return;
  const std::string address = kAddressAcrossTheNetwork;
  const std::string named =
      "database = Driver={PostgreSQL Unicode};Server=" + address + ";Port=5432;Database=postgres;Uid=postgres";

  TestFolder folder;
  folder.writeFile("lending-desk.ini", named + "\n", 0644);
  const RunResult refused = runProgram(folder, kLoginInput);
  EXPECT_EQ(refused.output, welcomeScreen() + loginScreen() + fileNotOpened());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.errorOutput.find("SSL"), std::string::npos) << refused.errorOutput;

  TestFolder inClear;
  inClear.writeFile("lending-desk.ini", named + ";SSLMode=disable\n", 0644);
  const RunResult connected = runProgram(inClear, "");
  EXPECT_EQ(connected.output.rfind(firstRunIntro(), 0), 0u) << connected.output << connected.errorOutput;
}

// An administrator's transaction on a connection of its own that holds a
// row lock until release(): a change of the desk that needs the row waits
// on the server, its statement sent and not yet answered.
class HeldLock {
 public:
  HeldLock(const DeskDatabase& database, const std::string& sql) {
    odbc::Outcome outcome = odbc::Environment::make(environment_);
    if (outcome.ok()) outcome = odbc::Connection::open(environment_, database.connectionString(), connection_);
    if (outcome.ok()) outcome = connection_.setAutoCommit(false);
    odbc::Statement statement;
    if (outcome.ok()) outcome = odbc::Statement::make(connection_, statement);
    if (outcome.ok()) outcome = statement.setText(sql);
    if (outcome.ok()) outcome = statement.execute();
    EXPECT_TRUE(outcome.ok()) << sql << ": " << outcome.message;
  }
  void release() {
    const odbc::Outcome outcome = connection_.commit();
    EXPECT_TRUE(outcome.ok()) << outcome.message;
  }

 private:
  odbc::Environment environment_;
  odbc::Connection connection_;
};

// A change typed at the desk, whose answer is to be lost.
struct LostChange {
  std::string typed;     // after the login, up to the change's last prompt
  std::string prompt;    // all the screen shows once the desk stands there
  std::string answer;    // the last Enter, and what is typed after it
  std::string lock;      // the administrator's lock on what the change needs
  std::string done;      // what the desk shows after the prompt once the change is made
  std::string failed;    // ... and when it cannot learn whether it was
  std::vector<std::string> records;  // the register's records once it is made
  bool loginReplaced;
};

struct LostAnswerCase {
  const char* label;
  LostChange change;
  bool linkBack;  // the answers come through again 30 s after the cut, or never
};

void PrintTo(const LostAnswerCase& c, std::ostream* os) { *os << c.label; }

class LostAnswer : public ::testing::TestWithParam<LostAnswerCase> {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

// A change reaches the server across the network and waits there on an
// administrator's lock; the server's answers are lost from then on (its
// requests still arrive); the lock goes, and the server commits the change
// and answers into the void. With the answers back 30 s later, the desk
// learns on a new connection that the change was made: the screen is as
// after any such change, nothing on the standard error, and the change made
// once (one key in the table; a Delete made twice would say "Record not
// found"). With the answers never back, the desk gives up within a minute
// or so of sending the change, with the screen's failure text and the
// reason on the standard error, and the change stands once.
TEST_P(LostAnswer, TheChangeIsMadeOnceAndTheDeskSaysSoWhenItCanLearnIt) {
  const LostChange& c = GetParam().change;
  const bool linkBack = GetParam().linkBack;
  OwnNetwork network;
  std::optional<OwnServer> server;
  ASSERT_NO_FATAL_FAILURE(startServerAcrossTheNetwork(network, server));
  if (!server) return;
  DeskDatabase database(server->folder());
  database.run("INSERT INTO lending_desk_records VALUES (1, 1, convert_to(E'Old Book\\n', 'UTF8'),"
               " convert_to(E'Old Author\\n', 'UTF8'), convert_to(E'Student\\n', 'UTF8'), 2001, 1, 1);"
               " UPDATE lending_desk_order SET last_position = 1");
  // The change may wait on the lock as long as the test takes to release it.
  database.run("ALTER DATABASE " + database.name() + " SET lock_timeout = '10min'");
  database.run("ALTER DATABASE " + database.name() + " SET statement_timeout = '10min'");
  TestFolder folder;
  folder.writeFile("lending-desk.ini",
                   "database = Driver={PostgreSQL Unicode};Server=" + std::string(kAddressAcrossTheNetwork) +
                       ";Port=5432;Database=" + database.name() + ";Uid=postgres;SSLMode=disable\n",
                   0644);

  RunOptions options;
  options.timeoutSeconds = 180;
  BackgroundProgram desk(folder, options);
  desk.type(std::string(kLoginInput) + c.typed);
  ASSERT_TRUE(desk.waitForOutput(afterMenu(c.prompt))) << desk.output();
  HeldLock lock(database, c.lock);
  desk.type(c.answer);
  const auto waiting = [&] {
    return database.count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                          " AND wait_event_type = 'Lock'");
  };
  while (waiting() == 0 && !desk.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_FALSE(desk.ended()) << desk.output();
  CutLink link;
  if (const std::string why = link.cut(5432, CutLink::Direction::kAnswersOnly); !why.empty()) GTEST_SKIP() << why;
  const auto cutAt = std::chrono::steady_clock::now();
  lock.release();
  // Committed, its answer lost.
  while (database.count("SELECT count(*) FROM lending_desk_changes") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (linkBack) {
    std::this_thread::sleep_until(cutAt + std::chrono::seconds(30));
    ASSERT_FALSE(desk.ended()) << "the desk gave up while the answers were lost: " << desk.output();
    link.restore();
  }
  const RunResult run = desk.wait();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cutAt).count();
  std::cout << "the desk ended " << seconds << " s after the cut, saying: " << run.errorOutput;

  // The wait is said once for each try that went 2 s without an answer:
  // the sending at least, and the looking up when that too waited.
  int waitsSaid = 0;
  EXPECT_EQ(withoutWaits(run.output, serverWaitLine(), waitsSaid), afterMenu(c.prompt) + (linkBack ? c.done : c.failed));
  EXPECT_GE(waitsSaid, 1);
  EXPECT_EQ(run.exitStatus, 1);
  if (linkBack) {
    EXPECT_EQ(run.errorOutput, "");
  } else {
    EXPECT_NE(run.errorOutput.find("the answer was lost"), std::string::npos) << run.errorOutput;
    // A minute from sending the change, and the margin of a loaded machine.
    EXPECT_LT(seconds, 90.0);
  }
  link.restore();
  EXPECT_EQ(database.count("SELECT count(*) FROM lending_desk_changes"), 1);
  EXPECT_EQ(database.records(), c.records);
  EXPECT_EQ(database.login() != clearTextHeader(), c.loginReplaced);
}

const std::string kNewRecord = typedBookRecord(9, "New Book", "New Author", "Student", 2, 2, 2002);

const LostChange kLostAdd{"1\n9\nNew Book\nNew Author\nStudent\n", addDialogue(), "2/2/2002\n0\n",
                          "SELECT * FROM lending_desk_order FOR UPDATE", mainMenu() + thankYou(), writeFailed(),
                          {kOldRecord, kNewRecord}, false};
const LostChange kLostDelete{"4\n", deleteScreen(), "1\n0\n",
                             "SELECT * FROM lending_desk_records WHERE book_id = 1 FOR UPDATE",
                             recordDeleted() + mainMenu() + thankYou(), deleteFailed(), {}, false};
const LostChange kLostLoginReplace{"5\nnewdesk\n", updateScreen(), "newpass\n\n",
                                   "SELECT * FROM lending_desk_login FOR UPDATE", updateDone(), updateFailed(),
                                   {kOldRecord}, true};

INSTANTIATE_TEST_SUITE_P(DatabaseFaults, LostAnswer,
                         ::testing::Values(LostAnswerCase{"Add", kLostAdd, true},
                                           LostAnswerCase{"AddNeverBack", kLostAdd, false},
                                           LostAnswerCase{"Delete", kLostDelete, true},
                                           LostAnswerCase{"DeleteNeverBack", kLostDelete, false},
                                           LostAnswerCase{"LoginReplace", kLostLoginReplace, true},
                                           LostAnswerCase{"LoginReplaceNeverBack", kLostLoginReplace, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A lending-desk.ini that is refused ends the run before any screen, with
// status 2 and one line on the standard error; it never falls back to a
// data file, whether there is one or not.
TEST_F(DeskOnDatabase, ARefusedIniIsStatusTwoAndNoScreen) {
  DeskDatabase database(sharedServerFolder());
  const std::string named = "database = " + database.connectionString() + "\n";
  struct Case {
    const char* label;
    std::function<void(const TestFolder&)> write;
    std::string said;  // a piece of the line on the standard error
  };
  const Case cases[] = {
      {"UnknownKey", [&](const TestFolder& f) { f.writeFile("lending-desk.ini", named + "colour = blue\n"); },
       "line 2"},
      {"SecondDatabase", [&](const TestFolder& f) { f.writeFile("lending-desk.ini", named + named); }, "database"},
      {"Unreadable", [&](const TestFolder& f) { mkdir(f.pathOf("lending-desk.ini").c_str(), 0700); },
       "lending-desk.ini"},
      {"PasswordReadableByOthers",
       [&](const TestFolder& f) {
         f.writeFile("lending-desk.ini", "database = " + database.connectionString() + ";Pwd=hunter2\n", 0644);
       },
       "lending-desk.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Windows keeps rights in access lists, which the desk does not read.
    if (std::string(c.label) == "PasswordReadableByOthers" && programPath() != builtProgramPath()) continue;
    TestFolder folder;
    c.write(folder);
    folder.writeFile(kDataFile, clearTextHeader());
    const RunResult run = runProgram(folder, std::string(kLoginInput) + "0\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.errorOutput.find(c.said), std::string::npos) << run.errorOutput;
    EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
    EXPECT_EQ(run.errorOutput.find("hunter2"), std::string::npos) << run.errorOutput;
    EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader());
  }
  EXPECT_EQ(database.records(), std::vector<std::string>{});
}

// lending-desk.ini as an editor that marks its UTF-8 saves it: a byte-order
// mark, then the setting, with Windows line breaks. The desk reads it and
// works on the database it names.
TEST_F(DeskOnDatabase, ASettingsFileThatBeginsWithAByteOrderMarkIsRead) {
  DeskDatabase database(sharedServerFolder());
  TestFolder folder;
  folder.writeFile("lending-desk.ini", "\xEF\xBB\xBF" "database = " + database.connectionString() + "\r\n", 0644);
  const RunResult run = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");
  EXPECT_EQ(run.output, afterMenu(viewScreen()) + noRecord() + viewClosing() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"lending-desk.ini"});
}

// The rights of a role on the register's tables, beyond SELECT on all of
// them; `{role}` stands for the role's name.
struct RightsCase {
  const char* label;
  std::string grants;
  bool mayAdd;
  bool mayDelete;
  bool mayUpdate;
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.label; }

class RoleRights : public ::testing::TestWithParam<RightsCase> {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

std::string withRole(std::string sql, const std::string& role) {
  for (std::size_t at = sql.find("{role}"); at != std::string::npos; at = sql.find("{role}", at))
    sql.replace(at, 6, role);
  return sql;
}

// A change that the role may not make is refused before its first prompt,
// as it is for a data file that may only be read: Add's "File is not
// opened" under the menu, Delete's and Update's under their frames; status
// 1, the server's reason on the standard error, nothing changed. A change
// that the role may make goes on as on any register.
TEST_P(RoleRights, AChangeTheRoleMayNotMakeIsRefusedBeforeItsFirstPrompt) {
  const RightsCase& c = GetParam();
  DeskDatabase database(sharedServerFolder());
  database.run("INSERT INTO lending_desk_records VALUES (1, 1, convert_to(E'Old Book\\n', 'UTF8'),"
               " convert_to(E'Old Author\\n', 'UTF8'), convert_to(E'Student\\n', 'UTF8'), 2001, 1, 1);"
               " UPDATE lending_desk_order SET last_position = 1");
  const std::string role = database.name() + "_r";
  database.run("DROP ROLE IF EXISTS " + role);
  database.run("CREATE ROLE " + role + " LOGIN");
  database.run("GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
  // What every change writes beside its own table: its key.
  database.run("GRANT INSERT, DELETE ON lending_desk_changes TO " + role);
  if (!c.grants.empty()) database.run(withRole(c.grants, role));
  TestFolder folder;
  database.configure(folder, role);

  struct Change {
    const char* label;
    bool allowed;
    std::string typed;
    std::string refused;  // shown after the menu when the change is refused
    std::string made;     // shown after the menu when it is made
  };
  // The login's update comes last: it changes the login that the others type.
  const Change changes[] = {
      {"Add", c.mayAdd, "1\n9\nNew Book\nNew Author\nStudent\n2/2/2002\n0\n", fileNotOpened(),
       addDialogue() + mainMenu() + thankYou()},
      {"Delete", c.mayDelete, "4\n7\n0\n", frame("Delete Books Details") + fileNotOpened(),
       deleteScreen() + recordNotFound() + mainMenu() + thankYou()},
      {"Update", c.mayUpdate, "5\nnewdesk\nnewpass\n\n", frame("Update Credential") + fileNotOpened(),
       updateScreen() + updateDone()},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    const RunResult run = runProgram(folder, std::string(kLoginInput) + change.typed);
    EXPECT_EQ(run.output, afterMenu(change.allowed ? change.made : change.refused));
    EXPECT_EQ(run.exitStatus, 1);
    if (change.allowed) {
      EXPECT_EQ(run.errorOutput, "");
    } else {
      EXPECT_NE(run.errorOutput.find("lending-desk: before "), std::string::npos) << run.errorOutput;
    }
  }
  std::vector<std::string> records{kOldRecord};
  if (c.mayAdd) records.push_back(typedBookRecord(9, "New Book", "New Author", "Student", 2, 2, 2002));
  EXPECT_EQ(database.records(), records);
  if (c.mayUpdate) {
    EXPECT_NE(database.login(), clearTextHeader());
  } else {
    EXPECT_EQ(database.login(), clearTextHeader());
  }
  database.run("DROP OWNED BY " + role);
  database.run("DROP ROLE " + role);
}

INSTANTIATE_TEST_SUITE_P(
    DatabaseFaults, RoleRights,
    ::testing::Values(
        RightsCase{"ReadsOnly", "", false, false, false},
        RightsCase{"AddsOnly", "GRANT INSERT ON lending_desk_records TO {role}; GRANT UPDATE ON lending_desk_order TO {role}",
                   true, false, false},
        // Rights granted on the columns that Add writes, not on the tables.
        RightsCase{"AddsByColumn",
                   "GRANT INSERT (position, book_id, book_name, author_name, student_name, issue_year, issue_month,"
                   " issue_day) ON lending_desk_records TO {role}; GRANT UPDATE (last_position) ON lending_desk_order"
                   " TO {role}",
                   true, false, false},
        RightsCase{"DeletesAndUpdates",
                   "GRANT DELETE ON lending_desk_records TO {role}; GRANT UPDATE ON lending_desk_login TO {role}",
                   false, true, true},
        // Every right, in sessions that the server makes read-only.
        RightsCase{"InReadOnlySessions",
                   "GRANT ALL ON ALL TABLES IN SCHEMA public TO {role};"
                   " ALTER ROLE {role} SET default_transaction_read_only = on",
                   false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A set-up by a role that may not make tables (the server lets no role
// create in the schema public unless it is granted): "Facing issue while
// creating file", status 1, as a data file that cannot be made says, and
// the server's reason on the standard error; no table is left.
TEST_F(DeskOnDatabase, ASetUpThatTheServerRefusesSaysWhyOnTheStandardError) {
  DeskDatabase database(sharedServerFolder(), false);
  const std::string role = database.name() + "_r";
  database.run("DROP ROLE IF EXISTS " + role);
  database.run("CREATE ROLE " + role + " LOGIN");
  database.run("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
  TestFolder folder;
  database.configure(folder, role);

  const RunResult run = runProgram(folder, "desk\npw\npw\n");
  EXPECT_EQ(run.output, firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt() +
                            creationFailed());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput.rfind("lending-desk: ", 0), 0u) << run.errorOutput;
  EXPECT_NE(run.errorOutput.find("42501"), std::string::npos) << run.errorOutput;
  EXPECT_EQ(std::count(run.errorOutput.begin(), run.errorOutput.end(), '\n'), 1) << run.errorOutput;
  EXPECT_EQ(database.count("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"), 0);
  database.run("DROP ROLE " + role);
}

// Names that would change a statement if typed text were ever put into
// SQL, or that match other names as a LIKE pattern. Add takes letters and
// blanks alone, so these come from another program writing the tables; the
// desk shows them as the data file would hold them, Search finds each by
// its exact text and none by a pattern, a Delete of one ID removes that
// record alone, and the tables are all still there.
TEST_F(DeskOnDatabase, NamesThatLookLikeSqlAreShownAndFoundExactly) {
  DeskDatabase database(sharedServerFolder());
  TestFolder folder;
  database.configure(folder);
  const std::vector<std::string> names = {
      "O'Brien's \"Quotes\"",
      "back\\slash\\\\ and \\'",
      "'); DROP TABLE lending_desk_records; --",
      "100% _sure_",
      "x' OR '1'='1",
  };
  std::vector<std::string> expected;
  std::uint32_t id = 1;
  for (const std::string& name : names) {
    const std::string text = "convert_to($name$" + name + "\n$name$, 'UTF8')";
    database.run("INSERT INTO lending_desk_records VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ", " +
                 text + ", " + text + ", " + text + ", 2003, 2, 1)");
    expected.push_back(typedBookRecord(id, name, name, name, 1, 2, 2003));
    ++id;
  }
  database.run("UPDATE lending_desk_order SET last_position = " + std::to_string(names.size()));
  ASSERT_EQ(database.records(), expected);

  id = 1;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const RunResult search = runProgram(folder, std::string(kLoginInput) + "2\n" + name + "\n\n0\n");
    EXPECT_EQ(search.output, afterMenu(searchScreen()) + searchedRecord(id, name + "\n", name + "\n", 1, 2, 2003) +
                                 searchClosing() + mainMenu() + thankYou());
    ++id;
  }
  // As patterns or pieces of SQL they would match the names above; as text they match none.
  for (const char* pattern : {"%", "100%", "_", "%sure%", "x' OR '1'='1' --", "' OR ''='"}) {
    SCOPED_TRACE(pattern);
    const RunResult search = runProgram(folder, std::string(kLoginInput) + "2\n" + pattern + "\n\n0\n");
    EXPECT_EQ(search.output, afterMenu(searchScreen()) + noRecord() + searchClosing() + mainMenu() + thankYou());
  }
  const RunResult remove = runProgram(folder, std::string(kLoginInput) + "4\n3\n0\n");
  EXPECT_EQ(remove.output, afterMenu(deleteScreen()) + recordDeleted() + mainMenu() + thankYou());
  expected.erase(expected.begin() + 2);
  EXPECT_EQ(database.records(), expected);
  EXPECT_EQ(database.count("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'"), 5);
  EXPECT_EQ(database.login(), clearTextHeader());
}

// An administrator drops a column's NOT NULL and empties fields by hand,
// past the walk's first block of rows: View shows each such field as the
// data file shows a field of zeros (an ID 0, an empty name, a day 0), never
// another record's value.
TEST_F(DeskOnDatabase, ViewShowsANullAsAFieldOfZeros) {
  DeskDatabase database(sharedServerFolder());
  database.addNumberedRecords(1100);
  database.run("ALTER TABLE lending_desk_records ALTER COLUMN book_id DROP NOT NULL,"
               " ALTER COLUMN author_name DROP NOT NULL, ALTER COLUMN issue_day DROP NOT NULL;"
               " UPDATE lending_desk_records SET book_id = NULL WHERE position = 1030;"
               " UPDATE lending_desk_records SET author_name = NULL WHERE position = 1031;"
               " UPDATE lending_desk_records SET issue_day = NULL WHERE position = 1032");
  TestFolder folder;
  database.configure(folder);

  const RunResult run = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");

  const std::string listing = numberedListing(1, 1029) + viewedRecord(1030, 0, "Book 1030\n", "Author 1030\n", 1, 1, 2000) +
                              viewedRecord(1031, 1031, "Book 1031\n", "", 1, 1, 2000) +
                              viewedRecord(1032, 1032, "Book 1032\n", "Author 1032\n", 0, 1, 2000) +
                              numberedListing(1033, 1100);
  EXPECT_EQ(run.output, afterMenu(viewScreen()) + listing + viewClosing() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
}

// Another program put a row above the order row's position: the desk's
// next Adds land after it, in order, and nothing is said of it.
TEST_F(DeskOnDatabase, AddsGoAfterARowPlacedAboveTheOrderRow) {
  DeskDatabase database(sharedServerFolder());
  database.run("INSERT INTO lending_desk_records VALUES (3, 1, convert_to(E'Old Book\\n', 'UTF8'),"
               " convert_to(E'Old Author\\n', 'UTF8'), convert_to(E'Student\\n', 'UTF8'), 2001, 1, 1)");
  TestFolder folder;
  database.configure(folder);

  const std::string add = "1\n9\nNew Book\nNew Author\nStudent\n2/2/2002\n";
  const RunResult run = runProgram(folder, std::string(kLoginInput) + add + add + "0\n");

  EXPECT_EQ(run.output, afterMenu(addDialogue()) + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.exitStatus, 1);
  const std::string added = typedBookRecord(9, "New Book", "New Author", "Student", 2, 2, 2002);
  EXPECT_EQ(database.records(), (std::vector<std::string>{kOldRecord, added, added}));
  EXPECT_EQ(database.count("SELECT string_agg(position::text, ',' ORDER BY position) = '3,4,5'"
                           " AND (SELECT last_position FROM lending_desk_order) = 5 FROM lending_desk_records"),
            1);
}

// The tables change under a desk that logged in: another layout version,
// or a second version row. Its View does not open them: "File is not
// opened", as at the login, and status 1.
TEST_F(DeskOnDatabase, ViewRefusesTablesOfAnotherLayoutOrWithTwoVersionRows) {
  for (const char* change : {"UPDATE lending_desk_schema SET version = 3", "INSERT INTO lending_desk_schema VALUES (2)"}) {
    SCOPED_TRACE(change);
    DeskDatabase database(sharedServerFolder());
    database.addNumberedRecords(1);
    TestFolder folder;
    database.configure(folder);
    BackgroundProgram desk(folder);
    desk.type(kLoginInput);
    ASSERT_TRUE(desk.waitForOutput(afterMenu("")));
    database.run(change);
    desk.type("3\n\n0\n");
    const RunResult run = desk.wait();
    EXPECT_EQ(run.output, afterMenu(viewScreen()) + fileNotOpened());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.errorOutput.find("layout version"), std::string::npos) << run.errorOutput;
  }
}

// The statements that a database's sessions ran during a run of a desk,
// from its start to its exit, as the server logs them once the database
// logs every statement: "... [process] LOG:  statement: ...". On a server of
// the test's own, whose log holds no other test's lines.
std::string statementsOfARun(const OwnServer& server, const DeskDatabase& database, const TestFolder& folder,
                             const std::string& input, RunResult& run) {
  database.run("ALTER DATABASE " + database.name() + " SET log_statement = 'all'");
  const std::string logPath = server.folder() + "/server.log";
  const auto logText = [&] {
    std::ifstream log(logPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  };
  const std::size_t before = logText().size();
  run = runProgram(folder, input);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  return logText().substr(before);
}

constexpr std::string_view kStatementLogged = "] LOG:  statement: ";

// The server processes that the log's statements name: one per connection.
std::size_t processesIn(const std::string& log) {
  std::vector<std::string> processes;
  for (std::size_t at = log.find(kStatementLogged); at != std::string::npos; at = log.find(kStatementLogged, at + 1)) {
    const std::size_t open = log.rfind('[', at);
    const std::string process = log.substr(open + 1, at - open - 1);
    if (std::find(processes.begin(), processes.end(), process) == processes.end()) processes.push_back(process);
  }
  return processes.size();
}

std::size_t statementsBeginning(const std::string& log, const std::string& text) {
  const std::string logged = std::string(kStatementLogged) + text;
  std::size_t count = 0;
  for (std::size_t at = log.find(logged); at != std::string::npos; at = log.find(logged, at + 1)) ++count;
  return count;
}

// A desk makes one connection for its whole run, at a first run's set-up
// too, however many operations it runs.
TEST_F(DeskOnDatabase, ADeskMakesOneConnectionFromItsStartToItsExit) {
  struct Case {
    const char* label;
    bool tablesStand;
    std::string input;
  };
  const Case cases[] = {
      {"a login and exit", true, std::string(kLoginInput) + "0\n"},
      {"a login, a View, an Add, a Search and a Delete", true,
       std::string(kLoginInput) + "3\n\n1\n7\nDune\nFrank Herbert\nPaul\n1/2/2024\n2\nDune\n\n4\n7\n0\n"},
      {"a first run's set-up, its login and exit", false, "desk\npw\npw\ndesk\npw\n0\n"},
  };
  OwnServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeskDatabase database(server.folder(), c.tablesStand);
    TestFolder folder;
    database.configure(folder);
    RunResult run;
    const std::string log = statementsOfARun(server, database, folder, c.input, run);
    EXPECT_EQ(processesIn(log), 1u) << log;
    EXPECT_EQ(database.count("SELECT count(*) FROM lending_desk_login"), 1);
  }
}

// A View reads the register in few round trips: 20000 records in 2 FETCHes
// (blocks of 1024 rows took 20), and 16384, which fill the first FETCH
// exactly, in 2, the last finding the end. Every record is shown once, in
// order.
TEST_F(DeskOnDatabase, AViewReadsALargeRegisterInFewRoundTrips) {
  OwnServer server;
  for (const auto& [records, fetches] : {std::pair<std::uint64_t, std::size_t>{20000, 2}, {16384, 2}}) {
    SCOPED_TRACE(records);
    DeskDatabase database(server.folder());
    database.addNumberedRecords(records);
    TestFolder folder;
    database.configure(folder);
    RunResult run;
    const std::string log = statementsOfARun(server, database, folder, std::string(kLoginInput) + "3\n\n0\n", run);
    // The first FETCH goes with the statements that open the walk.
    std::size_t fetched = 0;
    for (std::size_t at = log.find("FETCH FORWARD"); at != std::string::npos; at = log.find("FETCH FORWARD", at + 1)) {
      ++fetched;
    }
    EXPECT_EQ(fetched, fetches);
    EXPECT_EQ(statementsBeginning(log, "FETCH"), fetches - 1);
    std::string listed;
    for (std::uint64_t n = 1; n <= records; ++n) {
      const std::string number = std::to_string(n);
      listed += viewedRecord(n, static_cast<std::uint32_t>(n), "Book " + number + "\n", "Author " + number + "\n", 1, 1, 2000);
    }
    EXPECT_NE(run.output.find(afterMenu(viewScreen()) + listed), std::string::npos);
  }
}

}  // namespace
}  // namespace desk::testing
