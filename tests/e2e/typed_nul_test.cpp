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

TEST(TypedNul, AnUpdatedLoginIsItsTextBeforeTheNul) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  RunResult update = runProgram(folder, std::string(kLoginInput) + "5\n" + "lib\0zzz\n"s + "pw\0junk\n"s + "\n");
  ASSERT_EQ(update.exitStatus, 1);
  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize);
  EXPECT_EQ(file.substr(0, 30), "lib" + std::string(27, '\0'));

  // Whatever stands after the NULs typed now, the texts before them match.
  RunResult login = runProgram(folder, "lib\0x\npw\0y\n0\n"s);
  EXPECT_EQ(login.output, welcomeScreen() + loginScreen() + usernamePrompt() + passwordPrompt() + mainMenu() + thankYou());
  EXPECT_EQ(login.exitStatus, 1);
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
