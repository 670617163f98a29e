// The main menu: reading the choice, invalid entries, leaving, and what a
// choice leaves on its line for the operation it runs.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

struct MenuCase {
  const char* label;
  std::string input;     // typed at the menu, after the login
  std::string expected;  // shown from the first menu on
  int exitStatus;
};


class MenuChoices : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuChoices, ShowExactlyWhatTheChoiceCalls) {
  const MenuCase& c = GetParam();
  TestFolder folder;
  const std::string file = clearTextHeader() + typedBookRecord(7, "Dune", "Frank Herbert", "Ann", 1, 2, 2020);
  folder.writeFile(kDataFile, file);
  RunResult run = runProgram(folder, kLoginInput + c.input);
  EXPECT_EQ(run.output, startupToLogin() + c.expected);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(folder.readFile(kDataFile), file);
}

const std::string kMenu = mainMenu();
const std::string kInvalidThenExit = kMenu + invalidChoice() + kMenu + thankYou();

// The Search screen finding the fixture's record, up to its closing prompt.
std::string searchFindingDune() {
  return frame("SEARCH BOOKS") + "\n\n\t\t\tEnter Book Name to search:" + "\n\t\t\tBook id = 7\n" +
         "\t\t\tBook name = Dune\n" + "\t\t\tBook authorName = Frank Herbert\n" +
         "\t\t\tBook issue date(day/month/year) =  (1/2/2020)" + "\n\n\n\t\t\tPress any key to go to main menu.....";
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuChoices,
    ::testing::Values(MenuCase{"ZeroSaysThankYou", "0\n", kMenu + thankYou(), 1},
                      MenuCase{"Six", "6\n0\n", kInvalidThenExit, 1},
                      MenuCase{"MinusOne", "-1\n0\n", kInvalidThenExit, 1},
                      MenuCase{"Twelve", "12\n0\n", kInvalidThenExit, 1},
                      // 2^32 must not wrap round to the exit.
                      MenuCase{"BeyondThirtyTwoBits", "4294967296\n0\n", kInvalidThenExit, 1},
                      MenuCase{"Word", "books\n0\n", kInvalidThenExit, 1},
                      // The rest of the line goes with the first word: one invalid text.
                      MenuCase{"TwoWords", "view books\n0\n", kInvalidThenExit, 1},
                      MenuCase{"EnterAloneIsNoEntry", "\n\n   0\n", kMenu + thankYou(), 1},
                      // Search throws the leftover letters away and reads the name afresh.
                      MenuCase{"TwoFollowedByLettersRunsSearch", "2abc\nDune\n\n0\n",
                               kMenu + searchFindingDune() + kMenu + thankYou(), 1},
                      MenuCase{"EndOfInput", "", kMenu + "\n", 1},
                      MenuCase{"EndOfInputAfterEmptyLines", "\n\n", kMenu + "\n", 1},
                      MenuCase{"EndOfInputAfterAnInvalidChoice", "7\n", kMenu + invalidChoice() + kMenu + "\n", 1}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
