#include "background_program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher.h"

namespace desk::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    ADD_FAILURE() << what << ": " << std::strerror(errno);
    std::abort();
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::chrono::steady_clock::time_point deadlineAfter(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

}  // namespace

BackgroundProgram::BackgroundProgram(const TestFolder& folder, const RunOptions& options)
    : timeoutSeconds_(options.timeoutSeconds) {
  // Typing into a program that has just ended must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);

  static std::atomic<int> runNumber{0};
  const std::string stem = folder.ioPath() + "/background" + std::to_string(++runNumber);
  outputPath_ = stem + ".out";
  errorPath_ = stem + ".err";
  launch_.program = options.program;
  launch_.arguments = options.arguments;
  launch_.prefix = options.startedBy;
  if (isProgramUnderTest(options.program)) {
    const std::vector<std::string> prefix = programPrefix();
    launch_.prefix.insert(launch_.prefix.end(), prefix.begin(), prefix.end());
  }
  launch_.environment = options.environment;
  launch_.ownProcessGroup = options.stoppable;
  launch_.workingFolder = folder.workPath();
  start();
}

void BackgroundProgram::start() {
  ++attempt_;
  reaped_ = false;
  int pipeEnds[2];
  // Close-on-exec, so that no other program started meanwhile holds this
  // input open and keeps its end from being seen.
  check(::pipe2(pipeEnds, O_CLOEXEC) == 0, "pipe");
  int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(out >= 0 && err >= 0, "open run files");
  Launch launch = launch_;
  launch.input = pipeEnds[0];
  launch.output = out;
  launch.error = err;
  std::string error;
  child_ = startProcess(launch, error);
  if (child_ < 0) {
    ADD_FAILURE() << error;
    std::abort();
  }
  ::close(pipeEnds[0]);
  ::close(out);
  ::close(err);
  input_ = pipeEnds[1];
}

BackgroundProgram::~BackgroundProgram() {
  if (input_ >= 0) ::close(input_);
  if (child_ > 0 && !reaped_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
}

void BackgroundProgram::type(std::string_view bytes) {
  typed_ += bytes;
  while (input_ >= 0 && !bytes.empty()) {
    ssize_t put = ::write(input_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      // EPIPE: the program has ended; nothing more reaches it.
      check(errno == EPIPE, "type");
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void BackgroundProgram::endInput() {
  inputEnded_ = true;
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

std::string BackgroundProgram::output() const { return slurp(outputPath_); }

bool BackgroundProgram::waitForOutput(std::string_view text) {
  const auto deadline = deadlineAfter(timeoutSeconds_);
  for (;;) {
    // Read the output once more after the program has ended: the text may
    // have come just before.
    bool over = ended();
    if (output().find(text) != std::string::npos) return true;
    if (over || std::chrono::steady_clock::now() > deadline) return false;
    pause();
  }
}

bool BackgroundProgram::ended() {
  if (reaped_) return true;
  pid_t done = ::waitpid(child_, &status_, WNOHANG);
  check(done >= 0, "waitpid");
  reaped_ = done == child_;
  if (reaped_ && attempt_ < kLaunchAttempts) {
    // Wine may fail to start the program: then it is started again and
    // given what was typed so far, since it read none of it.
    const std::string errorOutput = slurp(errorPath_);
    const Ended ended = endedFrom(status_);
    if (isWineLaunchFailure(launch_, ended, slurp(outputPath_), errorOutput)) {
      std::cerr << wineLaunchFailureReport(launch_, attempt_, ended, errorOutput) << std::flush;
      if (input_ >= 0) ::close(input_);
      start();
      const std::string again = std::move(typed_);
      type(again);
      if (inputEnded_) endInput();
      return false;
    }
  }
  return reaped_;
}

void BackgroundProgram::kill(int signalNumber) {
  // Until reaped the process id cannot be reused, so this never hits
  // another process.
  if (!reaped_) ::kill(child_, signalNumber);
}

RunResult BackgroundProgram::wait() {
  endInput();
  const auto deadline = deadlineAfter(timeoutSeconds_);
  while (!ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child_, SIGKILL);
      check(::waitpid(child_, &status_, 0) == child_, "waitpid");
      reaped_ = true;
      ADD_FAILURE() << "the program did not end within " << timeoutSeconds_ << " seconds";
      break;
    }
    pause();
  }
  RunResult result;
  const Ended ended = endedFrom(status_);
  result.exitStatus = ended.exitStatus;
  result.signal = ended.signal;
  result.output = slurp(outputPath_);
  result.errorOutput = slurp(errorPath_);
  return result;
}

}  // namespace desk::testing
