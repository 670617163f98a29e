// Running the real program under a pseudo-terminal, for what only a terminal
// shows: keys taken without Enter, echo, and the terminal's modes.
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
// The session keeps its own descriptor of the terminal's slave side, so its
// modes can be read also after the program has ended.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

#include "program_runner.h"

namespace desk::testing {

class PtySession {
 public:
  explicit PtySession(const TestFolder& folder);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes at the terminal.
  void send(std::string_view bytes);

  // Reads the program's output until `needle` appears after what earlier
  // waits consumed; false when the program's side closes first or the time
  // (a guard against a hang) runs out.
  bool waitFor(std::string_view needle, int timeoutMilliseconds = kHangSeconds * 1000);

  // Reads whatever arrives within the time. What has not arrived by then is
  // not waited for: to check that something was shown, wait for it, or for
  // a later marker, with waitFor.
  void drain(int timeoutMilliseconds = 200);

  // Everything the terminal showed so far (output and echo).
  const std::string& transcript() const { return transcript_; }

  // Waits for the program to end: its exit status, or -1 if it was ended
  // by a signal (see endingSignal()) or did not end in time. Output that is
  // still on its way through the terminal when the program ends may be
  // missing from the transcript.
  int waitForExit(int timeoutMilliseconds = kHangSeconds * 1000);
  int endingSignal() const { return endingSignal_; }

  // The terminal's modes right now.
  struct termios modes() const;
  // The terminal's modes as they were before the program started.
  const struct termios& modesAtStart() const { return modesAtStart_; }

  pid_t pid() const { return pid_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int endingSignal_ = 0;
  std::string transcript_;
  std::size_t consumed_ = 0;
  struct termios modesAtStart_{};
};

// Whether two sets of terminal modes are the same in every field the program
// may change.
bool sameModes(const struct termios& a, const struct termios& b);

}  // namespace desk::testing
