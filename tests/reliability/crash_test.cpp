// A program killed in the middle of a change (a power cut, a closed window)
// never costs the data file: it is always there, holding the records as
// they were before the change or as they are after it.
//
// Each run is killed with SIGKILL after a seeded random delay that spans the
// measured duration of an unkilled run, so that the kills fall before,
// during and after the writes, the sync and the rename. For a delete the
// delay counts from the moment the ID is typed, since copying the file takes
// nearly all its time; an add takes microseconds once its input is there, so
// its delay counts from the start of the run and the kills fall anywhere in
// its dialogue, its write and its sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "background_program.h"
#include "expectations.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::microseconds;

constexpr char kDeletePrompt[] = "Enter Book ID NO. for delete:";
constexpr char kBookIdPrompt[] = "Book ID NO  = ";

std::string recordWithId(std::uint32_t id) {
  return typedBookRecord(id, "Register Book", "Register Author", "Student", 1 + static_cast<int>(id % 28),
                         1 + static_cast<int>(id % 12), 1900 + static_cast<int>(id % 8000));
}

// Delays up to how long an operation takes from its last input to the end
// of the run, measured on runs that are not killed (the longest of them, with
// a margin). Half are drawn evenly over that span and half evenly over its
// logarithm, so that the first microseconds, where an add still has to
// write, get their share of kills as well.
class DelayRange {
 public:
  void measured(Clock::duration taken) { longest_ = std::max(longest_, taken); }
  Microseconds draw(std::mt19937& random) const {
    const double span = static_cast<double>(std::chrono::duration_cast<Microseconds>(longest_ * 5 / 4).count()) + 1;
    const double drawn = std::bernoulli_distribution(0.5)(random)
                             ? std::uniform_real_distribution<double>(0, span)(random)
                             : std::exp(std::uniform_real_distribution<double>(0, std::log(span))(random));
    return Microseconds(static_cast<long long>(drawn));
  }

 private:
  Clock::duration longest_{};
};

// One run of the program: the operation is reached with `toPrompt`, and once
// `prompt` shows, `rest` is typed and the run is killed after `delay` (or
// left to end by itself when there is none). Without a prompt everything is
// typed at once and the delay counts from the start of the run.
RunResult runKilledAfter(const TestFolder& folder, const std::string& toPrompt, const char* prompt,
                         const std::string& rest, std::optional<Microseconds> delay, Clock::duration& taken) {
  auto start = Clock::now();
  BackgroundProgram run(folder);
  run.type(toPrompt);
  if (prompt) {
    EXPECT_TRUE(run.waitForOutput(prompt)) << run.output();
    start = Clock::now();
  }
  run.type(rest);
  if (delay) {
    std::this_thread::sleep_for(*delay);
    run.kill();
  }
  RunResult result = run.wait();
  taken = Clock::now() - start;
  return result;
}

TEST(Crash, KilledDeleteLeavesTheFileBeforeOrAfter) {
  constexpr std::uint32_t kRecords = 20000;
  constexpr int kKills = 100;
  constexpr int kMeasuringRuns = 3;
  constexpr unsigned kSeed = 4404;
  std::mt19937 random(kSeed);

  std::vector<std::uint32_t> ids;  // the records' IDs, in file order
  std::string file = clearTextHeader();
  file.reserve(kHeaderSize + kRecordSize * kRecords);
  for (std::uint32_t id = 1; id <= kRecords; ++id) {
    ids.push_back(id);
    file += recordWithId(id);
  }
  TestFolder folder;
  folder.writeFile(kDataFile, file);

  DelayRange delays;
  int replaced = 0;
  int leftovers = 0;
  for (int round = 0; round < kMeasuringRuns + kKills; ++round) {
    const bool measuring = round < kMeasuringRuns;
    const std::size_t index = std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random);
    const std::uint32_t id = ids[index];
    const std::size_t at = kHeaderSize + kRecordSize * index;
    const std::string after = file.substr(0, at) + file.substr(at + kRecordSize);
    std::optional<Microseconds> delay;
    if (!measuring) delay = delays.draw(random);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round) + ", deleting ID " +
                 std::to_string(id) + (delay ? ", killed after " + std::to_string(delay->count()) + " us" : ""));

    Clock::duration taken;
    RunResult run = runKilledAfter(folder, std::string(kLoginInput) + "4\n", kDeletePrompt,
                                   std::to_string(id) + "\n0\n", delay, taken);
    if (run.signal == 0) {
      // Not killed in time: the delete finished and said so.
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.errorOutput, "");
      EXPECT_NE(run.output.find("Record deleted successfully....."), std::string::npos);
    } else {
      // A killed run promises nothing on its standard error: the kill may
      // land in the sanitizers' own work at exit, which then reports it.
      EXPECT_EQ(run.signal, SIGKILL);
    }
    if (measuring) delays.measured(taken);

    const std::optional<std::string> now = folder.readFile(kDataFile);
    ASSERT_TRUE(now.has_value()) << "no data file";
    if (*now == after) {
      file = after;
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
      ++replaced;
    } else {
      // Not printed: the file is megabytes long.
      ASSERT_TRUE(*now == file) << "the data file is neither as before nor as after the delete (" << now->size()
                                << " bytes; before " << file.size() << ", after " << after.size() << ")";
      ASSERT_NE(run.signal, 0) << "a delete that finished left the file unchanged";
    }
    // Whatever the killed run left under the temporary name is there when
    // the next round's delete starts.
    if (folder.exists(kTempFile)) ++leftovers;
  }
  // For the record of what the kills hit; no timing is asserted.
  RecordProperty("kills", kKills);
  RecordProperty("deletes_completed", replaced);
  RecordProperty("temp_files_left_behind", leftovers);

  // A temporary file left behind (one is planted if no kill left one) does
  // no harm: the next delete replaces the data file as if it were not there.
  if (!folder.exists(kTempFile)) folder.writeFile(kTempFile, file.substr(0, file.size() / 2) + "torn");
  const std::uint32_t id = ids.front();
  Clock::duration taken;
  RunResult run = runKilledAfter(folder, std::string(kLoginInput) + "4\n", kDeletePrompt,
                                 std::to_string(id) + "\n0\n", std::nullopt, taken);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_NE(run.output.find("Record deleted successfully....."), std::string::npos);
  EXPECT_TRUE(folder.readFile(kDataFile) == file.substr(0, kHeaderSize) + file.substr(kHeaderSize + kRecordSize));
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// What a killed add may leave after the file's last whole record, given the
// bytes that stood there before (`tail`, shorter than a record) and the
// record it was writing. The record goes in one write at the record
// boundary; a kill can still tear that write where it crosses a page, so
// the file may end in the record's first bytes (over what remains of the old
// tail). That is accepted: it lies after the last whole record, where
// readers never look, and the next add writes its record from the boundary
// over it. The records before the boundary are never touched.
bool isTornWriteOf(const std::string& rest, const std::string& tail, const std::string& record) {
  for (std::size_t written = 0; written < kRecordSize; ++written) {
    std::string torn = record.substr(0, written);
    if (tail.size() > written) torn += tail.substr(written);
    if (rest == torn) return true;
  }
  return false;
}

TEST(Crash, KilledAddLeavesTheOldRecordsAndAtMostTheNewOne) {
  constexpr int kKills = 100;
  constexpr int kMeasuringRuns = 3;
  constexpr unsigned kSeed = 4401;
  std::mt19937 random(kSeed);

  // Three whole records, then the torn end of an earlier add, which the
  // first add must write over from the boundary.
  std::string records = clearTextHeader() + recordWithId(1) + recordWithId(2) + recordWithId(3);
  std::string tail = recordWithId(77).substr(0, 200);
  TestFolder folder;
  folder.writeFile(kDataFile, records + tail);

  DelayRange delays;
  int added = 0;
  for (int round = 0; round < kMeasuringRuns + kKills; ++round) {
    const bool measuring = round < kMeasuringRuns;
    const std::uint32_t id = 1000 + static_cast<std::uint32_t>(round);
    const std::string record = recordWithId(id);
    std::optional<Microseconds> delay;
    if (!measuring) delay = delays.draw(random);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round) + ", adding ID " +
                 std::to_string(id) + (delay ? ", killed after " + std::to_string(delay->count()) + " us" : ""));

    Clock::duration taken;
    RunResult run = runKilledAfter(folder, std::string(kLoginInput) + "1\n", nullptr,
                                   std::to_string(id) + "\nRegister Book\nRegister Author\nStudent\n" +
                                       std::to_string(1 + id % 28) + "/" + std::to_string(1 + id % 12) + "/" +
                                       std::to_string(1900 + id % 8000) + "\n0\n",
                                   delay, taken);
    if (run.signal == 0) {
      EXPECT_EQ(run.exitStatus, 1);
      EXPECT_EQ(run.errorOutput, "");
    } else {
      // As above, nothing is asked of a killed run's standard error.
      EXPECT_EQ(run.signal, SIGKILL);
    }
    if (measuring) delays.measured(taken);

    const std::optional<std::string> now = folder.readFile(kDataFile);
    ASSERT_TRUE(now.has_value()) << "no data file";
    ASSERT_GE(now->size(), records.size());
    ASSERT_TRUE(now->compare(0, records.size(), records) == 0) << "the records before the add changed";
    const std::string rest = now->substr(records.size());
    if (rest == record) {
      records += record;
      tail.clear();
      ++added;
    } else {
      ASSERT_NE(run.signal, 0) << "an add that finished did not leave its record";
      ASSERT_TRUE(isTornWriteOf(rest, tail, record))
          << "after the last whole record the file holds " << rest.size() << " bytes that are neither the old "
          << tail.size() << " bytes nor the start of the new record";
      tail = rest;
    }
  }
  RecordProperty("kills", kKills);
  RecordProperty("adds_completed", added);

  // A later add goes at the record boundary, over any torn end, and the
  // file is whole again.
  Clock::duration taken;
  RunResult run = runKilledAfter(folder, std::string(kLoginInput) + "1\n", kBookIdPrompt,
                                 "5000\nLast Book\nLast Author\nStudent\n1/1/2000\n0\n", std::nullopt, taken);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
  const std::string last = typedBookRecord(5000, "Last Book", "Last Author", "Student", 1, 1, 2000);
  EXPECT_TRUE(folder.readFile(kDataFile) == records + last);
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// What first-run set-up may leave when it is killed: no data file, or one
// holding the whole header of the login typed, never a part of it.
constexpr char kSetUpInput[] = "name\npw\npw\n";

void expectNoDataFileOrAWholeOne(const TestFolder& folder) {
  const std::optional<std::string> file = folder.readFile(kDataFile);
  if (!file) return;
  ASSERT_EQ(file->size(), kHeaderSize) << "a data file that locks the desk out";
  expectWrittenHeader(*file, "name\n");
}

// The next start finishes what a killed set-up began: it sets up the desk
// when there is no data file, logs in with the login typed when there is
// one, and leaves nothing else in the folder.
void expectTheNextStartToWork(const TestFolder& folder) {
  const bool setUp = !folder.exists(kDataFile);
  RunResult run = runProgram(folder, std::string(setUp ? kSetUpInput : "") + "name\npw\n0\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("Thank you!!!"), std::string::npos) << "the login typed at set-up does not work";
  EXPECT_EQ(folder.names(), std::vector<std::string>{kDataFile});
}

// strace kills the program as it enters the n-th call of each system call
// that set-up uses to make the data file: the lock on the lock file,
// the header's write, the syncs, the rename into place and the removal of a
// set-up file's name. The sweep of each call ends at the first n that the
// run survives. That run's exit status is not checked: in the sanitizer
// build the leak check cannot work under strace and fails the exit; the
// next start, untraced, shows what it left.
TEST(Crash, SetUpKilledAtEachOfItsCallsLeavesNoDataFileOrAWholeOne) {
  int kills = 0;
  for (const char* systemCall : {"fcntl", "pwrite64", "fsync", "renameat2", "unlink"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(systemCall) + " call " + std::to_string(n));
      ASSERT_LE(n, 10) << "set-up makes no more calls than this";
      TestFolder folder;
      RunOptions options;
      options.startedBy = {"strace", "-f", "-o", "/dev/null", "-e",
                           std::string("inject=") + systemCall + ":signal=SIGKILL:when=" + std::to_string(n)};
      RunResult run = runProgram(folder, kSetUpInput, options);
      ASSERT_NE(run.exitStatus, 127) << "strace is missing";
      expectNoDataFileOrAWholeOne(folder);
      expectTheNextStartToWork(folder);
      if (run.signal == 0) break;
      EXPECT_EQ(run.signal, SIGKILL);
      ++kills;
    }
  }
  RecordProperty("kills", kills);
}

// SIGKILL at seeded random moments of set-up, from the start of the run to
// a little after its end, in one folder: each start removes what the killed
// one before it left, and a data file, once whole, is removed by the test so
// that set-up runs again.
TEST(Crash, SetUpKilledAtRandomMomentsLeavesNoDataFileOrAWholeOne) {
  constexpr int kKills = 40;
  constexpr int kMeasuringRuns = 3;
  constexpr unsigned kSeed = 4408;
  std::mt19937 random(kSeed);
  TestFolder folder;
  DelayRange delays;
  int completed = 0;
  for (int round = 0; round < kMeasuringRuns + kKills; ++round) {
    const bool measuring = round < kMeasuringRuns;
    std::optional<Microseconds> delay;
    if (!measuring) delay = delays.draw(random);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round) +
                 (delay ? ", killed after " + std::to_string(delay->count()) + " us" : ""));
    Clock::duration taken;
    RunResult run = runKilledAfter(folder, "", nullptr, kSetUpInput, delay, taken);
    if (measuring) delays.measured(taken);
    if (run.signal != 0) {
      EXPECT_EQ(run.signal, SIGKILL);
    }
    expectNoDataFileOrAWholeOne(folder);
    if (folder.exists(kDataFile)) {
      ++completed;
      ASSERT_EQ(::unlink(folder.pathOf(kDataFile).c_str()), 0);
    }
  }
  RecordProperty("kills", kKills);
  RecordProperty("set_ups_completed", completed);
  expectTheNextStartToWork(folder);
}

// SIGKILL at seeded random moments of updates that go back and forth
// between two logins, on one register: after each kill and the start that
// follows it (which undoes an update cut short), the desk admits the old
// login or the new one, and its header is the old one byte for byte or the
// new one, never a mix; no journal is left. The update spends nearly all of
// its time on the new password's digest, before it takes the lock, so the
// delays are drawn around the measured moment of its write: from half of the
// measured time from the typed password to the closing prompt, to a little
// past it, half of them in its last twentieth. How many kills land in the
// writes is recorded, not asserted: the sweep of each call in
// tests/fault_injection covers every point between two calls.
TEST(Crash, UpdateKilledAtRandomMomentsLeavesTheOldLoginOrTheNew) {
  constexpr int kKills = 40;
  constexpr int kMeasuringRuns = 3;
  constexpr unsigned kSeed = 4412;
  std::mt19937 random(kSeed);
  struct Login {
    std::string username, password;
  };
  const Login logins[2] = {{"admin\n", "secret\n"}, {"librarian\n", "new pass\n"}};
  std::string records;
  for (std::uint32_t id = 1; id <= 200; ++id) records += recordWithId(id);
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + records);

  int current = 0;
  std::string header = clearTextHeader();
  Clock::duration longest{};
  int changed = 0;
  int journalsLeft = 0;
  for (int round = 0; round < kMeasuringRuns + kKills; ++round) {
    const bool measuring = round < kMeasuringRuns;
    const Login& from = logins[current];
    const Login& to = logins[1 - current];
    Microseconds delay{};
    if (!measuring) {
      // Half of them in the last twentieth of the span, where the writes are.
      const auto span = std::chrono::duration_cast<Microseconds>(longest).count();
      const long long from = std::bernoulli_distribution(0.5)(random) ? span * 19 / 20 : span / 2;
      delay = Microseconds(std::uniform_int_distribution<long long>(from, span * 21 / 20)(random));
    }
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round) +
                 (measuring ? "" : ", killed after " + std::to_string(delay.count()) + " us"));

    {
      BackgroundProgram run(folder);
      run.type(from.username + from.password + "5\n");
      ASSERT_TRUE(run.waitForOutput("New Username:")) << run.output();
      run.type(to.username);
      ASSERT_TRUE(run.waitForOutput("New Password:")) << run.output();
      const auto typed = Clock::now();
      run.type(to.password);
      if (measuring) {
        ASSERT_TRUE(run.waitForOutput("Login Again:")) << run.output();
        longest = std::max(longest, Clock::now() - typed);
      } else {
        std::this_thread::sleep_for(delay);
      }
      run.kill();
      run.wait();
    }
    if (folder.exists(kJournalFile)) ++journalsLeft;
    // The next start, given no input: its login fails, after it has put
    // right what the kill left.
    RunResult start = runProgram(folder, "");
    EXPECT_EQ(start.output.find("File is not opened"), std::string::npos);
    ASSERT_EQ(folder.names(), std::vector<std::string>{kDataFile});
    const std::string file = folder.readFile(kDataFile).value_or("");
    ASSERT_EQ(file.size(), kHeaderSize + records.size());
    ASSERT_EQ(file.substr(kHeaderSize), records);
    if (file.substr(0, kHeaderSize) == header) continue;
    // Changed: it is the new login, whole, which admits the new password.
    ASSERT_EQ(file.substr(0, to.username.size()), to.username);
    RunResult login = runProgram(folder, to.username + to.password + "0\n");
    ASSERT_EQ(login.output, startupToLogin() + mainMenu() + thankYou()) << "the new login is not admitted";
    header = file.substr(0, kHeaderSize);
    current = 1 - current;
    if (!measuring) ++changed;
  }
  RecordProperty("kills", kKills);
  RecordProperty("updates_completed", changed);
  RecordProperty("journals_left", journalsLeft);
}

// A delete killed while it holds the lock, as it is about to rename its copy
// into place: the system lets go of the lock with the process, so the next
// desk's add goes on at once, with the screens of a run that never waits.
TEST(Crash, KilledWhileHoldingTheLockLetsTheNextDeskGoOn) {
  TestFolder folder;
  const std::string records = recordWithId(1) + recordWithId(2);
  folder.writeFile(kDataFile, clearTextHeader() + records);
  RunOptions killedAtRename;
  killedAtRename.startedBy = {"strace", "-f", "-o", "/dev/null", "-e",
                              "inject=rename,renameat,renameat2:signal=SIGKILL:when=1"};
  RunResult killed = runProgram(folder, std::string(kLoginInput) + "4\n1\n0\n", killedAtRename);
  ASSERT_NE(killed.exitStatus, 127) << "strace is missing";
  ASSERT_EQ(killed.signal, SIGKILL);
  EXPECT_TRUE(folder.readFile(kDataFile) == clearTextHeader() + records);

  RunResult next = runProgram(folder, std::string(kLoginInput) + "1\n3\nDune\nAuthor\nStudent\n1/1/2000\n0\n");
  EXPECT_EQ(next.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(next.exitStatus, 1);
  EXPECT_TRUE(folder.readFile(kDataFile) ==
              clearTextHeader() + records + typedBookRecord(3, "Dune", "Author", "Student", 1, 1, 2000));
}

}  // namespace
}  // namespace desk::testing
