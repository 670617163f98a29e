#include "pty_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desk::testing {
namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtySession::PtySession(const TestFolder& folder) {
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  modesAtStart_ = modes();
  std::string program = programPath();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    if (::ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
    if (::dup2(slave_, 0) < 0 || ::dup2(slave_, 1) < 0 || ::dup2(slave_, 2) < 0) _exit(126);
    if (::chdir(folder.workPath().c_str()) != 0) _exit(126);
    ::execl(program.c_str(), "lending-desk", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    ASSERT_GT(put, 0) << "write to terminal: " << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool PtySession::waitFor(std::string_view needle, int timeoutMilliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    std::size_t at = transcript_.find(needle, consumed_);
    if (at != std::string::npos) {
      consumed_ = at + needle.size();
      return true;
    }
    struct pollfd ready = {master_, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    if (left == 0 || ::poll(&ready, 1, left) <= 0) return false;
    char chunk[4096];
    ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) return false;
    transcript_.append(chunk, static_cast<std::size_t>(got));
  }
}

void PtySession::drain(int timeoutMilliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    struct pollfd ready = {master_, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    if (left == 0 || ::poll(&ready, 1, left) <= 0) return;
    char chunk[4096];
    ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) return;
    transcript_.append(chunk, static_cast<std::size_t>(got));
  }
}

int PtySession::waitForExit(int timeoutMilliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  int status = 0;
  while (!exited_) {
    drain(10);
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      break;
    }
    if (millisecondsLeft(deadline) == 0) return -1;
  }
  drain(10);
  if (WIFSIGNALED(status)) {
    endingSignal_ = WTERMSIG(status);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct termios PtySession::modes() const {
  struct termios current{};
  if (::tcgetattr(slave_, &current) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return current;
}

bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace desk::testing
