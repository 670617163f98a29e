// What only a terminal shows: the welcome key taken without Enter, the
// password not echoed, and the terminal's modes put back however the program
// ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "fixtures.h"
#include "program_runner.h"
#include "pty_session.h"
#include "screens.h"

namespace desk::testing {
namespace {

bool keyModes(const struct termios& modes) { return (modes.c_lflag & (ICANON | ECHO)) == 0; }
bool hiddenModes(const struct termios& modes) { return (modes.c_lflag & ECHO) == 0; }

// Waits until the program has switched the terminal into the modes it reads
// in, so that what the test types next meets those modes and not the ones
// before.
bool waitForModes(const PtySession& session, const std::function<bool(const struct termios&)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  while (!wanted(session.modes())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

const char kKeyPrompt[] = "Enter any key to continue.....";

TEST(Terminal, WelcomeKeyWithoutEnterThenLoginWithTheHiddenPassword) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, keyModes));
  session.send("x");
  ASSERT_TRUE(session.waitFor("Username:"));
  session.send("admin\n");
  ASSERT_TRUE(session.waitFor("Password:"));
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  session.send("secret\n");
  // A key that reached the login would make the username "xadmin".
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  session.send("0\n");
  EXPECT_EQ(session.waitForExit(), 1);

  const std::string& shown = session.transcript();
  EXPECT_EQ(shown.find("Login Failed"), std::string::npos);
  // The key is not echoed: the login's frame follows the prompt directly.
  const std::size_t afterKey = shown.find(kKeyPrompt) + sizeof kKeyPrompt - 1;
  EXPECT_EQ(shown.substr(afterKey, sizeof kClear - 1), kClear);
  // The username is echoed, the password is not, and its Enter still moves
  // to the next line.
  EXPECT_NE(shown.find("Username:admin\r\n"), std::string::npos);
  EXPECT_NE(shown.find(std::string("Password:\r\n") + kClear), std::string::npos);
  EXPECT_EQ(shown.find("secret"), std::string::npos);

  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

enum class Place { WelcomeKey, HiddenPassword };

struct InterruptCase {
  const char* name;
  Place place;
  int signal;
  bool typed;  // Ctrl-C typed at the terminal rather than a signal sent
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class TerminalInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(TerminalInterrupted, LeavesTheModesAsTheyWereBefore) {
  const InterruptCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, keyModes));
  if (c.place == Place::HiddenPassword) {
    session.send("x");
    ASSERT_TRUE(session.waitFor("Username:"));
    session.send("admin\n");
    ASSERT_TRUE(session.waitFor("Password:"));
    ASSERT_TRUE(waitForModes(session, hiddenModes));
  }
  if (c.typed) {
    session.send("\x03");
  } else {
    ASSERT_EQ(::kill(session.pid(), c.signal), 0);
  }
  EXPECT_EQ(session.waitForExit(), -1);
  EXPECT_EQ(session.endingSignal(), c.signal);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalInterrupted,
    ::testing::Values(InterruptCase{"SigintAtWelcomeKey", Place::WelcomeKey, SIGINT, false},
                      InterruptCase{"SigtermAtWelcomeKey", Place::WelcomeKey, SIGTERM, false},
                      InterruptCase{"SighupAtWelcomeKey", Place::WelcomeKey, SIGHUP, false},
                      InterruptCase{"CtrlCAtWelcomeKey", Place::WelcomeKey, SIGINT, true},
                      InterruptCase{"SigintAtPassword", Place::HiddenPassword, SIGINT, false},
                      InterruptCase{"SigtermAtPassword", Place::HiddenPassword, SIGTERM, false},
                      InterruptCase{"SighupAtPassword", Place::HiddenPassword, SIGHUP, false},
                      InterruptCase{"CtrlCAtPassword", Place::HiddenPassword, SIGINT, true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace desk::testing
