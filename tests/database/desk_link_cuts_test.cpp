// A desk across a network of the test's own, its link to the server cut the
// way real links fail (packets dropped, never refused), and the waits that
// the desk must say: the server silent for two seconds, another session's
// lock held for one. Each test has its own network namespace and server,
// so that they run side by side.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "background_program.h"
#include "database/database_session.h"
#include "desk_database.h"
#include "fixtures.h"
#include "launcher.h"
#include "own_network.h"
#include "view_in_a_pipe.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kServerWaitLine = serverWaitLine();
const std::string kLockWaitLine = lockWaitLine();
const std::string kEraseLine = eraseLine();
// After a frame, whose last line holds three tabs and 76 dashes, the notice
// stands on the line below; erased, the cursor is back after the dashes.
const std::string kEraseLineBelowTheFrame = "\r\x1b[K\x1b[A\x1b[100C";

const std::string kOldRecord = typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001);
const std::string kNewRecord = typedBookRecord(9, "New Book", "New Author", "Student", 2, 2, 2002);

std::string afterMenu(const std::string& shown) { return startupToLogin() + mainMenu() + shown; }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A desk folder whose lending-desk.ini names `database` on the server
// across the test's own network, over TCP without TLS.
void configureAcrossTheNetwork(const TestFolder& folder, const DeskDatabase& database) {
  folder.writeFile("lending-desk.ini",
                   std::string("database = Driver={PostgreSQL Unicode};Server=") + kAddressAcrossTheNetwork +
                       ";Port=5432;Database=" + database.name() + ";Uid=postgres;SSLMode=disable\n",
                   0644);
}

// A register holding kOldRecord, set up by a run of the desk.
void addOldRecord(const TestFolder& folder) {
  ASSERT_EQ(runProgram(folder, std::string(kLoginInput) + "1\n1\nOld Book\nOld Author\nStudent\n1/1/2001\n0\n").exitStatus, 1);
}

struct CutCase {
  std::string label;
  std::string typed;      // after the login, up to the prompt
  std::string prompt;     // all the screen shows once the desk stands at it
  std::string answer;     // the prompt's last Enter, and what follows it
  std::string done;       // what the screen shows after the wait when the change is made
  std::string failed;     // the change's own failure text, beside "File is not opened"
  int backAfterSeconds;   // the link comes back this long after the cut; 0: never
};

class LinkCutAtTheLastEnter : public ::testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

// The desk stands at the change's last prompt; the link is cut both ways;
// the operator presses Enter. The desk says after two seconds that it waits
// for the server, on the line where the cursor stands. A link back within
// the bound (keepalives and the TCP user timeout end the silent connection
// after 20 s, and a new one is made within the login's 30 s) lets the
// change complete, once: the notice erased, the screen goes on as after a
// normal change. A link that never comes back ends the change with its
// failure text within a minute, status 1 and the reason on the standard
// error, and the register is as it was: the cut came before the change was
// sent.
TEST_P(LinkCutAtTheLastEnter, TheDeskSaysItWaitsAndEndsTheChangeOnce) {
  const CutCase& c = GetParam();
  OwnNetwork network;
  std::optional<OwnServer> server;
  // One case of the table runs in the wine run too: the Windows desk in the
  // same namespace, through wine's ODBC.
  ASSERT_NO_FATAL_FAILURE(startServerAcrossTheNetwork(network, server, c.label == "AddBackAfter5s"));
  if (!server) return;
  DeskDatabase database(server->folder());
  TestFolder folder;
  configureAcrossTheNetwork(folder, database);
  ASSERT_NO_FATAL_FAILURE(addOldRecord(folder));
  const std::string login = database.login();

  RunOptions options;
  options.timeoutSeconds = 180;
  BackgroundProgram desk(folder, options);
  desk.type(std::string(kLoginInput) + c.typed);
  ASSERT_TRUE(desk.waitForOutput(afterMenu(c.prompt))) << desk.output();
  CutLink link;
  if (const std::string why = link.cut(5432); !why.empty()) GTEST_SKIP() << why;
  const auto cutAt = Clock::now();
  desk.type(c.answer);
  EXPECT_TRUE(desk.waitForOutput(afterMenu(c.prompt) + kServerWaitLine)) << desk.output();
  if (c.backAfterSeconds > 0) {
    std::this_thread::sleep_until(cutAt + std::chrono::seconds(c.backAfterSeconds));
    link.restore();
  }
  const RunResult run = desk.wait();
  const double seconds = secondsSince(cutAt);
  std::cout << c.label << ": the desk ended " << seconds << " s after the cut; standard error: " << run.errorOutput
            << "\n";

  const std::string waited = afterMenu(c.prompt) + kServerWaitLine + kEraseLine;
  EXPECT_EQ(run.exitStatus, 1);
  const bool changed = c.backAfterSeconds > 0;
  if (changed) {
    EXPECT_EQ(run.output, waited + c.done);
    EXPECT_EQ(run.errorOutput, "");
  } else {
    EXPECT_TRUE(run.output == waited + fileNotOpened() || run.output == waited + c.failed) << run.output;
    EXPECT_NE(run.errorOutput, "") << "the reason goes to the standard error";
    // The bound is a minute from the server's last answer; the margin is
    // for a loaded machine.
    EXPECT_LT(seconds, 90.0);
  }

  const std::string& label = c.label;
  std::vector<std::string> records{kOldRecord};
  if (label.starts_with("Add") && changed) records.push_back(kNewRecord);
  if (label.starts_with("Delete") && changed) records.clear();
  EXPECT_EQ(database.records(), records);
  if (label.starts_with("Update") && changed) {
    EXPECT_NE(database.login(), login);
  } else {
    EXPECT_EQ(database.login(), login);
  }
}

std::vector<CutCase> cutCases() {
  const CutCase changes[] = {
      {"Add", "1\n9\nNew Book\nNew Author\nStudent\n", addDialogue(), "2/2/2002\n0\n", mainMenu() + thankYou(),
       writeFailed(), 0},
      {"Delete", "4\n", deleteScreen(), "1\n0\n", recordDeleted() + mainMenu() + thankYou(), deleteFailed(), 0},
      {"Update", "5\nnewdesk\n", updateScreen(), "newpass\n\n", updateDone(), updateFailed(), 0},
  };
  std::vector<CutCase> cases;
  for (const CutCase& change : changes) {
    for (const auto& [back, name] : {std::pair{5, "BackAfter5s"}, {30, "BackAfter30s"}, {0, "NeverBack"}}) {
      CutCase c = change;
      c.label += name;
      c.backAfterSeconds = back;
      cases.push_back(c);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(DatabaseLinks, LinkCutAtTheLastEnter, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) { return info.param.label; });

class DeskAndServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

// The link is cut, never to come back, while a View of 10^5 records is
// under way: the desk's screen is left unread until then, so that it stands
// in a write of its listing with only its first FETCH read. Once its screen
// is read again it shows the rest of what it holds, says that it waits for
// the server, and ends within a minute with the failed read, status 1:
// every record shown once, in order.
TEST_F(DeskAndServer, AViewCutOffSaysItWaitsAndShowsNoRecordTwice) {
  constexpr std::uint64_t kRecords = 100000;
  OwnNetwork network;
  std::optional<OwnServer> server;
  ASSERT_NO_FATAL_FAILURE(startServerAcrossTheNetwork(network, server));
  if (!server) return;
  DeskDatabase database(server->folder());
  database.addNumberedRecords(kRecords);
  TestFolder folder;
  configureAcrossTheNetwork(folder, database);

  ViewInAPipe view(folder);
  ASSERT_TRUE(view.begun()) << view.why();
  CutLink link;
  if (const std::string refused = link.cut(5432); !refused.empty()) GTEST_SKIP() << refused;
  const auto cutAt = Clock::now();
  EXPECT_EQ(view.readToTheEnd(), 1) << view.why();
  const double seconds = secondsSince(cutAt);
  std::cout << "the View ended " << seconds << " s after the cut\n";
  EXPECT_LT(seconds, 90.0);

  const std::string& shown = view.shown();
  const std::string end = kServerWaitLine + kEraseLine + "Facing issue while reading file\n";
  ASSERT_GT(shown.size(), end.size());
  ASSERT_EQ(shown.substr(shown.size() - end.size()), end) << shown.substr(shown.size() - std::min<std::size_t>(2000, shown.size()));
  const std::string listing = shown.substr(0, shown.size() - end.size());
  const std::uint64_t records = recordsListed(listing);
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, kRecords) << "the View ended before the link was cut";
  EXPECT_EQ(listing, afterMenu(viewScreen()) + numberedListing(1, records));
  EXPECT_NE(view.errorOutput(), "") << "the reason on the standard error";
}

// The server restarts while the desk stands at Add's last prompt, its
// connection idle: the Add finds the connection gone, connects again and
// is made; the View after it reads on the new connection. No wait is
// said, and nothing goes to the standard error.
TEST_F(DeskAndServer, AServerRestartedWhileTheDeskStandsAtAPromptCostsTheNextChangeNothing) {
  OwnServer server;
  DeskDatabase database(server.folder());
  TestFolder folder;
  database.configure(folder);
  ASSERT_NO_FATAL_FAILURE(addOldRecord(folder));

  BackgroundProgram desk(folder);
  desk.type(std::string(kLoginInput) + "1\n9\nNew Book\nNew Author\nStudent\n");
  ASSERT_TRUE(desk.waitForOutput(afterMenu(addDialogue()))) << desk.output();
  server.stopAtOnce();
  server.startAgain();
  desk.type("2/2/2002\n3\n\n0\n");
  const RunResult run = desk.wait();
  EXPECT_EQ(run.output, afterMenu(addDialogue()) + mainMenu() + viewScreen() +
                            viewedRecord(1, 1, "Old Book\n", "Old Author\n", 1, 1, 2001) +
                            viewedRecord(2, 9, "New Book\n", "New Author\n", 2, 2, 2002) + viewClosing() + mainMenu() +
                            thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(database.records(), (std::vector<std::string>{kOldRecord, kNewRecord}));
}

// An administrator's open transaction holds a lock that the desk needs:
// the order row that an Add takes, or the records table that a View reads.
// After a second the desk says that it waits for another, with the file
// lock's line (on the line below the frame at the View, the cursor put
// back after it), and once the transaction ends the operation goes on as it
// would have: the Add made once, the View whole.
TEST_F(DeskAndServer, AnAdministratorsLockIsSaidAfterASecondAndWaitedFor) {
  struct Case {
    const char* label;
    std::string lock;
    std::string typed;
    std::string before;  // the screen up to the wait
    std::string notice;  // the wait's line and its erasure
    std::string after;   // the rest of the screen
    std::vector<std::string> records;
  };
  const std::string viewed = viewedRecord(1, 1, "Old Book\n", "Old Author\n", 1, 1, 2001);
  const Case cases[] = {
      {"Add", "SELECT 1 FROM lending_desk_order FOR UPDATE", "1\n9\nNew Book\nNew Author\nStudent\n2/2/2002\n0\n",
       afterMenu(addDialogue()), kLockWaitLine + kEraseLine, mainMenu() + thankYou(), {kOldRecord, kNewRecord}},
      {"View", "LOCK TABLE lending_desk_records IN ACCESS EXCLUSIVE MODE", "3\n\n0\n", afterMenu(viewScreen()),
       "\n" + kLockWaitLine + kEraseLineBelowTheFrame, viewed + viewClosing() + mainMenu() + thankYou(),
       {kOldRecord}},
  };
  OwnServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeskDatabase database(server.folder());
    TestFolder folder;
    database.configure(folder);
    ASSERT_NO_FATAL_FAILURE(addOldRecord(folder));

    DatabaseSession administrator;
    ASSERT_TRUE(administrator.connect(database.connectionString(), SessionWaits::AsTheServerSays).ok());
    ASSERT_TRUE(administrator.connection().setAutoCommit(false).ok());
    odbc::Statement held;
    const odbc::Outcome locked = administrator.makeStatement(c.lock, held);
    ASSERT_TRUE(locked.ok()) << locked.message;
    const odbc::Outcome taken = held.execute();
    ASSERT_TRUE(taken.ok()) << taken.message;

    BackgroundProgram desk(folder);
    const auto typedAt = Clock::now();
    desk.type(std::string(kLoginInput) + c.typed);
    EXPECT_TRUE(desk.waitForOutput(c.before + c.notice.substr(0, c.notice.find('\r')))) << desk.output();
    std::cout << c.label << ": the wait was said " << secondsSince(typedAt) << " s after the typing\n";
    ASSERT_TRUE(administrator.connection().rollback().ok());
    const RunResult run = desk.wait();
    EXPECT_EQ(run.output, c.before + c.notice + c.after);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errorOutput, "");
    EXPECT_EQ(database.records(), c.records);
  }
}

}  // namespace
}  // namespace desk::testing
