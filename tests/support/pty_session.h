// Running the real program under a pseudo-terminal, for what only a terminal
// shows: keys taken without Enter, echo, the terminal's modes, and stopping
// and continuing the program as a shell's job.
//
//   TestFolder folder;  folder.writeFile(kDataFile, clearTextHeader());
//   PtySession session(folder);
//   ASSERT_TRUE(session.waitFor("Enter any key to continue....."));
//   struct termios before = session.modes();
//   session.send("x");                        // no Enter
//   ASSERT_TRUE(session.waitFor("Username:"));
//   ...
//   EXPECT_EQ(session.waitForExit(), 1);
//
// The program runs as a job would under a shell: a small session leader owns
// the terminal and starts the program in a process group of its own, in the
// foreground, so that Ctrl-C, Ctrl-\ and Ctrl-Z typed at the terminal reach
// the program alone and a stop really stops it. The session keeps its own
// descriptor of the terminal's slave side, so its modes can be read and set
// also while the program is stopped or after it has ended.
//
// A pseudo-terminal is POSIX's alone: the program is programPath(), started
// through programPrefix() only where PtyOptions asks (wine gives a Windows
// program started in a terminal a console of its own there), and the tests
// that do not ask are left out of the run against the Windows build.
//
// Every wait takes a time limit that only guards against a hang: a wait
// that is met returns at once. One that is not met fails the test with what
// it waited for and the last of what the terminal showed, within
// kTerminalWaitSeconds, so that a hang is a failure of its own and never
// left to CTest's timeout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

#include "program_runner.h"

namespace desk::testing {

// Each step of a terminal test is one screen or one mode change of the
// program: a second at most on a loaded machine, the password digest under
// the sanitizers included. A step that takes this long is hung.
inline constexpr int kTerminalWaitSeconds = 60;
inline constexpr int kTerminalWaitMilliseconds = kTerminalWaitSeconds * 1000;

struct PtyOptions {
  // Core files allowed for the program (as `ulimit -c unlimited` would),
  // set in the program's own process before it starts.
  bool allowCoreDumps = false;
  // Started through programPrefix(), with these variables in its
  // environment, for what a Windows console shows (wine's console takes its
  // code pages from the locale variables).
  bool throughPrefix = false;
  std::vector<std::pair<std::string, std::string>> environment;
};

class PtySession {
 public:
  explicit PtySession(const TestFolder& folder, const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes at the terminal, all in one write.
  void send(std::string_view bytes);

  // Reads the program's output until `needle` appears after what earlier
  // waits consumed; a failure, naming `needle`, when the program's side
  // closes first or the time runs out.
  ::testing::AssertionResult waitFor(std::string_view needle, int timeoutMilliseconds = kTerminalWaitMilliseconds);

  // Reads whatever arrives within the time. What has not arrived by then is
  // not waited for: to check that something was shown, wait for it, or for
  // a later marker, with waitFor.
  void drain(int timeoutMilliseconds = 200);

  // Everything the terminal showed so far (output and echo).
  const std::string& transcript() const { return transcript_; }

  // Waits for the program to end: its exit status, or -1 if it was ended
  // by a signal (see endingSignal()) or did not end in time (a failure of
  // the test, said as such). Output that is still on its way through the
  // terminal when the program ends may be missing from the transcript.
  int waitForExit(int timeoutMilliseconds = kTerminalWaitMilliseconds);
  int endingSignal() const { return endingSignal_; }
  bool dumpedCore() const { return dumpedCore_; }

  // Waits until the program has stopped (Ctrl-Z, SIGTSTP); a failure if it
  // ended or did not stop in time.
  ::testing::AssertionResult waitForStop(int timeoutMilliseconds = kTerminalWaitMilliseconds);

  // Once the program has ended: the first line that the terminal's next
  // reader (the shell) would get. A line break is typed, and the terminal
  // is read up to it, so whatever still stood typed before it comes too;
  // "\n" alone when nothing did. Empty when no line came in time (a failure
  // of the test, said as such).
  std::string nextLineReadAtTheTerminal(int timeoutMilliseconds = kTerminalWaitMilliseconds);
  // How many bytes typed at the terminal stand in its input, not yet read
  // by the program (in canonical mode: those of whole lines only).
  std::size_t typedNotYetRead() const;
  // The terminal's modes right now, and setting them as a shell does.
  struct termios modes() const;
  void setModes(const struct termios& modes) const;
  // The terminal's modes as they were before the program started.
  const struct termios& modesAtStart() const { return modesAtStart_; }

  // Sets the window's size, as a terminal window resized does; the
  // program's job gets SIGWINCH. Until then the terminal reports no size.
  void resize(unsigned short rows, unsigned short columns) const;

  // The program's process.
  pid_t pid() const { return pid_; }

 private:
  enum class Seen { Nothing, Stopped, Ended };
  // Reads output and the leader's reports until a report of the program's
  // state arrives or the time runs out.
  Seen nextReport(int timeoutMilliseconds);
  // Adds what the terminal shows to the transcript; false once it shows
  // nothing more.
  bool readOutput();
  // The end of the transcript, for a failure's message.
  std::string lastShown() const;

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;  // the leader writes the program's pid, then each wait status
  pid_t leader_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
  int endingSignal_ = 0;
  bool dumpedCore_ = false;
  std::string transcript_;
  std::size_t consumed_ = 0;
  struct termios modesAtStart_{};
};

// Whether two sets of terminal modes are the same in every field the program
// may change.
bool sameModes(const struct termios& a, const struct termios& b);

}  // namespace desk::testing
