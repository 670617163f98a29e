// What only a terminal shows: the welcome key taken without Enter and
// exactly one key taken, the password not echoed, the terminal's modes put
// back however the program ends or is stopped, and no core file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "desk_lock.h"
#include "fixtures.h"
#include "program_runner.h"
#include "pty_session.h"
#include "screens.h"

namespace desk::testing {
namespace {

#include "case_label.h"

// Modes the program switches the terminal into, by what a test checks of
// them, and how a failure names them.
struct WantedModes {
  const char* name;
  bool (*met)(const struct termios&);
};
const WantedModes keyModes{"a key wait's modes (no line handling, no echo)", [](const struct termios& modes) {
                             return (modes.c_lflag & (ICANON | ECHO)) == 0;
                           }};
const WantedModes hiddenModes{"a hidden read's modes (no echo)",
                              [](const struct termios& modes) { return (modes.c_lflag & ECHO) == 0; }};
// A visible line that the program edits itself: keys one at a time, no echo
// of the terminal's own, signals from the keyboard still sent.
const WantedModes editingModes{
    "the line editor's modes (no line handling, no echo, no IEXTEN, signals on)", [](const struct termios& modes) {
      return (modes.c_lflag & (ICANON | ECHO | IEXTEN)) == 0 && (modes.c_lflag & ISIG) != 0;
    }};

// Waits until the program has switched the terminal into the modes it reads
// in, so that what the test types next meets those modes and not the ones
// before. The time limit only guards against a hang.
::testing::AssertionResult waitForModes(const PtySession& session, const WantedModes& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTerminalWaitSeconds);
  while (!wanted.met(session.modes())) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "waited " << kTerminalWaitSeconds << " s for " << wanted.name
                                           << "; the local modes are " << std::hex << session.modes().c_lflag;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess();
}

// Waits until the program has read every byte typed so far.
::testing::AssertionResult waitUntilTypedIsRead(const PtySession& session) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTerminalWaitSeconds);
  while (session.typedNotYetRead() != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "waited " << kTerminalWaitSeconds << " s for the program to read "
                                           << session.typedNotYetRead() << " typed bytes";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess();
}

const char kKeyPrompt[] = "Enter any key to continue.....";

// From the start of the run to the login's hidden password read: a key at
// the welcome screen, then the username line.
void typeUpToThePassword(PtySession& session, std::string_view usernameLine) {
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, keyModes));
  session.send("x");
  ASSERT_TRUE(session.waitFor("Username:"));
  session.send(usernameLine);
  ASSERT_TRUE(session.waitFor("Password:"));
  ASSERT_TRUE(waitForModes(session, hiddenModes));
}

TEST(Terminal, WelcomeKeyWithoutEnterThenLoginWithTheHiddenPassword) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, "admin\n"));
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

enum class Place { WelcomeKey, HiddenPassword, EditedLine };

struct InterruptCase {
  const char* label;
  Place place;
  int signal;
  bool typed;  // Ctrl-C typed at the terminal rather than a signal sent
};

class TerminalInterrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(TerminalInterrupted, LeavesTheModesAsTheyWereBefore) {
  const InterruptCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  if (c.place == Place::HiddenPassword) {
    ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, "admin\n"));
  } else if (c.place == Place::EditedLine) {
    ASSERT_TRUE(session.waitFor(kKeyPrompt));
    ASSERT_TRUE(waitForModes(session, keyModes));
    session.send("x");
    ASSERT_TRUE(session.waitFor("Username:"));
    ASSERT_TRUE(waitForModes(session, editingModes));
    // Shown once the editor has read it.
    session.send("adm");
    ASSERT_TRUE(session.waitFor("adm"));
  } else {
    ASSERT_TRUE(session.waitFor(kKeyPrompt));
    ASSERT_TRUE(waitForModes(session, keyModes));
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
                      InterruptCase{"SigquitAtWelcomeKey", Place::WelcomeKey, SIGQUIT, false},
                      InterruptCase{"SigintAtPassword", Place::HiddenPassword, SIGINT, false},
                      InterruptCase{"SigtermAtPassword", Place::HiddenPassword, SIGTERM, false},
                      InterruptCase{"SighupAtPassword", Place::HiddenPassword, SIGHUP, false},
                      InterruptCase{"CtrlCAtPassword", Place::HiddenPassword, SIGINT, true},
                      InterruptCase{"SigintWhileEditing", Place::EditedLine, SIGINT, false},
                      InterruptCase{"SigtermWhileEditing", Place::EditedLine, SIGTERM, false},
                      InterruptCase{"SighupWhileEditing", Place::EditedLine, SIGHUP, false},
                      InterruptCase{"CtrlCWhileEditing", Place::EditedLine, SIGINT, true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.label; });

// ---- what was typed for the program stays with it ----------------------------

enum class HiddenPrompt { LoginPassword, SetUpPassword, UpdatePassword };

// Brings the program to a hidden prompt with `typed` standing in the
// terminal's input, not yet read. It is typed in the same write as the line
// before the prompt, so it is in the terminal's queue before the program
// reads that line; the prompt and its modes then show that the hidden read
// has begun.
void typeIntoHiddenPrompt(PtySession& session, const TestFolder& folder, HiddenPrompt prompt, std::string_view typed) {
  const std::string leak(typed);
  if (prompt == HiddenPrompt::SetUpPassword) {
    ASSERT_TRUE(session.waitFor("New Username:"));
    session.send("name\n" + leak);
    ASSERT_TRUE(session.waitFor("New Password:"));
  } else {
    ASSERT_TRUE(folder.exists(kDataFile));
    ASSERT_TRUE(session.waitFor(kKeyPrompt));
    ASSERT_TRUE(waitForModes(session, keyModes));
    session.send("x");
    ASSERT_TRUE(session.waitFor("Username:"));
    if (prompt == HiddenPrompt::LoginPassword) {
      session.send("admin\n" + leak);
      ASSERT_TRUE(session.waitFor("Password:"));
    } else {
      session.send("admin\nsecret\n");
      ASSERT_TRUE(session.waitFor("Enter choice => "));
      session.send("5\nnewname\n" + leak);
      ASSERT_TRUE(session.waitFor("New Password:"));
    }
  }
  ASSERT_TRUE(waitForModes(session, hiddenModes));
}

struct TypedAheadCase {
  const char* label;
  HiddenPrompt prompt;
  int signal;
};

class TypedAtAHiddenPrompt : public ::testing::TestWithParam<TypedAheadCase> {};

// Part of a password typed without Enter, then the program ended from
// outside: what was typed is thrown away with the program, so the shell
// that reads the terminal next never runs it as a command or keeps it in
// its history. (Ctrl-C typed at the keyboard has the terminal do the same.)
TEST_P(TypedAtAHiddenPrompt, NeverReachesTheTerminalsNextReader) {
  const TypedAheadCase& c = GetParam();
  TestFolder folder;
  if (c.prompt != HiddenPrompt::SetUpPassword) folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(typeIntoHiddenPrompt(session, folder, c.prompt, "LeakMetrue"));
  ASSERT_EQ(::kill(session.pid(), c.signal), 0);
  const int status = session.waitForExit();
  // A sanitizer's crash report ends the run with a status of its own.
  if (status != -1 || session.endingSignal() != c.signal) {
    EXPECT_TRUE(c.signal == SIGSEGV && status > 0) << "status " << status << ", signal " << session.endingSignal();
  }
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
  EXPECT_EQ(session.nextLineReadAtTheTerminal(), "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TypedAtAHiddenPrompt,
    ::testing::Values(TypedAheadCase{"SigtermAtTheLogin", HiddenPrompt::LoginPassword, SIGTERM},
                      TypedAheadCase{"SighupAtTheLogin", HiddenPrompt::LoginPassword, SIGHUP},
                      TypedAheadCase{"SigintAtTheLogin", HiddenPrompt::LoginPassword, SIGINT},
                      TypedAheadCase{"SigquitAtTheLogin", HiddenPrompt::LoginPassword, SIGQUIT},
                      TypedAheadCase{"SigsegvAtTheLogin", HiddenPrompt::LoginPassword, SIGSEGV},
                      TypedAheadCase{"SigabrtAtTheLogin", HiddenPrompt::LoginPassword, SIGABRT},
                      TypedAheadCase{"SigpipeAtTheLogin", HiddenPrompt::LoginPassword, SIGPIPE},
                      TypedAheadCase{"SigtermAtSetUp", HiddenPrompt::SetUpPassword, SIGTERM},
                      TypedAheadCase{"SighupAtSetUp", HiddenPrompt::SetUpPassword, SIGHUP},
                      TypedAheadCase{"SigtermAtUpdate", HiddenPrompt::UpdatePassword, SIGTERM},
                      TypedAheadCase{"SigsegvAtUpdate", HiddenPrompt::UpdatePassword, SIGSEGV}),
    [](const ::testing::TestParamInfo<TypedAheadCase>& info) { return info.param.label; });

// A stop sent from outside hands the terminal to the shell while the
// program waits: what stood typed is thrown away first, and once continued
// the program reads what is typed from then on.
TEST(Terminal, TypedAtAHiddenPromptIsThrownAwayWhenStoppedFromOutside) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(typeIntoHiddenPrompt(session, folder, HiddenPrompt::LoginPassword, "LeakMetrue"));
  ASSERT_EQ(::kill(session.pid(), SIGTSTP), 0);
  ASSERT_TRUE(session.waitForStop());
  // The line the shell reads is the program's no more once it is continued.
  EXPECT_EQ(session.nextLineReadAtTheTerminal(), "\n");
  ASSERT_EQ(::kill(session.pid(), SIGCONT), 0);
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  session.send("secret\n");
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  session.send("0\n");
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_EQ(session.transcript().find("Login Failed"), std::string::npos);
}

// ---- keys at a hidden prompt ------------------------------------------------

struct HiddenKeysCase {
  const char* label;
  std::string typed;  // at the login's Password prompt, before its Enter
};

class KeysAtAHiddenPrompt : public ::testing::TestWithParam<HiddenKeysCase> {};

// A hidden line takes text, Backspace, Ctrl-U and Enter alone: any other key,
// an escape sequence of any form included, adds nothing to the password. The
// lines typed after it lead to the menu whether the attempt admits or not
// (a refused attempt has the second admit; at the menu they are invalid
// choices), so that a refusal shows as "Login Failed" at once.
TEST_P(KeysAtAHiddenPrompt, AddNothingToThePassword) {
  const HiddenKeysCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, "admin\n"));
  session.send(c.typed + "\n" + kLoginInput + "0\n");
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_EQ(session.transcript().find("Login Failed"), std::string::npos);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, KeysAtAHiddenPrompt,
    ::testing::Values(HiddenKeysCase{"Left", "sec\x1b[Dret"}, HiddenKeysCase{"Right", "sec\x1b[Cret"},
                      HiddenKeysCase{"Home", "\x1b[Hsecret"}, HiddenKeysCase{"Up", "\x1b[Asecret"},
                      HiddenKeysCase{"Down", "secret\x1b[B"}, HiddenKeysCase{"Delete", "sec\x1b[3~ret"},
                      HiddenKeysCase{"F1", "\x1bOPsecret"}, HiddenKeysCase{"F5", "sec\x1b[15~ret"},
                      HiddenKeysCase{"ControlRight", "sec\x1b[1;5Cret"},
                      HiddenKeysCase{"ControlA", "\x01secret"}, HiddenKeysCase{"ControlW", "sec\x17ret"},
                      HiddenKeysCase{"AltX", "sec\x1bxret"}, HiddenKeysCase{"AltUp", "sec\x1b\x1b[Aret"},
                      HiddenKeysCase{"BackspaceErases", "secrex\x7ft"},
                      HiddenKeysCase{"ControlUErasesAll", "wrong\x15secret"}),
    [](const ::testing::TestParamInfo<HiddenKeysCase>& info) { return info.param.label; });

// At set-up too: a password typed with Left in it is stored as its text,
// and the text alone admits.
TEST(Terminal, SetUpStoresThePasswordWithoutTheKeysTypedInIt) {
  TestFolder folder;
  {
    PtySession session(folder);
    ASSERT_TRUE(session.waitFor("New Username:"));
    session.send("desk\n");
    ASSERT_TRUE(session.waitFor("New Password:"));
    ASSERT_TRUE(waitForModes(session, hiddenModes));
    session.send("ab\x1b[Dc\n");
    ASSERT_TRUE(session.waitFor("Repeat Password:"));
    session.send("ab\x1b[Dc\n");
    ASSERT_TRUE(session.waitFor(kKeyPrompt));
    ASSERT_EQ(::kill(session.pid(), SIGTERM), 0);
    EXPECT_EQ(session.waitForExit(), -1);
  }
  RunResult run = runProgram(folder, "desk\nabc\n0\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output.find("Login Failed"), std::string::npos);
}

// ---- one key is one key ---------------------------------------------------

struct KeyCase {
  const char* label;
  std::string key;         // the bytes one key press sends
  bool loginInSameWrite;   // the login lines arrive in the same burst as the key
  bool typedWhileStarting = false;  // key and login typed before the welcome screen is up
};

class OneKey : public ::testing::TestWithParam<KeyCase> {};

// The key wait takes the key and nothing after it: the login lines typed
// with it, or ahead of it, reach the login and then the menu.
TEST_P(OneKey, LeavesEverythingTypedAfterItToTheLogin) {
  const KeyCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  const std::string login = std::string(kLoginInput) + "0\n";
  if (c.typedWhileStarting) session.send(c.key + login);
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  if (!c.typedWhileStarting) {
    ASSERT_TRUE(waitForModes(session, keyModes));
    if (c.loginInSameWrite) {
      session.send(c.key + login);
    } else {
      session.send(c.key);
      ASSERT_TRUE(session.waitFor("Username:"));
      session.send(login);
    }
  }
  // Any byte of the key that reached the login, or any byte of the login
  // that the key wait took, would fail the first attempt.
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_EQ(session.transcript().find("Login Failed"), std::string::npos);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, OneKey,
    ::testing::Values(KeyCase{"LetterWithTheLogin", "x", true}, KeyCase{"BlankWithTheLogin", " ", true},
                      KeyCase{"TwoByteCharacterWithTheLogin", "\xc3\xa9", true},
                      KeyCase{"ThreeByteCharacterWithTheLogin", "\xe2\x82\xac", true},
                      KeyCase{"FourByteCharacterWithTheLogin", "\xf0\x9f\x98\x80", true},
                      KeyCase{"ArrowWithTheLogin", "\x1b[A", true},
                      KeyCase{"ArrowWithParametersWithTheLogin", "\x1b[1;5C", true},
                      KeyCase{"FunctionKeyWithTheLogin", "\x1bOP", true},
                      KeyCase{"EscapeWithTheLogin", "\x1b", true},
                      KeyCase{"ArrowAlone", "\x1b[A", false},
                      KeyCase{"EscapeAlone", "\x1b", false},
                      KeyCase{"BlankTypedWhileStarting", " ", true, true}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.label; });

// ---- Ctrl-Z and fg ----------------------------------------------------------

// Ctrl-Z typed at the terminal: the program must stop with the terminal back
// in the modes it found. Then the modes are set as a shell sets them before
// it continues a job (its own, which here are those from before the run),
// and the job is continued.
void suspendAndContinue(PtySession& session) {
  session.send("\x1a");
  ASSERT_TRUE(session.waitForStop());
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes())) << "the modes while stopped";
  session.setModes(session.modesAtStart());
  ASSERT_EQ(::kill(session.pid(), SIGCONT), 0);
}

TEST(Terminal, StoppedAndContinuedEachReadGoesOnInItsOwnModes) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);

  // The key wait: one key, without Enter.
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, keyModes));
  suspendAndContinue(session);
  ASSERT_TRUE(waitForModes(session, keyModes));
  session.send("x");
  ASSERT_TRUE(session.waitFor("Username:"));

  // An ordinary line, edited by the program: its own modes again once
  // continued.
  ASSERT_TRUE(waitForModes(session, editingModes));
  suspendAndContinue(session);
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send("admin\n");
  ASSERT_TRUE(session.waitFor("Password:"));

  // The hidden line: no echo, the Enter still shown.
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  suspendAndContinue(session);
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  session.send("secret\n");
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  session.send("0\n");
  EXPECT_EQ(session.waitForExit(), 1);

  const std::string& shown = session.transcript();
  EXPECT_EQ(shown.find("Login Failed"), std::string::npos);
  EXPECT_NE(shown.find("admin\r\n"), std::string::npos);
  EXPECT_NE(shown.find(std::string("Password:\r\n") + kClear), std::string::npos);
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

// Ctrl-Z and fg at a hidden prompt: the prompt is drawn again on the line
// where the shell left the cursor, so the operator sees where to type; what
// was typed before the stop is thrown away, and the password typed anew
// admits.
TEST(Terminal, StoppedAtAHiddenPromptDrawsThePromptAgain) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, "admin\n"));
  session.send("sec");
  ASSERT_TRUE(waitUntilTypedIsRead(session));
  const std::size_t beforeStop = session.transcript().size();
  ASSERT_NO_FATAL_FAILURE(suspendAndContinue(session));
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  session.send("secret\n");
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  session.send("0\n");
  EXPECT_EQ(session.waitForExit(), 1);
  const std::string afterStop = session.transcript().substr(beforeStop);
  EXPECT_EQ(afterStop.find(std::string("\r\x1b[J\t\t\t\tPassword:\r\n") + kClear), 0u) << afterStop;
  EXPECT_EQ(session.transcript().find("Login Failed"), std::string::npos);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

// ---- no core file ---------------------------------------------------------

enum class QuitAt { RepeatPassword, LoginPassword, PasswordCheck };

struct CoreCase {
  const char* label;
  QuitAt place;
};

constexpr char kCorePassword[] = "Qv7CoreSecret";
constexpr char kCoreUsername[] = "desk";

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Where the kernel writes core files: the working folder for a relative
// pattern (covered by looking at the folder), a folder of its own for an
// absolute one; nothing to look at when cores are piped to a program.
std::string corePattern() {
  std::string pattern = fileBytes("/proc/sys/kernel/core_pattern");
  while (!pattern.empty() && (pattern.back() == '\n' || pattern.back() == ' ')) pattern.pop_back();
  return pattern;
}

class NoCoreFile : public ::testing::TestWithParam<CoreCase> {};

// Ctrl-\ (SIGQUIT) while a password is in the program's hands, with core
// files allowed: the program ends by the signal and no file holds the
// password, since the program leaves no core.
TEST_P(NoCoreFile, HoldsThePasswordAfterCtrlBackslash) {
  const CoreCase& c = GetParam();
  const std::string password = kCorePassword;
  TestFolder folder;
  if (c.place != QuitAt::RepeatPassword) {
    // A real verifier, made by the program's own set-up.
    const std::string setUp = std::string(kCoreUsername) + "\n" + password + "\n" + password + "\n";
    ASSERT_EQ(runProgram(folder, setUp).exitStatus, 0);
  }
  const std::time_t started = std::time(nullptr);
  PtyOptions options;
  options.allowCoreDumps = true;
  PtySession session(folder, options);

  if (c.place == QuitAt::RepeatPassword) {
    ASSERT_TRUE(session.waitFor("New Username:"));
    session.send(std::string(kCoreUsername) + "\n");
    ASSERT_TRUE(session.waitFor("New Password:"));
    ASSERT_TRUE(waitForModes(session, hiddenModes));
    session.send(password + "\n");
    ASSERT_TRUE(session.waitFor("Repeat Password:"));
    ASSERT_TRUE(waitForModes(session, hiddenModes));
  } else if (c.place == QuitAt::LoginPassword) {
    // A first attempt with the right password, checked and refused for its
    // username; then the second attempt's password prompt.
    ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, "nobody\n"));
    session.send(password + "\n");
    ASSERT_TRUE(session.waitFor("Username:"));
    session.send(std::string(kCoreUsername) + "\n");
    ASSERT_TRUE(session.waitFor("Password:"));
    ASSERT_TRUE(waitForModes(session, hiddenModes));
  } else {
    ASSERT_NO_FATAL_FAILURE(typeUpToThePassword(session, std::string(kCoreUsername) + "\n"));
    session.send(password + "\n");
    // The terminal holds none of it once the line is read: the check is
    // running, or has just ended.
    ASSERT_TRUE(waitUntilTypedIsRead(session));
  }
  session.send("\x1c");
  EXPECT_EQ(session.waitForExit(), -1);
  EXPECT_EQ(session.endingSignal(), SIGQUIT);
  EXPECT_FALSE(session.dumpedCore());
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));

  // Only the data file, if set-up had made it, and no password in anything.
  std::vector<std::string> expected;
  if (c.place != QuitAt::RepeatPassword) expected.push_back(kDataFile);
  EXPECT_EQ(folder.names(), expected);
  for (const std::string& name : folder.names()) {
    EXPECT_EQ(folder.readFile(name).value_or("").find(password), std::string::npos) << name;
  }

  const std::string pattern = corePattern();
  if (!pattern.empty() && pattern.front() == '|') {
    std::cout << "core files go to a program (" << pattern << "); only the folder was searched\n";
  } else if (!pattern.empty() && pattern.front() == '/') {
    const std::filesystem::path coreFolder = std::filesystem::path(pattern).parent_path();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(coreFolder, ignored)) {
      struct stat info;
      if (::stat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtime < started) continue;
      EXPECT_EQ(fileBytes(entry.path()).find(password), std::string::npos) << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, NoCoreFile,
                         ::testing::Values(CoreCase{"AtTheSetUpsRepeatPassword", QuitAt::RepeatPassword},
                                           CoreCase{"AtTheLoginsSecondPassword", QuitAt::LoginPassword},
                                           CoreCase{"DuringThePasswordCheck", QuitAt::PasswordCheck}),
                         [](const ::testing::TestParamInfo<CoreCase>& info) { return info.param.label; });

// ---- a visible line edited at the terminal -----------------------------------

constexpr char kLeft[] = "\x1b[D";
constexpr char kRight[] = "\x1b[C";
constexpr char kHome[] = "\x1b[H";
constexpr char kEnd[] = "\x1b[F";
constexpr char kUp[] = "\x1b[A";
constexpr char kDown[] = "\x1b[B";
constexpr char kDelete[] = "\x1b[3~";
constexpr char kBackspace[] = "\x7f";
// The rest of an Add after its book name, typed ahead in one burst.
constexpr char kRestOfTheAdd[] = "Author\nStudent\n1/1/2000\n";

std::string repeated(std::string_view key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += key;
  return keys;
}

// The fixture's login, each line typed once the program reads it; ends at
// the menu's prompt.
void logInToTheMenu(PtySession& session) {
  ASSERT_TRUE(session.waitFor(kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, keyModes));
  session.send("x");
  ASSERT_TRUE(session.waitFor("Username:"));
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send("admin\n");
  ASSERT_TRUE(session.waitFor("Password:"));
  ASSERT_TRUE(waitForModes(session, hiddenModes));
  session.send("secret\n");
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  ASSERT_TRUE(waitForModes(session, editingModes));
}

// From the menu to an Add's book name, the editor reading it.
void startAdd(PtySession& session, std::string_view bookId) {
  session.send("1\n");
  ASSERT_TRUE(session.waitFor("Book ID NO  = "));
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send(std::string(bookId) + "\n");
  ASSERT_TRUE(session.waitFor("Book Name  = "));
  ASSERT_TRUE(waitForModes(session, editingModes));
}

// Back at the menu after an Add, then choice 0.
void leaveFromTheMenu(PtySession& session) {
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send("0\n");
  EXPECT_EQ(session.waitForExit(), 1);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

struct EditCase {
  const char* label;
  std::string keys;        // typed at the book name, before its Enter
  std::string stored;      // the book name the record holds
  bool addBefore = false;  // an Add of "Dune" by "Frank Herbert" first, with ID 7
  unsigned short columns = 0;  // the window's width, or none reported (80 assumed)
};

class TerminalEditing : public ::testing::TestWithParam<EditCase> {};

// The line handed over is the text as edited, without a byte of the
// editing keys: the record holds exactly the name that was on the screen.
TEST_P(TerminalEditing, HandsOverTheEditedLine) {
  const EditCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  if (c.columns != 0) session.resize(24, c.columns);
  ASSERT_NO_FATAL_FAILURE(logInToTheMenu(session));
  std::string records;
  if (c.addBefore) {
    ASSERT_NO_FATAL_FAILURE(startAdd(session, "7"));
    session.send(std::string("Dune\nFrank Herbert\n") + "Student\n1/1/2000\n");
    ASSERT_TRUE(session.waitFor("Enter choice => "));
    ASSERT_TRUE(waitForModes(session, editingModes));
    records += typedBookRecord(7, "Dune", "Frank Herbert", "Student", 1, 1, 2000);
  }
  ASSERT_NO_FATAL_FAILURE(startAdd(session, "8"));
  session.send(c.keys + "\n" + kRestOfTheAdd);
  ASSERT_NO_FATAL_FAILURE(leaveFromTheMenu(session));
  records += typedBookRecord(8, c.stored, "Author", "Student", 1, 1, 2000);
  EXPECT_EQ(folder.readFile(kDataFile), clearTextHeader() + records);
  EXPECT_EQ(session.transcript().find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalEditing,
    ::testing::Values(
        EditCase{"LeftBackspaceRightInTheMiddle", std::string("Dnue") + kLeft + kLeft + kBackspace + kRight + "n", "Dune"},
        EditCase{"HomeAndEnd", std::string("ook") + kHome + "B" + kEnd + "s", "Books"},
        EditCase{"HomeAndEndOfTheOtherKeypad", std::string("ook") + "\x1bOH" + "B" + "\x1bOF" + "s", "Books"},
        EditCase{"ControlAAndControlE", "ook\x01" "B\x05" "s", "Books"},
        EditCase{"ControlWCutsTheWordBefore", "Frank Herbret\x17Herbert", "Frank Herbert"},
        EditCase{"ControlUCutsToTheStart", "Wrong name\x15" "Dune", "Dune"},
        EditCase{"ControlKCutsToTheEnd", std::string("Dune Messiah") + kHome + repeated(kRight, 4) + "\x0b", "Dune"},
        EditCase{"DeleteUnderTheCursor", std::string("XDune") + kHome + kDelete, "Dune"},
        EditCase{"ControlDOnATextDeletes", std::string("XDune") + kHome + "\x04", "Dune"},
        EditCase{"TwoByteCharacterStepsAndGoesAsOne",
                 std::string("Du\xc3\xa9") + kLeft + kRight + kBackspace + "ne", "Dune"},
        EditCase{"TwoByteCharacterDeletedUnderTheCursor", std::string("D\xc3\xa9") + kLeft + kDelete + "une", "Dune"},
        EditCase{"WideCharacterDeletedUnderTheCursor", std::string("D\xe6\x97\xa5") + kLeft + kDelete + "une", "Dune"},
        EditCase{"OtherKeysLeaveNoBytes", "Du\x1b[1;5C\x1bOP\x1b[15~\x07\x16ne", "Dune"},
        EditCase{"WrappedLineEditedAcrossTheRows",
                 std::string("Frank Herbret") + kLeft + kLeft + kBackspace + kRight + "r" + kHome + kDelete + "C",
                 "Crank Herbert", false, 40},
        EditCase{"UpRecallsTheBookNameOfTheAddBefore",
                 // 8, 1, 1/1/2000, Student, Frank Herbert, Dune, 7; then back down to Dune.
                 repeated(kUp, 7) + kDown, "Dune", true},
        // 1, 7, Dune, ..., 8: from the first line, two Downs are Dune. (The
        // login's lines are never kept: TerminalHistoryOfTheLogin.)
        EditCase{"UpGoesNoFurtherThanTheFirstLine", repeated(kUp, 12) + kDown + kDown, "Dune", true},
        EditCase{"DownBringsBackTheLineBeingTyped", std::string("Du") + kUp + kUp + kDown + kDown + "ne", "Dune"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.label; });

struct LoginHistoryCase {
  const char* label;
  bool setUp;                // the login chosen at set-up first, else the fixture's
  std::string typed;         // from the first prompt to the menu, in one burst
  const char* neverOffered;  // a line among them
};

class TerminalHistoryOfTheLogin : public ::testing::TestWithParam<LoginHistoryCase> {};

// Nothing typed at the login or at set-up is offered by Up afterwards, not
// even a password typed by mistake at Username: at Search's book name (any
// text is searched for) the lines go back no further than the menu's choice.
TEST_P(TerminalHistoryOfTheLogin, IsNeverOfferedByUp) {
  const LoginHistoryCase& c = GetParam();
  TestFolder folder;
  if (!c.setUp) folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_TRUE(session.waitFor(c.setUp ? "New Username:" : kKeyPrompt));
  ASSERT_TRUE(waitForModes(session, c.setUp ? editingModes : keyModes));
  session.send(c.typed);
  ASSERT_TRUE(session.waitFor("Enter choice => "));
  session.send("2\n");
  ASSERT_TRUE(session.waitFor("Enter Book Name to search:"));
  ASSERT_TRUE(waitForModes(session, editingModes));
  const std::size_t atSearch = session.transcript().size();
  // Then the closing prompt's Enter, and choice 0.
  session.send(repeated(kUp, 6) + "\n\n0\n");
  EXPECT_EQ(session.waitForExit(), 1);
  const std::string recalled = session.transcript().substr(atSearch);
  EXPECT_NE(recalled.find("\x1b[J2\r\n"), std::string::npos) << recalled;
  EXPECT_EQ(recalled.find(c.neverOffered), std::string::npos) << recalled;
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalHistoryOfTheLogin,
    ::testing::Values(
        LoginHistoryCase{"PasswordTypedAtUsername", false, "xsecret\nwrong\nadmin\nsecret\n", "secret"},
        LoginHistoryCase{"SetUpAndItsLogin", true, "desk\nQv7pw\nQv7pw\nxdesk\nQv7pw\n", "desk"}),
    [](const ::testing::TestParamInfo<LoginHistoryCase>& info) { return info.param.label; });

struct PastedPasswordCase {
  const char* label;
  bool setUp;              // set-up's New Username, else the login's Username
  const char* paste;       // the username line and the password line, in one burst
  const char* password;
  const char* nextPrompt;  // shown once the hidden read has taken the password
};

class TerminalPastedPassword : public ::testing::TestWithParam<PastedPasswordCase> {};

// The terminal's echo is off while the username is edited, and the editor
// shows only the line it reads: the password waits unshown for the hidden
// read.
TEST_P(TerminalPastedPassword, IsNeverShown) {
  const PastedPasswordCase& c = GetParam();
  TestFolder folder;
  if (!c.setUp) folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  if (!c.setUp) {
    ASSERT_TRUE(session.waitFor(kKeyPrompt));
    ASSERT_TRUE(waitForModes(session, keyModes));
    session.send("x");
  }
  ASSERT_TRUE(session.waitFor(c.setUp ? "New Username:" : "Username:"));
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send(c.paste);
  ASSERT_TRUE(session.waitFor(c.nextPrompt));
  EXPECT_NE(session.transcript().find("desk\r\n"), std::string::npos);
  EXPECT_EQ(session.transcript().find(c.password), std::string::npos);
  ASSERT_EQ(::kill(session.pid(), SIGTERM), 0);
  EXPECT_EQ(session.waitForExit(), -1);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalPastedPassword,
    ::testing::Values(PastedPasswordCase{"AtTheLogin", false, "desk\nwrongpw\n", "wrongpw", "Username:"},
                      PastedPasswordCase{"AtSetUp", true, "desk\nQv7secret\n", "Qv7secret", "Repeat Password:"}),
    [](const ::testing::TestParamInfo<PastedPasswordCase>& info) { return info.param.label; });

std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

struct BusyCase {
  const char* label;
  const char* typed;       // typed while an Add waits for another window's lock
  const char* shownOnce;   // a line among them, shown once
  const char* shownAs;     // as the editor shows it, after its prompt
  const char* neverShown;  // read hidden, or nullptr
  const char* nextPrompt;  // shown once the lines typed have been read
};

class TerminalTypedWhileBusy : public ::testing::TestWithParam<BusyCase> {};

// Lines typed while the program is busy between two reads wait unshown in
// the terminal: each is shown once, by the editor as it reads it, and a
// password among them never.
TEST_P(TerminalTypedWhileBusy, IsShownOnceByTheReadThatTakesIt) {
  const BusyCase& c = GetParam();
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(logInToTheMenu(session));
  HeldDeskLock held(folder);
  ASSERT_TRUE(held.ok());
  ASSERT_NO_FATAL_FAILURE(startAdd(session, "7"));
  session.send(std::string("Dune\n") + kRestOfTheAdd);
  ASSERT_TRUE(session.waitFor("Waiting for another desk to finish with the data file..."));
  session.send(c.typed);
  ASSERT_TRUE(held.release());
  ASSERT_TRUE(session.waitFor(c.nextPrompt));
  const std::string& shown = session.transcript();
  EXPECT_EQ(occurrences(shown, c.shownOnce), 1u) << shown;
  EXPECT_NE(shown.find(c.shownAs), std::string::npos) << shown;
  if (c.neverShown != nullptr) {
    EXPECT_EQ(shown.find(c.neverShown), std::string::npos) << shown;
  }
  ASSERT_EQ(::kill(session.pid(), SIGTERM), 0);
  EXPECT_EQ(session.waitForExit(), -1);
  EXPECT_TRUE(sameModes(session.modesAtStart(), session.modes()));
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalTypedWhileBusy,
    ::testing::Values(BusyCase{"TheNextAdd", "1\n9\nTypedAhead\n", "TypedAhead", "Book Name  = TypedAhead\r\n",
                               nullptr, "Author Name  = "},
                      BusyCase{"AnUpdateWithItsPassword", "5\nnewname\nQv7typedAhead\n", "newname",
                               "New Username:newname\r\n", "Qv7typedAhead", "tLogin Again:"}),
    [](const ::testing::TestParamInfo<BusyCase>& info) { return info.param.label; });

// Ctrl-Z in the middle of a line: the shell gets the terminal in the modes
// it lent, and fg brings back the prompt, the text and the cursor where
// they were, to be edited on.
TEST(TerminalEditingStopped, ComesBackToTheLineAsItWas) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  ASSERT_NO_FATAL_FAILURE(logInToTheMenu(session));
  ASSERT_NO_FATAL_FAILURE(startAdd(session, "7"));
  session.send(std::string("Dnue") + kLeft + kLeft);
  // The cursor drawn after "Dn" (24 columns of tabs, 13 of prompt, 2): the
  // editor has read every key.
  ASSERT_TRUE(session.waitFor("Dnue\r\x1b[39C"));
  ASSERT_NO_FATAL_FAILURE(suspendAndContinue(session));
  // Drawn again: the prompt, the text, the cursor after "Dn".
  ASSERT_TRUE(session.waitFor("\r\x1b[J\t\t\tBook Name  = Dnue\r\x1b[39C"));
  ASSERT_TRUE(waitForModes(session, editingModes));
  session.send(std::string(kBackspace) + kRight + "n\n" + kRestOfTheAdd);
  ASSERT_NO_FATAL_FAILURE(leaveFromTheMenu(session));
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(7, "Dune", "Author", "Student", 1, 1, 2000));
}

// A wide character that does not fit in the last column of a row is shown
// at the start of the next, the column left blank: the cursor is placed
// with that column counted. In a 60-column window the 37 columns of tabs and
// prompt, "aa" and ten wide characters fill 59; the eleventh starts the
// second row, and Left from the end puts the cursor on the twelfth, at the
// second row's third column. (Names are letters alone: the line is then
// cut and typed again.)
TEST(TerminalEditingWide, WrappedWideCharacterKeepsTheCursorOnIt) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  session.resize(24, 60);
  ASSERT_NO_FATAL_FAILURE(logInToTheMenu(session));
  ASSERT_NO_FATAL_FAILURE(startAdd(session, "7"));
  const std::string name = "aa" + repeated("\xe4\xb8\x89\xe4\xbd\x93", 6);  // 三体 six times
  session.send(name + kLeft + kHome + "\x0b" + "Dune\n" + kRestOfTheAdd);
  ASSERT_NO_FATAL_FAILURE(leaveFromTheMenu(session));
  EXPECT_NE(session.transcript().find("\x1b[J" + name + "\r\x1b[2C"), std::string::npos);
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(7, "Dune", "Author", "Student", 1, 1, 2000));
}

// A window resized while a line is edited (SIGWINCH): the line is drawn
// again at once for the new width, prompt, text and cursor, from the row
// where the prompt now starts (the 37 columns of tabs and prompt and "Dun"
// take two rows of 38 columns, one of 100), and is kept as it was.
TEST(TerminalEditingResized, DrawsTheLineAgainAndKeepsIt) {
  TestFolder folder;
  folder.writeFile(kDataFile, clearTextHeader());
  PtySession session(folder);
  session.resize(24, 100);
  ASSERT_NO_FATAL_FAILURE(logInToTheMenu(session));
  ASSERT_NO_FATAL_FAILURE(startAdd(session, "7"));
  session.send("Dun");
  ASSERT_TRUE(session.waitFor("Dun"));
  const std::size_t beforeResize = session.transcript().size();
  session.resize(24, 38);
  constexpr char kDrawnAgain[] = "\r\x1b[J\t\t\tBook Name  = Dun";
  const std::string fromTheRowAbove = std::string("\x1b[1A") + kDrawnAgain;
  ASSERT_TRUE(session.waitFor(fromTheRowAbove));
  session.resize(24, 100);
  ASSERT_TRUE(session.waitFor(kDrawnAgain));
  session.send(std::string("e") + kHome + "X" + kHome + kDelete + "\n" + kRestOfTheAdd);
  ASSERT_NO_FATAL_FAILURE(leaveFromTheMenu(session));
  const std::string afterResize = session.transcript().substr(beforeResize);
  EXPECT_EQ(occurrences(afterResize, kDrawnAgain), 2u);
  EXPECT_EQ(occurrences(afterResize, fromTheRowAbove), 1u);
  EXPECT_EQ(folder.readFile(kDataFile),
            clearTextHeader() + typedBookRecord(7, "Dune", "Author", "Student", 1, 1, 2000));
}

}  // namespace
}  // namespace desk::testing
