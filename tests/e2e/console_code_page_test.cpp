// A login that the older desk program stored as its console gave it, in the
// console's input code page (É is 0x90 in code pages 437 and 850), typed at
// a terminal. The Windows build, in the console that wine gives a program
// started in a terminal (code page 437 for the C.UTF-8 locale), tries the
// typed login once more in that code page; the POSIX build has no such
// code page, and there only the UTF-8 form admits.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "program_runner.h"
#include "pty_session.h"

namespace desk::testing {
namespace {

struct StoredLogin {
  const char* label;
  std::string username;
  bool admittedOnWindows;
  bool admittedOnPosix;
};

class ConsoleCodePage : public ::testing::TestWithParam<StoredLogin> {};

TEST_P(ConsoleCodePage, ALoginTypedAtTheConsoleAdmitsInTheFormItWasStoredIn) {
  const StoredLogin& stored = GetParam();
  TestFolder folder;
  if (!folder.keepsDataFile()) GTEST_SKIP() << "the older program's bytes are a data file's";
  folder.writeFile(kDataFile, clearTextHeader(stored.username, "pass1\n"));
  PtyOptions options;
  options.throughPrefix = true;
  // Wine reads the terminal's bytes, and chooses the console's code pages,
  // by the locale.
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  PtySession session(folder, options);
  const bool admitted = programPrefix().empty() ? stored.admittedOnPosix : stored.admittedOnWindows;

  ASSERT_TRUE(session.waitFor("Enter any key to continue"));
  session.send("x");
  for (int attempt = 1; attempt <= (admitted ? 1 : 4); ++attempt) {
    ASSERT_TRUE(session.waitFor("Username:"));
    session.send("\xc3\x89mile\r");  // Émile
    ASSERT_TRUE(session.waitFor("Password:"));
    session.send("pass1\r");
  }
  if (admitted) {
    session.send("0\r");  // the menu's way out
    EXPECT_EQ(session.waitForExit(), 1);
  } else {
    ASSERT_TRUE(session.waitFor("Sorry"));
    session.send("x");
    EXPECT_EQ(session.waitForExit(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Logins, ConsoleCodePage,
                         ::testing::Values(StoredLogin{"Utf8", "\xc3\x89mile\n", true, true},
                                           StoredLogin{"CodePage437Or850", "\x90mile\n", true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
