// Several desks on one register in a database: adds and deletes of
// different programs, each its own transaction, lose nothing and repeat
// nothing, and the register's order is the order in which they committed.
// The tests wait on what the programs show, never on a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "background_program.h"
#include "desk_database.h"
#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Waits until the program has shown `piece` `times` times in all; false
// when it ended first. The time guards against a hang only.
bool waitForShown(BackgroundProgram& program, const std::string& piece, std::size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  for (;;) {
    if (occurrences(program.output(), piece) >= times) return true;
    if (program.ended()) return occurrences(program.output(), piece) >= times;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class DatabaseDesks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
  }
};

constexpr int kDesks = 8;
constexpr int kRounds = 10;

// Desk d's records of round r: a kept one, and one that it deletes in the
// next round (the last round's stay).
std::uint32_t keptId(int round, int desk) { return static_cast<std::uint32_t>(1000 * (round + 1) + desk); }
std::uint32_t passingId(int round, int desk) { return keptId(round, desk) + 100; }
// Names take letters alone: the ID's digits as the letters a to j.
std::string bookOf(std::uint32_t id) {
  std::string name = "Book ";
  for (char digit : std::to_string(id)) name += static_cast<char>('a' + (digit - '0'));
  return name;
}
std::string deskOf(int desk) { return std::string("Desk ") + static_cast<char>('A' + desk); }
std::string addOf(std::uint32_t id, int desk) {
  return "1\n" + std::to_string(id) + "\n" + bookOf(id) + "\n" + deskOf(desk) + "\nStudent\n" +
         std::to_string(1 + desk) + "/3/2024\n";
}
std::string recordOf(std::uint32_t id, int desk) {
  return typedBookRecord(id, bookOf(id), deskOf(desk), "Student", 1 + desk, 3, 2024);
}

// Eight desks, ten rounds. In each round every desk adds two records and
// deletes the one it added to go in the round before, all at once; the
// next round begins when every desk has shown its menu again. So every
// record of a round was committed after every record of the round before,
// and each desk's two adds in the order it typed them: the register holds
// the records of round after round in that order, each desk's pair in
// order, none lost and none twice, and a View shows exactly the register.
//
// The desks run as the case says: all the programs under test, or, in the
// run against the Windows build, every other desk this build's own POSIX
// program, both builds on one register at once.
struct DesksCase {
  const char* label;
  bool bothBuilds;
};

class EightDesks : public ::testing::TestWithParam<DesksCase> {
 protected:
  void SetUp() override {
    if (sharedServerFolder().empty()) GTEST_SKIP() << "LENDING_DESK_POSTGRES_FOLDER is not set: run under CTest";
    if (GetParam().bothBuilds && programPath() == builtProgramPath())
      GTEST_SKIP() << "the environment names no Windows build";
  }
};

TEST_P(EightDesks, AddingAndDeletingAtOnceKeepEveryRecordInTheOrderOfTheirCommits) {
  DeskDatabase database(sharedServerFolder());
  TestFolder folder;
  database.configure(folder);
  std::vector<std::unique_ptr<BackgroundProgram>> desks;
  for (int desk = 0; desk < kDesks; ++desk) {
    RunOptions options;
    if (GetParam().bothBuilds && desk % 2 == 1) options.program = builtProgramPath();
    desks.push_back(std::make_unique<BackgroundProgram>(folder, options));
    desks.back()->type(kLoginInput);
  }
  std::size_t menus = 1;
  for (int round = 0; round < kRounds; ++round) {
    for (int desk = 0; desk < kDesks; ++desk) {
      std::string typed = addOf(keptId(round, desk), desk) + addOf(passingId(round, desk), desk);
      if (round > 0) typed += "4\n" + std::to_string(passingId(round - 1, desk)) + "\n";
      desks[desk]->type(typed);
    }
    menus += round > 0 ? 3 : 2;
    for (int desk = 0; desk < kDesks; ++desk)
      ASSERT_TRUE(waitForShown(*desks[desk], mainMenu(), menus)) << "desk " << desk << ", round " << round;
  }
  for (int desk = 0; desk < kDesks; ++desk) {
    desks[desk]->type("0\n");
    const RunResult run = desks[desk]->wait();
    EXPECT_EQ(run.exitStatus, 1) << "desk " << desk;
    EXPECT_EQ(run.errorOutput, "") << "desk " << desk;
    EXPECT_EQ(occurrences(run.output, recordDeleted()), static_cast<std::size_t>(kRounds - 1)) << "desk " << desk;
    EXPECT_EQ(run.output.find("Facing issue"), std::string::npos) << "desk " << desk;
  }

  const std::vector<std::string> records = database.records();
  std::vector<std::uint32_t> ids;
  for (const std::string& record : records) ids.push_back(u32At(record, 0));
  std::size_t at = 0;
  for (int round = 0; round < kRounds; ++round) {
    // This round's records, in some order of the desks, before any of the next round's.
    std::vector<std::string> expected;
    for (int desk = 0; desk < kDesks; ++desk) {
      expected.push_back(recordOf(keptId(round, desk), desk));
      if (round == kRounds - 1) expected.push_back(recordOf(passingId(round, desk), desk));
    }
    ASSERT_LE(at + expected.size(), records.size()) << "records lost";
    std::vector<std::string> found(records.begin() + static_cast<std::ptrdiff_t>(at),
                                   records.begin() + static_cast<std::ptrdiff_t>(at + expected.size()));
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << "round " << round;
    at += expected.size();
  }
  EXPECT_EQ(records.size(), at) << "records twice or from nowhere";
  // Each desk's last pair in the order it added them.
  for (int desk = 0; desk < kDesks; ++desk) {
    const auto kept = std::find(ids.begin(), ids.end(), keptId(kRounds - 1, desk));
    const auto passing = std::find(ids.begin(), ids.end(), passingId(kRounds - 1, desk));
    EXPECT_LT(kept, passing) << "desk " << desk;
  }

  // A View shows the register as it stands, in its order.
  std::string listing;
  std::uint64_t count = 1;
  for (const std::string& record : records) {
    const std::uint32_t id = u32At(record, 0);
    const int desk = static_cast<int>(id % 100);
    listing += viewedRecord(count++, id, bookOf(id) + "\n", deskOf(desk) + "\n", 1 + desk, 3, 2024);
  }
  const RunResult view = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n");
  EXPECT_EQ(view.output, startupToLogin() + mainMenu() + viewScreen() + listing + viewClosing() + mainMenu() + thankYou());
  EXPECT_EQ(view.exitStatus, 1);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"lending-desk.ini"}) << "no data file beside the database";
}

INSTANTIATE_TEST_SUITE_P(DatabaseDesks, EightDesks,
                         ::testing::Values(DesksCase{"OneBuild", false}, DesksCase{"BothBuilds", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Two desks run the first-run set-up on one database without the tables,
// each typing its new login, and both confirm it at once: one makes the
// register; the other finds it made, stores nothing, and goes on to the
// login with the winner's register, whose login it does not know. Each
// shows what the same race shows on one folder's data file, byte for byte.
TEST_F(DatabaseDesks, TwoSetUpsAtOnceLeaveOneWinnerAndTheOtherAtItsLogin) {
  struct Race {
    RunResult alpha, bravo;
  };
  // Both stand at the repeat prompt before either confirms.
  const auto race = [](const TestFolder& folder) {
    BackgroundProgram alpha(folder);
    BackgroundProgram bravo(folder);
    alpha.type("alpha\npwA\n");
    bravo.type("bravo\npwB\n");
    EXPECT_TRUE(alpha.waitForOutput(repeatPasswordPrompt()));
    EXPECT_TRUE(bravo.waitForOutput(repeatPasswordPrompt()));
    alpha.type("pwA\nalpha\npwA\n0\n");
    bravo.type("pwB\nbravo\npwB\n0\n");
    return Race{alpha.wait(), bravo.wait()};
  };
  const auto winnerAndLoser = [](Race& r) -> std::pair<RunResult*, RunResult*> {
    if (r.alpha.exitStatus == 1) return {&r.alpha, &r.bravo};
    return {&r.bravo, &r.alpha};
  };

  DeskDatabase database(sharedServerFolder(), false);
  TestFolder onDatabase;
  database.configure(onDatabase);
  Race databaseRace = race(onDatabase);
  EXPECT_EQ(databaseRace.alpha.exitStatus + databaseRace.bravo.exitStatus, 1)
      << "alpha " << databaseRace.alpha.exitStatus << ", bravo " << databaseRace.bravo.exitStatus;
  const std::string winner = databaseRace.alpha.exitStatus == 1 ? "alpha\n" : "bravo\n";
  EXPECT_EQ(database.login().substr(0, 30), winner + std::string(30 - winner.size(), '\0'));
  EXPECT_EQ(database.records(), std::vector<std::string>{});
  EXPECT_EQ(onDatabase.names(), std::vector<std::string>{"lending-desk.ini"});

  TestFolder onFile;
  Race fileRace = race(onFile);
  ASSERT_EQ(fileRace.alpha.exitStatus + fileRace.bravo.exitStatus, 1);
  auto [databaseWinner, databaseLoser] = winnerAndLoser(databaseRace);
  auto [fileWinner, fileLoser] = winnerAndLoser(fileRace);
  EXPECT_EQ(databaseWinner->output, fileWinner->output);
  EXPECT_EQ(databaseLoser->output, fileLoser->output);
  EXPECT_EQ(databaseLoser->exitStatus, fileLoser->exitStatus);
  EXPECT_EQ(databaseWinner->errorOutput + databaseLoser->errorOutput, "");
}

}  // namespace
}  // namespace desk::testing
