// No typed password reaches the data file or the screen: first-run set-up
// and Update Password store only a salted verifier, fresh for every file.
//
// These runs make real verifiers, about 0.2 s each.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

constexpr std::size_t kPasswordOffset = 30;
constexpr std::size_t kPasswordFieldSize = 20;

std::string nulFilled(std::string_view text, std::size_t size) {
  std::string field(text);
  field.resize(size, '\0');
  return field;
}

// No four bytes in a row of the typed password stand anywhere in `bytes`, so
// neither the password nor a piece of it was stored. Shorter passwords are
// left to the checks on the field's form: four bytes are the fewest that the
// random salt and digest cannot be expected to hold by chance.
void expectNoPieceOf(std::string_view password, std::string_view bytes, std::string_view where) {
  for (std::size_t at = 0; at + 4 <= password.size(); ++at) {
    std::string_view piece = password.substr(at, 4);
    EXPECT_EQ(bytes.find(piece), std::string_view::npos) << where << " holds \"" << piece << "\" of the password";
  }
}

// The password field holds a verifier: its first byte is NUL, so it can
// never pass for a password kept as clear text.
void expectVerifierForm(std::string_view file) {
  ASSERT_GE(file.size(), kHeaderSize);
  EXPECT_EQ(file[kPasswordOffset], '\0');
  EXPECT_NE(file.substr(kPasswordOffset + 1, kPasswordFieldSize - 1), std::string(kPasswordFieldSize - 1, '\0'));
}

std::string setUpInput(std::string_view username, std::string_view password) {
  return std::string(username) + "\n" + std::string(password) + "\n" + std::string(password) + "\n";
}

std::string updateInput(std::string_view username, std::string_view password) {
  return std::string(kLoginInput) + "5\n" + std::string(username) + "\n" + std::string(password) + "\n\n";
}

std::string lengthName(const ::testing::TestParamInfo<std::string>& info) {
  return "Length" + std::to_string(info.param.size());
}

class SetUpPassword : public ::testing::TestWithParam<std::string> {};

TEST_P(SetUpPassword, IsInNeitherTheFileNorTheOutput) {
  const std::string& password = GetParam();
  TestFolder folder;
  RunResult run = runProgram(folder, setUpInput("desk", password));
  EXPECT_EQ(run.errorOutput, "");

  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize);
  EXPECT_EQ(file.substr(0, kPasswordOffset), nulFilled("desk\n", kPasswordOffset));
  expectVerifierForm(file);
  expectNoPieceOf(password, file, "the data file");
  expectNoPieceOf(password, run.output, "the screen");
}

// From one character to the longest that set-up takes.
INSTANTIATE_TEST_SUITE_P(Secrets, SetUpPassword,
                         ::testing::Values("Q", "Q7#q", "correct horse", std::string("Zx9!Zx9!Zx9!Zx9!Zx")),
                         lengthName);

class UpdatedPassword : public ::testing::TestWithParam<std::string> {};

TEST_P(UpdatedPassword, IsInNeitherTheFileNorTheOutput) {
  const std::string& password = GetParam();
  const std::string records = typedBookRecord(7, "Emma", "Jane", "Anne", 2, 2, 2002);
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader() + records);
  RunResult run = runProgram(folder, updateInput("desk", password));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");

  const std::string file = folder.readFile(kDataFile).value_or("");
  ASSERT_EQ(file.size(), kHeaderSize + records.size());
  EXPECT_EQ(file.substr(0, kPasswordOffset), nulFilled("desk\n", kPasswordOffset));
  expectVerifierForm(file);
  EXPECT_EQ(file.substr(kHeaderSize), records);
  // The whole line typed, also the part past the 19 characters that the
  // field takes.
  expectNoPieceOf(password, file, "the data file");
  expectNoPieceOf(password, run.output, "the screen");
}

// Update takes any line, an empty one included; a line longer than its field
// is cut to 19 characters.
INSTANTIATE_TEST_SUITE_P(Secrets, UpdatedPassword,
                         ::testing::Values("", "Q7#q", std::string("Zx9!Zx9!Zx9!Zx9!Zx9"),
                                           std::string("Zx9!Zx9!Zx9!Zx9!Zx9!Yw8%Yw8%")),
                         lengthName);

// Each verifier has a salt of its own, so that two desks with one password,
// or one desk that goes back to an old password, cannot be told by their
// files.
TEST(Secrets, SamePasswordGivesDifferentFields) {
  const std::string password = "same for both";
  TestFolder first;
  TestFolder second;
  runProgram(first, setUpInput("desk", password));
  runProgram(second, setUpInput("desk", password));
  const std::string firstFile = first.readFile(kDataFile).value_or("");
  const std::string secondFile = second.readFile(kDataFile).value_or("");
  ASSERT_EQ(firstFile.size(), kHeaderSize);
  ASSERT_EQ(secondFile.size(), kHeaderSize);
  EXPECT_EQ(firstFile.substr(0, kPasswordOffset), secondFile.substr(0, kPasswordOffset));
  EXPECT_NE(firstFile.substr(kPasswordOffset), secondFile.substr(kPasswordOffset));

  // The same again through Update Password, on one file twice.
  TestFolder updated;
  updated.writeFile(kDataFile, clearTextHeader());
  runProgram(updated, updateInput("desk", password));
  const std::string once = updated.readFile(kDataFile).value_or("");
  // The next login takes the verifier just stored.
  RunResult again = runProgram(updated, "desk\n" + password + "\n5\ndesk\n" + password + "\n\n");
  ASSERT_NE(again.output.find(updateDone()), std::string::npos) << "the stored password did not admit";
  const std::string twice = updated.readFile(kDataFile).value_or("");
  ASSERT_EQ(once.size(), kHeaderSize);
  ASSERT_EQ(twice.size(), kHeaderSize);
  EXPECT_EQ(once.substr(0, kPasswordOffset), twice.substr(0, kPasswordOffset));
  EXPECT_NE(once.substr(kPasswordOffset), twice.substr(kPasswordOffset));
  for (const std::string* file : {&firstFile, &secondFile, &once, &twice}) expectVerifierForm(*file);
}

}  // namespace
}  // namespace desk::testing
