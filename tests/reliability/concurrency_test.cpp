// Two or more windows on one folder: adds and deletes of different programs
// take turns on the data file, so none of them loses another's record, and
// they take turns only while they read and write it, so none of them waits
// on another's operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "background_program.h"
#include "desk_lock.h"
#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

constexpr int kAdders = 4;
constexpr int kAddsEach = 100;
constexpr int kDeletes = 20;
// No adder uses this ID, so every delete keeps every record, yet rewrites
// the whole file through the temporary file each time.
constexpr std::uint32_t kUnusedId = 999999;

std::uint32_t idOf(int adder, int add) { return static_cast<std::uint32_t>(1000 * (adder + 1) + add); }
std::string authorOf(int adder) { return std::string("Adder ") + static_cast<char>('A' + adder); }
int dayOf(int add) { return 1 + add % 28; }
int monthOf(int adder) { return 1 + adder; }

std::string addInput(int adder, int add) {
  return "1\n" + std::to_string(idOf(adder, add)) + "\nBook\n" + authorOf(adder) + "\nStudent\n" +
         std::to_string(dayOf(add)) + "/" + std::to_string(monthOf(adder)) + "/2024\n";
}

std::string expectedRecord(int adder, int add) {
  return typedBookRecord(idOf(adder, add), "Book", authorOf(adder), "Student", dayOf(add), monthOf(adder), 2024);
}

// Whole records in the data file right now; the name always refers to a
// whole file, since a delete swaps it in one rename.
std::uint64_t recordsNow(const TestFolder& folder) {
  std::error_code error;
  std::uint64_t size = std::filesystem::file_size(folder.pathOf(kDataFile), error);
  if (error || size < kHeaderSize) return 0;
  return (size - kHeaderSize) / kRecordSize;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Starts `count` programs, each logging in, adding kAddsEach records and
// leaving; adder n runs as `deskOf(n)` says.
std::vector<std::unique_ptr<BackgroundProgram>> startAdders(
    const TestFolder& folder, int count, const std::function<RunOptions(int)>& deskOf = [](int) { return RunOptions{}; }) {
  std::vector<std::unique_ptr<BackgroundProgram>> adders;
  for (int adder = 0; adder < count; ++adder) {
    std::string input = kLoginInput;
    for (int add = 0; add < kAddsEach; ++add) input += addInput(adder, add);
    input += "0\n";
    adders.push_back(std::make_unique<BackgroundProgram>(folder, deskOf(adder)));
    adders.back()->type(input);
  }
  return adders;
}

// Types kDeletes deletes of the unused ID into the logged-in deleters, in
// turn, spread over the time in which the adders run: each is typed once the
// file has grown by another share of the records, so that adds arrive while
// deletes copy and replace the file. `afterDelete(n)` runs after the n-th.
void typeDeletesWhileAdding(const TestFolder& folder, std::vector<std::unique_ptr<BackgroundProgram>>& adders,
                            const std::vector<BackgroundProgram*>& deleters,
                            const std::function<void(int)>& afterDelete = {}) {
  const std::uint64_t allRecords = kAddsEach * adders.size();
  // A guard against a hang only: the time runs from the last record seen
  // added, so a slow machine never trips it.
  std::uint64_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (int done = 0; done < kDeletes; ++done) {
    const std::uint64_t due = allRecords * done / kDeletes + 5;
    for (;;) {
      bool addersOver = true;
      for (auto& adder : adders) addersOver = adder->ended() && addersOver;
      const std::uint64_t now = recordsNow(folder);
      if (addersOver || now >= due) break;
      if (now > seen) {
        seen = now;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the adders stopped adding";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    deleters[static_cast<std::size_t>(done) % deleters.size()]->type("4\n" + std::to_string(kUnusedId) + "\n");
    if (afterDelete) afterDelete(done);
  }
  for (BackgroundProgram* deleter : deleters) deleter->type("0\n");
}

// The desks that share the folder: the programs of each run as its options
// say (which build, which wine server). An empty text when they can run
// here, else why not.
struct SharedFolderCase {
  const char* label;
  int desks;
  std::function<RunOptions(int desk)> options;
  std::function<std::string()> unavailable = [] { return std::string(); };
};

class SharedFolder : public ::testing::TestWithParam<SharedFolderCase> {};

// Four adders and a deleter on every desk. Each adder's records are all
// there afterwards, each once, whole, and in the order in which it added
// them, whatever the others did in between.
TEST_P(SharedFolder, AddersAndDeletersLoseNoRecord) {
  const SharedFolderCase& c = GetParam();
  if (const std::string reason = c.unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());

  auto adders = startAdders(folder, kAdders, [&](int adder) { return c.options(adder % c.desks); });
  std::vector<std::unique_ptr<BackgroundProgram>> deleters;
  std::vector<BackgroundProgram*> typedInto;
  for (int desk = 0; desk < c.desks; ++desk) {
    deleters.push_back(std::make_unique<BackgroundProgram>(folder, c.options(desk)));
    deleters.back()->type(kLoginInput);
    typedInto.push_back(deleters.back().get());
  }
  typeDeletesWhileAdding(folder, adders, typedInto);

  for (int adder = 0; adder < kAdders; ++adder) {
    RunResult run = adders[adder]->wait();
    EXPECT_EQ(run.exitStatus, 1) << "adder " << adder;
    EXPECT_EQ(run.errorOutput, "") << "adder " << adder;
  }
  std::size_t notFound = 0;
  for (auto& deleter : deleters) {
    RunResult deletes = deleter->wait();
    EXPECT_EQ(deletes.exitStatus, 1);
    EXPECT_EQ(deletes.errorOutput, "");
    notFound += occurrences(deletes.output, "Record not found");
    EXPECT_EQ(occurrences(deletes.output, "Record deleted successfully"), 0u);
  }
  EXPECT_EQ(notFound, static_cast<std::size_t>(kDeletes));

  const std::string file = folder.readFile(kDataFile).value_or("");
  EXPECT_EQ(file.size(), kHeaderSize + kRecordSize * kAdders * kAddsEach)
      << (static_cast<long long>(kAdders * kAddsEach) -
          static_cast<long long>((file.size() - std::min(file.size(), kHeaderSize)) / kRecordSize))
      << " records lost";
  EXPECT_EQ(file.substr(0, kHeaderSize), clearTextHeader());
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});

  std::map<int, std::vector<std::string>> byAdder;
  for (std::size_t at = kHeaderSize; at + kRecordSize <= file.size(); at += kRecordSize) {
    const std::string record = file.substr(at, kRecordSize);
    byAdder[static_cast<int>(u32At(record, 0) / 1000) - 1].push_back(record);
  }
  ASSERT_EQ(byAdder.size(), static_cast<std::size_t>(kAdders));
  for (int adder = 0; adder < kAdders; ++adder) {
    std::vector<std::string> expected;
    for (int add = 0; add < kAddsEach; ++add) expected.push_back(expectedRecord(adder, add));
    const std::vector<std::string>& found = byAdder[adder];
    std::size_t same = 0;
    while (same < found.size() && same < expected.size() && found[same] == expected[same]) ++same;
    EXPECT_TRUE(found == expected) << "adder " << adder << ": " << found.size() << " records, the first "
                                   << same << " as added";
  }
}

// The wine run names a second wine prefix, whose programs talk to a wine
// server of their own, as a second computer on the file server would.
std::string otherWinePrefix() {
  const char* other = std::getenv("LENDING_DESK_OTHER_WINEPREFIX");
  return other && *other ? other : "";
}

RunOptions onDesk(const std::string& program, std::vector<std::pair<std::string, std::string>> environment = {}) {
  RunOptions options;
  options.program = program;
  options.environment = std::move(environment);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Concurrency, SharedFolder,
    ::testing::Values(
        SharedFolderCase{"OneComputer", 1, [](int) { return onDesk(programPath()); }},
        // Run in the wine run alone: the Windows programs under two wine
        // servers, which know nothing of each other's objects.
        SharedFolderCase{"TwoComputers", 2,
                         [](int desk) {
                           if (desk == 0) return onDesk(programPath());
                           return onDesk(programPath(), {{"WINEPREFIX", otherWinePrefix()}});
                         },
                         [] {
                           return otherWinePrefix().empty()
                                      ? std::string("no second wine prefix (LENDING_DESK_OTHER_WINEPREFIX)")
                                      : std::string();
                         }},
        // Run in the wine run alone: the Windows programs and this build's
        // POSIX program at once.
        SharedFolderCase{"BothBuilds", 2,
                         [](int desk) { return onDesk(desk == 0 ? programPath() : builtProgramPath()); },
                         [] {
                           return programPath() == builtProgramPath()
                                      ? std::string("the environment names no Windows build")
                                      : std::string();
                         }}),
    [](const auto& info) { return std::string(info.param.label); });

// An update rewrites the header in place while deletes copy the header into
// a new file: without the lock a delete could copy the old header and rename
// it over the new one, and the new login would be lost.
TEST(Concurrency, AnUpdateAmidAddsAndDeletesKeepsItsLoginAndEveryRecord) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  constexpr int kUpdateAdders = 2;

  auto adders = startAdders(folder, kUpdateAdders);
  BackgroundProgram deleter(folder);
  deleter.type(kLoginInput);
  BackgroundProgram updater(folder);
  updater.type(kLoginInput);
  // Half-way through, the update goes in among the deletes.
  typeDeletesWhileAdding(folder, adders, {&deleter}, [&](int done) {
    if (done == kDeletes / 2) updater.type("5\nnewdesk\nnewpass\n\n");
  });

  for (auto& adder : adders) EXPECT_EQ(adder->wait().exitStatus, 1);
  EXPECT_EQ(deleter.wait().exitStatus, 1);
  RunResult update = updater.wait();
  EXPECT_EQ(update.exitStatus, 1);
  EXPECT_NE(update.output.find("Your Password has been changed successfully"), std::string::npos);

  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize + kRecordSize * kUpdateAdders * kAddsEach);
  expectWrittenHeader(file, "newdesk\n");
  std::map<std::uint32_t, int> seen;
  for (std::size_t at = kHeaderSize; at < file.size(); at += kRecordSize) ++seen[u32At(file, at)];
  for (int adder = 0; adder < kUpdateAdders; ++adder)
    for (int add = 0; add < kAddsEach; ++add) EXPECT_EQ(seen[idOf(adder, add)], 1) << idOf(adder, add);

  // And the new login is the one that works.
  RunResult login = runProgram(folder, "newdesk\nnewpass\n0\n");
  EXPECT_EQ(login.exitStatus, 1);
  EXPECT_NE(login.output.find("Thank you!!!"), std::string::npos);
}

// How long a test waits for a program that should go on at once: a guard
// against a program that waits for ever, never a measure of speed.
RunOptions deadlockGuard() {
  RunOptions options;
  options.timeoutSeconds = 120;
  return options;
}

// Window A's operator stops typing at "Book Name =". Window B deletes, adds
// and views all the same; then A's operator goes on, and A's record lands
// after B's.
TEST(Concurrency, ASecondWindowNeverWaitsOnSomeonesTyping) {
  TestFolder folder;
  const std::string old = typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001);
  folder.writeFile(kDataFile, clearTextHeader() + old);

  BackgroundProgram windowA(folder, deadlockGuard());
  windowA.type(std::string(kLoginInput) + "1\n7\n");
  ASSERT_TRUE(windowA.waitForOutput("Book Name  = "));

  BackgroundProgram windowB(folder, deadlockGuard());
  windowB.type(std::string(kLoginInput) + "4\n1\n" + "1\n8\nB Book\nB Author\nB Student\n2/2/2002\n" + "3\n\n0\n");
  RunResult b = windowB.wait();
  EXPECT_EQ(b.output, startupToLogin() + mainMenu() + deleteScreen() + recordDeleted() + mainMenu() + addDialogue() +
                          mainMenu() + viewScreen() + viewedRecord(1, 8, "B Book\n", "B Author\n", 2, 2, 2002) +
                          viewClosing() + mainMenu() + thankYou());
  EXPECT_EQ(b.exitStatus, 1);
  EXPECT_FALSE(windowA.ended()) << "window A, with nothing more typed, has not gone on";

  windowA.type("A Book\nA Author\nA Student\n3/3/2003\n0\n");
  RunResult a = windowA.wait();
  EXPECT_EQ(a.exitStatus, 1);
  EXPECT_EQ(a.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(8, "B Book", "B Author", "B Student", 2, 2, 2002) +
                typedBookRecord(7, "A Book", "A Author", "A Student", 3, 3, 2003));
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

struct LockWaitCase {
  const char* label;
  std::string typed;      // from the start, everything the operation asks for
  std::string shown;      // from the start, all on the screen before the wait
  std::string afterLock;  // what ends the run once the operation is done
  std::string changed;    // the data file once the operation is done
  bool setUp = false;     // no data file: the start sets up the desk
};

class LockHeldElsewhere : public ::testing::TestWithParam<LockWaitCase> {};

const std::string kWaitingLine = lockWaitLine();
const std::string kEraseLine = "\r\x1b[K";

// Another program holds the lock byte of the lock file with a classic fcntl
// write lock, as a file server holds it for a Windows desk in the middle of
// its write: the operation shows its whole screen, every prompt and what was
// typed included, waits for the lock without changing anything, and does
// its work once the lock is free.
TEST_P(LockHeldElsewhere, ShowsTheWholeScreenBeforeWaiting) {
  const LockWaitCase& c = GetParam();
  TestFolder folder;
  const std::string before = clearTextHeader() + typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001);
  // Before set-up the lock file is the setting-up account's own (the
  // held lock makes it, as root), since a lock file of an account that
  // could not write the data file to come is refused.
  if (!c.setUp) {
    folder.writeFile(kDataFile, before);
    folder.writeFile(kLockFile, "");
  }
  HeldDeskLock held(folder);
  ASSERT_TRUE(held.ok());

  BackgroundProgram window(folder, deadlockGuard());
  window.type(c.typed);
  const std::string& shown = c.shown;
  EXPECT_TRUE(window.waitForOutput(shown)) << window.output();
  // A second into the wait, one line says what it waits for.
  EXPECT_TRUE(window.waitForOutput(shown + kWaitingLine)) << window.output();
  EXPECT_FALSE(window.ended());
  EXPECT_TRUE(folder.readFile(kDataFile) == (c.setUp ? std::nullopt : std::optional<std::string>(before)))
      << "changed without the lock";

  ASSERT_TRUE(held.release());
  window.type(c.afterLock);
  RunResult run = window.wait();
  EXPECT_EQ(run.exitStatus, 1);
  // Once the lock is taken the line is erased, and the screen goes on from
  // where the line began.
  EXPECT_EQ(run.output.substr(0, shown.size() + kWaitingLine.size() + kEraseLine.size()),
            shown + kWaitingLine + kEraseLine);
  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_GE(file.size(), kHeaderSize);
  EXPECT_EQ(file.substr(0, 30), c.changed.substr(0, 30));
  EXPECT_EQ(file.substr(kHeaderSize), c.changed.substr(kHeaderSize));
}

std::string afterLogin(const std::string& typed) { return std::string(kLoginInput) + typed; }
std::string afterMenu(const std::string& shown) { return startupToLogin() + mainMenu() + shown; }

INSTANTIATE_TEST_SUITE_P(
    Concurrency, LockHeldElsewhere,
    ::testing::Values(
        LockWaitCase{"Add", afterLogin("1\n8\nNew Book\nNew Author\nStudent\n2/2/2002\n"), afterMenu(addDialogue()),
                     "0\n",
                     clearTextHeader() + typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001) +
                         typedBookRecord(8, "New Book", "New Author", "Student", 2, 2, 2002)},
        LockWaitCase{"Delete", afterLogin("4\n1\n"), afterMenu(deleteScreen()), "0\n", clearTextHeader()},
        LockWaitCase{"Update", afterLogin("5\nnewdesk\nnewpass\n"), afterMenu(updateScreen()), "\n",
                     clearTextHeader("newdesk\n") +
                         typedBookRecord(1, "Old Book", "Old Author", "Student", 1, 1, 2001)},
        LockWaitCase{"SetUp", "newdesk\npw\npw\n",
                     firstRunIntro() + newUsernamePrompt() + newPasswordPrompt() + repeatPasswordPrompt(),
                     "newdesk\npw\n0\n", clearTextHeader("newdesk\n"), true}),
    [](const auto& info) { return std::string(info.param.label); });

// Whether the process is stopped right now, as /proc tells.
bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// Ctrl-Z in the middle of a large delete: the stop waits until the delete
// has put its new file in place and let go of the lock, so the stopped job
// keeps no other desk waiting. The stop is sent once the scratch file is
// there, which is while the lock is held unless the copy ends first; then
// the stop comes after the lock anyway.
TEST(Concurrency, AStopDuringADeleteWaitsUntilTheLockIsLetGo) {
  TestFolder folder;
  std::string records;
  for (std::uint32_t id = 0; id < 150000; ++id) records += typedBookRecord(id % 7, "Book", "Author", "Student", 1, 1, 2000);
  folder.writeFile(kDataFile, clearTextHeader() + records);
  std::string kept = clearTextHeader();
  for (std::uint32_t id = 0; id < 150000; ++id)
    if (id % 7 != 3) kept += typedBookRecord(id % 7, "Book", "Author", "Student", 1, 1, 2000);

  RunOptions stoppable = deadlockGuard();
  stoppable.stoppable = true;
  BackgroundProgram deleter(folder, stoppable);
  deleter.type(std::string(kLoginInput) + "4\n3\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  std::error_code unknown;
  while (!folder.exists(kTempFile) && std::filesystem::file_size(folder.pathOf(kDataFile), unknown) != kept.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the delete never began";
  }
  deleter.kill(SIGTSTP);
  while (!isStopped(deleter.pid())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stop never came";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(deskLockIsFree(folder)) << "stopped while holding the lock";
  EXPECT_FALSE(folder.exists(kTempFile));
  EXPECT_TRUE(folder.readFile(kDataFile) == kept) << "stopped before its delete was done";

  deleter.kill(SIGCONT);
  deleter.type("0\n");
  RunResult run = deleter.wait();
  EXPECT_EQ(run.exitStatus, 1);
}

// Two windows start the first-run set-up in one new folder at once: one of
// them puts its data file in place, the other never replaces it, and the
// desk ends with one whole data file that admits the first one's login.
TEST(Concurrency, TwoFirstRunSetUpsAtOnceMakeOneWholeDataFile) {
  TestFolder folder;
  BackgroundProgram alpha(folder, deadlockGuard());
  BackgroundProgram beta(folder, deadlockGuard());
  alpha.type("alpha\npwA\npwA\nalpha\npwA\n0\n");
  beta.type("beta\npwB\npwB\nbeta\npwB\n0\n");
  RunResult a = alpha.wait();
  RunResult b = beta.wait();

  // The one whose login works leaves by the menu (status 1); the other's
  // attempts all fail (status 0).
  EXPECT_EQ(a.exitStatus + b.exitStatus, 1) << "alpha " << a.exitStatus << ", beta " << b.exitStatus;
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize);
  const std::string winner = a.exitStatus == 1 ? "alpha\n" : "beta\n";
  EXPECT_EQ(file.substr(0, 30), winner + std::string(30 - winner.size(), '\0'));
}

}  // namespace
}  // namespace desk::testing
