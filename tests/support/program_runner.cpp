#include "program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher.h"
#include "test_database.h"

namespace desk::testing {
namespace {

constexpr unsigned kNobody = 65534;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void check(bool ok, const char* what) {
  if (!ok) {
    ADD_FAILURE() << what << ": " << std::strerror(errno);
    std::abort();
  }
}

std::string environmentOr(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value && *value ? value : otherwise;
}

}  // namespace

std::string programPath() { return environmentOr("LENDING_DESK_UNDER_TEST", LENDING_DESK_PROGRAM); }
std::string registerProgramPath() { return environmentOr("LENDING_REGISTER_UNDER_TEST", LENDING_REGISTER_PROGRAM); }
std::string builtProgramPath() { return LENDING_DESK_PROGRAM; }

std::vector<std::string> programPrefix() {
  std::istringstream words(environmentOr("LENDING_DESK_TEST_PREFIX", ""));
  std::vector<std::string> prefix;
  for (std::string word; words >> word;) prefix.push_back(word);
  return prefix;
}

bool isProgramUnderTest(const std::string& path) { return path == programPath() || path == registerProgramPath(); }

unsigned testUserId() { return runningAsRoot() ? kNobody : ::getuid(); }
unsigned testGroupId() { return runningAsRoot() ? kNobody : ::getgid(); }
bool runningAsRoot() { return ::geteuid() == 0; }

TestFolder::TestFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lending-desk-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  check(::mkdtemp(buffer.data()) != nullptr, "mkdtemp");
  root_ = buffer.data();
  // Searchable by the unprivileged test user, who runs a copy of the program
  // from io/.
  check(::chmod(root_.c_str(), 0755) == 0, "chmod test folder");
  work_ = root_ + "/work";
  io_ = root_ + "/io";
  check(::mkdir(work_.c_str(), 0755) == 0, "mkdir work");
  check(::mkdir(io_.c_str(), 0755) == 0, "mkdir io");
  if (const std::optional<std::string> server = testDatabaseServer()) {
    database_ = std::make_unique<TestDatabase>(*server);
    // Readable by a desk run as the test user too: it holds no password.
    writeFile(kDeskSettingsName, database_->settingsFileText(), 0644);
  }
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  // Tests may leave folders without write permission; open them up first.
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string TestFolder::pathOf(std::string_view name) const { return work_ + "/" + std::string(name); }

bool TestFolder::isDatabaseRegister(std::string_view name) const {
  if (!database_ || name != kDataFile) return false;
  // A desk that keeps its register in the database makes no data file.
  struct stat info;
  EXPECT_NE(::lstat(pathOf(kDataFile).c_str(), &info), 0) << "a data file stands in a folder whose desk uses a database";
  return true;
}

void TestFolder::writeFile(std::string_view name, std::string_view bytes, unsigned mode) const {
  if (isDatabaseRegister(name)) {
    database_->load(bytes);
    return;
  }
  std::string path = pathOf(name);
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0, "open fixture");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write fixture");
  check(::fchmod(fd, mode) == 0, "chmod fixture");
  // The settings file stays root's: a desk reads it only when its own
  // account or root owns it, and the desk runs as root or as the test user.
  if (runningAsRoot() && name != kDeskSettingsName) {
    check(::fchown(fd, testUserId(), testGroupId()) == 0, "chown fixture");
  }
  check(::close(fd) == 0, "close fixture");
}

std::optional<std::string> TestFolder::readFile(std::string_view name) const {
  if (isDatabaseRegister(name)) return database_->asDataFile();
  std::string path = pathOf(name);
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return slurp(path);
}

bool TestFolder::exists(std::string_view name) const {
  if (isDatabaseRegister(name)) return database_->holdsRegister();
  struct stat info;
  return ::lstat(pathOf(name).c_str(), &info) == 0;
}

unsigned TestFolder::permissionBits(std::string_view name) const {
  struct stat info;
  if (::lstat(pathOf(name).c_str(), &info) != 0) return ~0u;
  return info.st_mode & 07777;
}

std::vector<std::string> TestFolder::names() const {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(work_)) {
    const std::string name = entry.path().filename();
    if (name != kLockFile && !(database_ && name == kDeskSettingsName)) found.push_back(name);
  }
  if (isDatabaseRegister(kDataFile) && database_->holdsRegister()) found.push_back(kDataFile);
  std::sort(found.begin(), found.end());
  return found;
}

void TestFolder::giveWorkFolderToTestUser() const {
  if (runningAsRoot()) check(::chown(work_.c_str(), testUserId(), testGroupId()) == 0, "chown work");
}

namespace {

// The launch of the program in the folder's work/ directory with the given
// standard streams and the run's options.
Launch launchFor(const TestFolder& folder, const RunOptions& options, int in, int out, int err) {
  Launch launch;
  launch.program = options.program;
  const std::string name = std::filesystem::path(launch.program).filename();
  if (options.unprivileged && runningAsRoot()) {
    // The build folder may lie where the test user cannot reach; a copy in
    // io/ is reachable through the test folder's open permissions.
    std::string copy = folder.ioPath() + "/" + name;
    if (::access(copy.c_str(), X_OK) != 0) {
      std::filesystem::copy_file(launch.program, copy, std::filesystem::copy_options::overwrite_existing);
      ::chmod(copy.c_str(), 0755);
    }
    launch.program = copy;
    launch.user = kNobody;
    launch.group = kNobody;
  }
  launch.arguments = options.arguments;
  // A command that starts the program (strace, say) comes first; the
  // programs under test are started through the run prefix as well.
  launch.prefix = options.startedBy;
  if (isProgramUnderTest(options.program)) {
    const std::vector<std::string> prefix = programPrefix();
    launch.prefix.insert(launch.prefix.end(), prefix.begin(), prefix.end());
  }
  launch.workingFolder = folder.workPath();
  launch.input = in;
  launch.output = out;
  launch.error = err;
  launch.nonBlockingStreams = options.nonBlockingStreams;
  launch.ownProcessGroup = options.stoppable;
  launch.fileSizeLimit = options.fileSizeLimit;
  launch.fileSizeLimitKills = options.fileSizeLimitKills;
  launch.environment = options.environment;
  return launch;
}

pid_t start(const Launch& launch) {
  std::string error;
  pid_t child = startProcess(launch, error);
  if (child < 0) {
    ADD_FAILURE() << error;
    std::abort();
  }
  return child;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  check(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
  return {fds[0], fds[1]};
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A running program: collects its standard output and error from their pipes
// and, when its standard input is a pipe too, types what is queued for it.
class Session {
 public:
  Session(const TestFolder& folder, const RunOptions& options, int fileInput) : options_(options) {
    // A write to the input of a program that has already ended must fail,
    // not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in;
    if (fileInput < 0) {
      in = makePipe();
      check(::fcntl(in.write, F_SETFL, O_NONBLOCK) == 0, "non-blocking input");
    }
    Pipe out = makePipe();
    Pipe err = makePipe();
    launch_ = launchFor(folder, options, fileInput >= 0 ? fileInput : in.read, out.write, err.write);
    child_ = start(launch_);
    closeIfOpen(in.read);
    closeIfOpen(out.write);
    closeIfOpen(err.write);
    input_ = in.write;
    output_ = out.read;
    errorOutput_ = err.read;
    check(::fcntl(output_, F_SETFL, O_NONBLOCK) == 0 && ::fcntl(errorOutput_, F_SETFL, O_NONBLOCK) == 0,
          "non-blocking output");
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  }

  ~Session() {
    closeIfOpen(input_);
    closeIfOpen(output_);
    closeIfOpen(errorOutput_);
    if (child_ > 0 && !reaped_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  void type(std::string_view bytes) { queued_ += bytes; }
  void endInput() { endInput_ = true; }
  const std::string& output() const { return result_.output; }

  // Moves bytes until `done` holds; false when the program's output ended
  // (or the time ran out) first.
  bool pumpUntil(const std::function<bool()>& done) {
    for (;;) {
      if (done()) return true;
      if (output_ < 0 && errorOutput_ < 0) return false;
      pumpOnce();
    }
  }

  RunResult finish() {
    endInput();
    pumpUntil([] { return false; });
    closeIfOpen(input_);
    if (!reaped_) {
      while (::waitpid(child_, &status_, 0) < 0 && errno == EINTR) {
      }
    }
    child_ = -1;
    const Ended ended = endedFrom(status_);
    result_.exitStatus = ended.exitStatus;
    result_.signal = ended.signal;
    return result_;
  }

  // After finish(): whether wine never started the program, and if so the
  // report of it, written to the standard error.
  bool launchFailed(int attempt) const {
    const Ended ended = endedFrom(status_);
    if (!isWineLaunchFailure(launch_, ended, result_.output, result_.errorOutput)) return false;
    std::cerr << wineLaunchFailureReport(launch_, attempt, ended, result_.errorOutput) << std::flush;
    return true;
  }

 private:
  void pumpOnce() {
    if (input_ >= 0 && queued_.empty() && endInput_) closeIfOpen(input_);
    struct pollfd fds[3];
    nfds_t count = 0;
    int outputAt = -1, errorAt = -1, inputAt = -1;
    if (output_ >= 0) fds[outputAt = static_cast<int>(count++)] = {output_, POLLIN, 0};
    if (errorOutput_ >= 0) fds[errorAt = static_cast<int>(count++)] = {errorOutput_, POLLIN, 0};
    if (input_ >= 0 && !queued_.empty()) fds[inputAt = static_cast<int>(count++)] = {input_, POLLOUT, 0};
    int ready = ::poll(fds, count, 10);
    if (ready < 0 && errno != EINTR) check(false, "poll");
    if (!timedOut_ && std::chrono::steady_clock::now() > deadline_) {
      timedOut_ = true;
      ::kill(child_, SIGKILL);
      ADD_FAILURE() << "the program did not end within " << options_.timeoutSeconds << " seconds";
    }
    if (ready > 0 && outputAt >= 0 && fds[outputAt].revents) drain(output_, result_.output);
    if (ready > 0 && errorAt >= 0 && fds[errorAt].revents) drain(errorOutput_, result_.errorOutput);
    if (!reaped_ && ::waitpid(child_, &status_, WNOHANG) == child_) reaped_ = true;
    if (reaped_) {
      // Everything the program wrote is in the pipes by now. Their ends may
      // still be open in processes that it started and that outlive it (wine
      // leaves its services running), so the output ends where the pipes
      // run dry, not where they close.
      while (output_ >= 0) drain(output_, result_.output);
      while (errorOutput_ >= 0) drain(errorOutput_, result_.errorOutput);
    }
    if (ready <= 0) return;
    if (inputAt >= 0 && fds[inputAt].revents) {
      ssize_t put = ::write(input_, queued_.data(), queued_.size());
      if (put > 0) {
        queued_.erase(0, static_cast<std::size_t>(put));
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        // The program no longer reads: what is left can never arrive.
        queued_.clear();
        closeIfOpen(input_);
      }
    }
  }

  // Reads once; closes the pipe at its end, and also when it is empty once
  // the program has ended.
  void drain(int& fd, std::string& into) const {
    char buffer[65536];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN) || (errno == EAGAIN && reaped_)) {
      closeIfOpen(fd);
    }
  }

  const RunOptions& options_;
  Launch launch_;
  pid_t child_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  int input_ = -1;
  int output_ = -1;
  int errorOutput_ = -1;
  std::string queued_;
  bool endInput_ = false;
  bool timedOut_ = false;
  std::chrono::steady_clock::time_point deadline_;
  RunResult result_;
};

}  // namespace

RunResult runProgram(const TestFolder& folder, std::string_view input, const RunOptions& options) {
  static int runNumber = 0;
  const std::string inputPath = folder.ioPath() + "/run" + std::to_string(++runNumber) + ".in";
  {
    std::ofstream in(inputPath, std::ios::binary);
    in.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  // Wine may fail to start the program; such a run is started again.
  for (int attempt = 1;; ++attempt) {
    int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    check(in >= 0, "open run input");
    Session session(folder, options, in);
    ::close(in);
    RunResult result = session.finish();
    if (!session.launchFailed(attempt) || attempt == kLaunchAttempts) return result;
  }
}

RunResult runRegister(const TestFolder& folder, const std::vector<std::string>& arguments, RunOptions options) {
  options.program = registerProgramPath();
  options.arguments = arguments;
  return runProgram(folder, "", options);
}

RunResult runProgramWithPause(const TestFolder& folder, std::string_view before, std::string_view pauseAt,
                              const std::function<void()>& atPause, std::string_view after,
                              const RunOptions& options) {
  for (int attempt = 1;; ++attempt) {
    Session session(folder, options, -1);
    session.type(before);
    if (session.pumpUntil([&] { return session.output().find(pauseAt) != std::string::npos; })) {
      atPause();
      session.type(after);
      return session.finish();
    }
    RunResult result = session.finish();
    // Wine may fail to start the program; such a run, which cannot have
    // reached the pause, is started again.
    if (session.launchFailed(attempt) && attempt < kLaunchAttempts) continue;
    ADD_FAILURE() << "the program ended before showing " << ::testing::PrintToString(std::string(pauseAt));
    return result;
  }
}

}  // namespace desk::testing
