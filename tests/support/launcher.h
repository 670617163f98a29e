// Starting a program and waiting for it: the one fork and exec behind the
// end-to-end and reliability tests and the benchmark. It uses no GoogleTest,
// so that the benchmark links it too.
//
//   Launch launch;
//   launch.program = "/path/to/lending-desk.exe";
//   launch.prefix = {"wine"};                 // started as `wine PROGRAM ARGUMENTS...`
//   launch.workingFolder = "/tmp/...";
//   launch.input = in; launch.output = out; launch.error = err;
//   std::string error;
//   pid_t pid = startProcess(launch, error);  // -1, and error says why
//   Ended ended = waitForProcess(pid, error); // exit status, or the signal
//
// A child that needs more set-up of its own before the exec (a process
// group in a terminal's foreground, say) forks itself and calls
// PreparedLaunch::exec() there: everything that allocates happens in the
// PreparedLaunch constructor, before the fork, so that the child runs only
// async-signal-safe calls and is safe in a process with threads.
//
// A child that cannot set up what the launch asks (a descriptor, the
// folder, a limit, the user) ends with status 126 before the exec; one whose
// program cannot be started ends with status 127, as a shell's would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace desk::testing {

struct Launch {
  // The program's path, or a name looked up in PATH; its argv[0] is its file
  // name unless `name` is set.
  std::string program;
  std::string name;
  std::vector<std::string> arguments;
  // A command that starts the program (wine, or strace injecting a fault):
  // looked up in PATH, with the program's path and arguments after its own.
  std::vector<std::string> prefix;
  std::string workingFolder;  // unchanged when empty
  // Variables set in its environment, over those it inherits.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's standard input, output and error; -1 leaves the one it
  // inherits. They need not be close-on-exec: they are moved into place.
  int input = -1;
  int output = -1;
  int error = -1;
  // Standard input and output left non-blocking (O_NONBLOCK), and the
  // output pipe cut to one page, as another program may leave them.
  bool nonBlockingStreams = false;
  // RLIMIT_FSIZE, with SIGXFSZ ignored (a write over the limit fails) or, if
  // `fileSizeLimitKills`, at its default (the write kills the program).
  std::optional<std::uint64_t> fileSizeLimit;
  bool fileSizeLimitKills = false;
  // Core files allowed (as `ulimit -c unlimited`, or up to the hard limit).
  bool allowCoreDumps = false;
  // In a process group of its own, whose parent (the test) is in the same
  // session: a stop signal then stops it wherever the tests run. In a
  // process group that no parent of the session watches over (an orphaned
  // one, as under a run started in the background whose shell has gone) the
  // system discards SIGTSTP instead.
  bool ownProcessGroup = false;
  // Runs as this user and group, with no supplementary groups (needs root).
  std::optional<uid_t> user;
  std::optional<gid_t> group;
};

class PreparedLaunch {
 public:
  explicit PreparedLaunch(Launch launch);
  PreparedLaunch(const PreparedLaunch&) = delete;
  PreparedLaunch& operator=(const PreparedLaunch&) = delete;

  // In a forked child only: sets up the child as the launch asks and runs
  // the program; never returns. SIGPIPE gets its default disposition, since
  // the tests and the benchmark ignore it.
  [[noreturn]] void exec() const noexcept;

 private:
  Launch launch_;
  std::string executable_;  // what execv or execvp is given
  bool searchPath_ = false;
  std::vector<std::string> words_;
  std::vector<char*> argv_;
  std::vector<std::string> variables_;
  std::vector<char*> envp_;
};

// Forks and execs; the child's pid, or -1 with `error` set.
pid_t startProcess(const Launch& launch, std::string& error);

struct Ended {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if any
  bool dumpedCore = false;
};

Ended endedFrom(int waitStatus);

// Waits for the child, through interruptions; on a failure of waitpid
// itself, `error` is set and the result says nothing.
Ended waitForProcess(pid_t pid, std::string& error);

// Runs that wine did not start. Under wine a program may never start: when
// the wine server goes away at the launch, wine ends at once, silently, with
// status 0; its fatal errors ("wine: ...", "wine client error:...") end it
// with status 1. The runs of the tests start such a run again, twice at
// most, and say so on the standard error:
//
//   for (int attempt = 1;; ++attempt) {
//     ... start the launch, collect its output, wait ...
//     if (!isWineLaunchFailure(launch, ended, output, errors)) break;
//     std::cerr << wineLaunchFailureReport(launch, attempt, ended, errors);
//     if (attempt == kLaunchAttempts) break;
//   }
//
// A launch failure is a run started through wine (a word of the prefix is
// named wine or wine64) that exited with status 0 or 1, wrote nothing to its
// standard output and nothing to its standard error but lines of wine's
// own: nothing came from the program. That holds only for programs that
// write before they do anything else, as lending-desk (its first screen)
// and lending-register (its report, or its one line of error) do, so a run
// in which the program ran is never started again. A run ended by a signal
// (the test's kill, a file size limit) is never taken for one.
inline constexpr int kLaunchAttempts = 3;

bool isWineLaunchFailure(const Launch& launch, const Ended& ended, std::string_view output,
                         std::string_view errorOutput);

// Says which attempt failed and how it ended, repeats what it wrote to the
// standard error, and shows the wine server of the launch's WINEPREFIX (its
// environment's, else the test's): its processes and its folder.
std::string wineLaunchFailureReport(const Launch& launch, int attempt, const Ended& ended,
                                    std::string_view errorOutput);

}  // namespace desk::testing
