// A run of the real program that goes on while the test works: several of
// them at once on one folder, or one that the test kills at a moment of its
// choosing.
//
//   BackgroundProgram run(folder);                 // started at once
//   run.type(std::string(kLoginInput) + "4\n");
//   ASSERT_TRUE(run.waitForOutput("Enter Book ID NO. for delete:"));
//   run.type("7\n0\n");
//   run.kill();                                    // SIGKILL, whenever
//   RunResult result = run.wait();                 // result.signal == SIGKILL, or it ended first
//
// Standard input is a pipe that the test types into; it ends when
// endInput() or wait() is called. Standard output and error go to files of
// their own under the folder's io/ directory, so the program never waits for
// the test to read them, and output() shows what it has written so far. The
// program runs in the folder's work/ directory, as with runProgram, and is
// the same: programPath() unless the options name another, started through
// programPrefix() when it is a program under test. A run that wine did not
// start (see isWineLaunchFailure) is started again, at most twice, and given
// again what was typed so far.
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "launcher.h"
#include "program_runner.h"

namespace desk::testing {

class BackgroundProgram {
 public:
  // Of the options, only these are used: `timeoutSeconds`, how long wait()
  // and waitForOutput() wait before they give up; `program`, started through
  // programPrefix() when it is a program under test, with its `arguments`
  // and after `startedBy`; `environment`; and `stoppable`.
  explicit BackgroundProgram(const TestFolder& folder, const RunOptions& options = {});
  // Kills and reaps a run that is still going.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Writes the bytes to the program's standard input, waiting while the pipe
  // is full. Bytes typed after the program has ended are dropped.
  void type(std::string_view bytes);
  // Closes the standard input: the program's next read finds its end.
  void endInput();

  // Everything the program has written to its standard output so far.
  std::string output() const;
  // Waits until the standard output holds `text`; false when the program
  // ended without writing it or the time ran out.
  bool waitForOutput(std::string_view text);

  // True once the program has ended (it is reaped then, and wait() returns at once).
  bool ended();

  // Sends the signal, SIGKILL unless told otherwise. Harmless when the
  // program has ended already.
  void kill(int signalNumber = SIGKILL);

  // Ends the input, waits for the program to end and returns what it did;
  // a run that outlives the timeout is killed and the test fails.
  RunResult wait();

  pid_t pid() const { return child_; }

 private:
  // Starts the launch, with a fresh input pipe and empty output files.
  void start();

  Launch launch_;
  int attempt_ = 0;
  std::string typed_;  // everything typed, for a run started again
  bool inputEnded_ = false;
  std::string outputPath_;
  std::string errorPath_;
  int input_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int timeoutSeconds_;
};

}  // namespace desk::testing
