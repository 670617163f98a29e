/*
 * Turns the description of a launch into a forked child running the wanted program, and turns the
 * child's wait status back into a plain result. PreparedLaunch builds the argument and environment
 * arrays first; startProcess then forks, and the child applies the settings in exec() before the
 * program replaces it. The parent keeps the pid and passes it to waitForProcess, which decodes the
 * status through endedFrom. Separately, isWineLaunchFailure judges from the result and the
 * collected output whether wine failed to start the program, and wineLaunchFailureReport describes
 * such a failure, adding what /proc and the temporary folders show of the wine server.
 */
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desk::testing {
namespace {

void setDisposition(int signalNumber, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  ::sigaction(signalNumber, &action, nullptr);
}

// Moves `from` to `to` unless it is -1; dup2 onto itself would leave
// close-on-exec set, so that case clears the flag instead.
bool moveDescriptor(int from, int to) {
  if (from < 0) return true;
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) >= 0;
}

}  // namespace

// The launch is taken by value and kept, since exec() reads its settings after the fork. The
// pointer arrays refer to strings held in this object, which is why it can't be copied.
PreparedLaunch::PreparedLaunch(Launch launch) : launch_(std::move(launch)) {
  const std::string& program = launch_.program;
  std::string name = launch_.name;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole program name is
  // kept.
  if (name.empty()) name = program.substr(program.find_last_of('/') + 1);
  if (launch_.prefix.empty()) {
    executable_ = program;
    searchPath_ = program.find('/') == std::string::npos;
    words_.push_back(name);
  } else {
    executable_ = launch_.prefix.front();
    searchPath_ = true;
    // With a prefix, `name` goes unused, because argv[0] is the prefix's first word. The prefix
    // {"wine"}, program "/p/desk.exe" and argument "x" give wine, /p/desk.exe, x.
    words_ = launch_.prefix;
    words_.push_back(program);
  }
  words_.insert(words_.end(), launch_.arguments.begin(), launch_.arguments.end());
  // Pointers are taken only once words_ is complete: a later insertion could move the strings and
  // leave argv_ dangling. The same holds for variables_ and envp_ below.
  for (std::string& word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);

  // The environment is built here, since setenv in the child may allocate.
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry(*variable);
    bool replaced = false;
    for (const auto& [name, value] : launch_.environment) {
      // The '=' must follow the name directly: for the name PATH, "PATH=/bin" is replaced but
      // "PATHEXT=a" stays. The size test comes first so that the index is within the entry.
      replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                              entry[name.size()] == '=');
    }
    if (!replaced) variables_.emplace_back(entry);
  }
  for (const auto& [name, value] : launch_.environment) variables_.push_back(name + "=" + value);
  for (std::string& variable : variables_) envp_.push_back(variable.data());
  envp_.push_back(nullptr);
}

void PreparedLaunch::exec() const noexcept {
  if (!moveDescriptor(launch_.input, 0) || !moveDescriptor(launch_.output, 1) || !moveDescriptor(launch_.error, 2)) {
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which exit would
    // run and flush a second time.
    _exit(126);
  }
  if (!launch_.workingFolder.empty() && ::chdir(launch_.workingFolder.c_str()) != 0) _exit(126);
  // An ignored signal stays ignored across an exec, unlike a handled one, so it has to be reset
  // here.
  setDisposition(SIGPIPE, SIG_DFL);
  if (launch_.nonBlockingStreams) {
    for (int descriptor : {0, 1}) {
      int flags = ::fcntl(descriptor, F_GETFL);
      // The flag belongs to the open file description, so it outlasts the exec and also shows
      // through other descriptors that share it.
      if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) _exit(126);
    }
    // This call works only on a pipe; with any other standard output the child ends with 126.
    if (::fcntl(1, F_SETPIPE_SZ, 4096) < 0) _exit(126);
  }
  if (launch_.fileSizeLimit) {
    // Soft and hard limits are both set, so an unprivileged program cannot raise its own limit
    // again.
    const struct rlimit limit = {static_cast<rlim_t>(*launch_.fileSizeLimit),
                                 static_cast<rlim_t>(*launch_.fileSizeLimit)};
    setDisposition(SIGXFSZ, launch_.fileSizeLimitKills ? SIG_DFL : SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (launch_.allowCoreDumps) {
    const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    struct rlimit limit;
    if (::setrlimit(RLIMIT_CORE, &unlimited) != 0) {
      if (::getrlimit(RLIMIT_CORE, &limit) != 0) _exit(126);
      // Raising the hard limit takes privilege. Without it the soft limit goes up to the existing
      // hard one; if that is 0, no core file is allowed still.
      limit.rlim_cur = limit.rlim_max;
      if (::setrlimit(RLIMIT_CORE, &limit) != 0) _exit(126);
    }
  }
  if (launch_.ownProcessGroup && ::setpgid(0, 0) != 0) _exit(126);
  // Groups change before the user, since after setuid gives up root neither setgroups nor setgid
  // would be permitted. The steps above that may need privilege come earlier for the same reason.
  if (launch_.group && (::setgroups(0, nullptr) != 0 || ::setgid(*launch_.group) != 0)) _exit(126);
  if (launch_.user && ::setuid(*launch_.user) != 0) _exit(126);
  if (searchPath_) {
    ::execvpe(executable_.c_str(), argv_.data(), envp_.data());
  } else {
    ::execve(executable_.c_str(), argv_.data(), envp_.data());
  }
  // Reached only if the exec failed, as a successful one does not return.
  _exit(127);
}

pid_t startProcess(const Launch& launch, std::string& error) {
  PreparedLaunch prepared(launch);
  pid_t child = ::fork();
  if (child < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  // exec() never returns, so only the parent gets to the return below.
  if (child == 0) prepared.exec();
  return child;
}

// The two cases exclude each other: an exit with 1 gives exitStatus 1 and signal 0, while a kill
// by SIGKILL gives exitStatus -1 and signal 9.
Ended endedFrom(int waitStatus) {
  Ended ended;
  if (WIFEXITED(waitStatus)) ended.exitStatus = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) {
    ended.signal = WTERMSIG(waitStatus);
    ended.dumpedCore = WCOREDUMP(waitStatus);
  }
  return ended;
}

Ended waitForProcess(pid_t pid, std::string& error) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::string("waitpid: ") + std::strerror(errno);
      return {};
    }
  }
  return endedFrom(status);
}

namespace {

bool startedThroughWine(const Launch& launch) {
  for (const std::string& word : launch.prefix) {
    // Only the last path component counts, and any word may match, so {"strace", "/usr/bin/wine"}
    // is recognised too.
    const std::string name = std::filesystem::path(word).filename();
    if (name == "wine" || name == "wine64") return true;
  }
  return false;
}

// Wine's own lines on the standard error: its fatal errors and its client's
// protocol errors, and the server's when the client started one.
bool onlyWineLines(std::string_view text) {
  // Empty text passes, as does a last line without a line break. A blank line between others does
  // not, since it has none of the three beginnings.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.starts_with("wine: ") && !line.starts_with("wine client error:") && !line.starts_with("wineserver: ")) {
      return false;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

std::string wineServerState(const Launch& launch) {
  std::string prefix;
  for (const auto& [name, value] : launch.environment) {
    // The last WINEPREFIX in the list wins; only when that leaves it empty do the test's own
    // variable and then HOME/.wine decide.
    if (name == "WINEPREFIX") prefix = value;
  }
  if (prefix.empty()) {
    const char* fromEnvironment = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    prefix = fromEnvironment && *fromEnvironment ? fromEnvironment : std::string(home ? home : "") + "/.wine";
  }
  std::ostringstream state;
  state << "the wine server of " << prefix << ":\n";
  struct stat info;
  if (::stat(prefix.c_str(), &info) != 0) {
    state << "  the prefix cannot be reached: " << std::strerror(errno) << "\n";
    return state.str();
  }
  // The server works in a folder named after the prefix's device and inode.
  char key[64];
  // Both numbers are in hexadecimal without padding: device 2049 and inode 42 give
  // "server-801-2a".
  std::snprintf(key, sizeof key, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::error_code ignored;
  bool running = false;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    // Entries of /proc that are not processes, or processes that have just ended, have no readable
    // comm and are passed over.
    if (!std::getline(comm, command) || (command != "wineserver" && command != "wineserver64")) continue;
    const std::filesystem::path folder = std::filesystem::read_symlink(entry.path() / "cwd", ignored);
    // The working folder tells this prefix's server from those of other prefixes. A link that
    // cannot be read yields an empty path, which does not match.
    if (folder.filename() != key) continue;
    running = true;
    // The state letter follows the command in parentheses.
    std::ifstream stat(entry.path() / "stat");
    std::string fields;
    std::getline(stat, fields);
    // Searching from the end copes with a ')' inside the command name. In "12 (wineserver) S 1"
    // the letter is two places after it.
    const std::size_t afterCommand = fields.rfind(')');
    const std::string letter = afterCommand == std::string::npos ? "?" : fields.substr(afterCommand + 2, 1);
    std::ifstream commandLine(entry.path() / "cmdline");
    std::string arguments((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
    // The kernel separates the arguments in cmdline with NULs, which become spaces for the report.
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    state << "  running: process " << entry.path().filename().string() << ", state " << letter << ": "
          << arguments << "\n";
  }
  if (!running) state << "  no server is running for it\n";
  const char* temporary = std::getenv("TMPDIR");
  std::vector<std::filesystem::path> places = {"/tmp/.wine-" + std::to_string(::getuid())};
  for (const auto& entry : std::filesystem::directory_iterator(temporary && *temporary ? temporary : "/tmp", ignored)) {
    if (entry.path().filename().string().starts_with("wine-")) places.push_back(entry.path());
  }
  for (const std::filesystem::path& place : places) {
    const std::filesystem::path folder = place / key;
    if (!std::filesystem::is_directory(folder, ignored)) continue;
    state << "  its folder " << folder.string() << " holds:";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      state << " " << entry.path().filename().string();
    }
    state << "\n";
  }
  return state.str();
}

}  // namespace

bool isWineLaunchFailure(const Launch& launch, const Ended& ended, std::string_view output,
                         std::string_view errorOutput) {
  // A run ended by a signal has exitStatus -1 and so fails the status test.
  return startedThroughWine(launch) && (ended.exitStatus == 0 || ended.exitStatus == 1) && output.empty() &&
         onlyWineLines(errorOutput);
}

std::string wineLaunchFailureReport(const Launch& launch, int attempt, const Ended& ended,
                                    std::string_view errorOutput) {
  std::ostringstream report;
  report << "launch " << attempt << " of " << kLaunchAttempts << " failed: wine ended with status "
         << ended.exitStatus << " before " << launch.program << " wrote anything";
  if (errorOutput.empty()) {
    report << "; it wrote nothing to the standard error either\n";
  } else {
    report << "; what it wrote to the standard error:\n" << errorOutput;
    // Keeps the server's state on a line of its own.
    if (!errorOutput.ends_with('\n')) report << "\n";
  }
  report << wineServerState(launch);
  // With three attempts, the first two reports announce another launch and the third gives up; the
  // caller's loop has to stop at the same count.
  report << (attempt < kLaunchAttempts ? "launching it again\n" : "giving up\n");
  return report.str();
}

}  // namespace desk::testing
