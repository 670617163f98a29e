// Typed NUL bytes: a typed line's text ends at its first NUL for every
// comparison and check, and a stored text field holds nothing but NULs after
// its text.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

using namespace std::string_literals;

TEST(TypedNul, ALineOfANulAloneMatchesNoHeaderWithoutAUsername) {
  TestFolder folder;
  const std::string header = clearTextHeader("", "secret\n");
  folder.writeFile(kDataFile, header);
  const std::string attempt = "\0\nsecret\n"s;
  RunResult run = runProgram(folder, attempt + attempt + attempt + attempt);

  std::string expected = welcomeScreen() + loginScreen();
  for (int i = 0; i < 4; ++i) expected += usernamePrompt() + passwordPrompt() + loginFailedLine();
  EXPECT_EQ(run.output, expected + loginFailedScreen());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(folder.readFile(kDataFile), header);
}

// A login line that holds a NUL (Ctrl-@) is refused at Update and asked for
// again, before anything is written: stored, its text would end at the NUL,
// and only a line holding the NUL again would admit.
TEST(TypedNul, AnUpdateRefusesALoginLineHoldingANul) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult update = runProgram(folder, std::string(kLoginInput) + "5\n" + "ne\0wu\n"s + "newu\n" + "n\0p\n"s +
                                            "np\n" + "\n");
  const std::string usernameRefused = "\n\t\t\tUsername must not hold a NUL character (Ctrl-@).";
  const std::string passwordRefused = "\n\t\t\tPassword must not hold a NUL character (Ctrl-@).";
  EXPECT_EQ(update.output, startupToLogin() + mainMenu() + frame("Update Credential") + "\n\n\t\t\tNew Username:" +
                               usernameRefused + "\n\n\t\t\tNew Username:" + "\n\n\t\t\tNew Password:" +
                               passwordRefused + "\n\n\t\t\tNew Password:" + updateDone());
  EXPECT_EQ(update.exitStatus, 1);
  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize);
  EXPECT_EQ(file.substr(0, 30), "newu\n" + std::string(25, '\0'));

  RunResult login = runProgram(folder, "newu\nnp\n0\n");
  EXPECT_EQ(login.output, welcomeScreen() + loginScreen() + usernamePrompt() + passwordPrompt() + mainMenu() + thankYou());
  EXPECT_EQ(login.exitStatus, 1);
}

// The same at set-up, with the words that say why, not those of a username
// of the wrong length; a repeat holding a NUL differs from the password.
TEST(TypedNul, SetUpRefusesALoginLineHoldingANul) {
  TestFolder folder;
  RunResult setUp = runProgram(folder, "ne\0wu\n"s + "newu\n" + "n\0p\n"s + "np\n" + "np\0\n"s + "np\n" + "np\n" +
                                           "newu\nnp\n0\n");
  EXPECT_EQ(setUp.output, firstRunIntro() + newUsernamePrompt() + "\n\t\t\tUsername must not hold a NUL character (Ctrl-@)." +
                              newUsernamePrompt() + newPasswordPrompt() +
                              "\n\t\t\tPassword must not hold a NUL character (Ctrl-@)." + newPasswordPrompt() +
                              repeatPasswordPrompt() + passwordsDiffer() + newPasswordPrompt() + repeatPasswordPrompt() +
                              welcomeScreen() + loginScreen() + usernamePrompt() + passwordPrompt() + mainMenu() +
                              thankYou());
  EXPECT_EQ(setUp.exitStatus, 1);
}

TEST(TypedNul, AnAddedNameIsCheckedAndStoredAsItsTextBeforeTheNul) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  // "123" after the NUL would not pass the name check, and is not stored.
  RunResult run = runProgram(folder, std::string(kLoginInput) + "1\n7\n" + "Emma\0" "123\n"s + "Jane\nAnne\n2/2/2002\n0\n");

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + addDialogue() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + bookRecord(7, "Emma", "Jane\n", "Anne\n", 2, 2, 2002));
}

}  // namespace
}  // namespace desk::testing
