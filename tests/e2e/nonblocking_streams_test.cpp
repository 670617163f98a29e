// Standard input and output that another program left non-blocking: "no
// input yet" is waited out, not taken for the end of the input, and a full
// screen pipe is waited on, not taken for a screen that cannot be written.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "program_runner.h"
#include "screens.h"

namespace desk::testing {
namespace {

RunOptions nonBlocking() {
  RunOptions options;
  options.nonBlockingStreams = true;
  return options;
}

TEST(NonBlockingStreams, InputNotYetTypedIsWaitedFor) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  // The menu's choice is typed only once the menu is on the screen, so the
  // program looks at an empty pipe there at least.
  RunResult run = runProgramWithPause(folder, kLoginInput, "Enter choice => ", [] {}, "0\n", nonBlocking());

  EXPECT_EQ(run.output, startupToLogin() + mainMenu() + thankYou());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
}

TEST(NonBlockingStreams, AViewLargerThanTheScreenPipeIsShownWhole) {
  constexpr int kRecords = 2000;
  std::string file = clearTextHeader();
  std::string shown;
  for (int i = 1; i <= kRecords; ++i) {
    file += bookRecord(static_cast<std::uint32_t>(i), "Dune\n", "Frank Herbert\n", "Paul\n", 5, 3, 2021);
    shown += viewedRecord(static_cast<std::uint64_t>(i), static_cast<std::uint32_t>(i), "Dune\n", "Frank Herbert\n",
                          5, 3, 2021);
  }
  TestFolder folder;
  folder.writeFile(kDataFile, file);
  RunResult run = runProgram(folder, std::string(kLoginInput) + "3\n\n0\n", nonBlocking());

  const std::string expected =
      startupToLogin() + mainMenu() + viewScreen() + shown + viewClosing() + mainMenu() + thankYou();
  // Compared whole, but only the sizes are printed: the screens are large.
  EXPECT_TRUE(run.output == expected) << "shown " << run.output.size() << " bytes of " << expected.size();
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
}

}  // namespace
}  // namespace desk::testing
