/*
 * Runs the program on a pseudo-terminal as the job of a small session leader, so that a test can
 * type to it, read its screen and see it stop or end as a shell would. The leader sends the
 * program's pid and then raw wait statuses through a pipe. The test process reads that pipe and
 * the master side of the terminal, and gathers all output in one transcript that the waits search
 * in order. It also keeps the slave side open, to look at modes and unread input even after the
 * program has gone.
 */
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

#include "launcher.h"

namespace desk::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as waiting for ever. Part milliseconds are
// cut off, so 0.9 ms left already counts as 0.
int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineAfter(int timeoutMilliseconds) {
  return Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
}

// Meant for the few bytes of a pid or a status: a pipe takes so small a write whole or not at all,
// so only an interrupted call needs repeating.
void writeWhole(int descriptor, const void* bytes, std::size_t count) {
  while (::write(descriptor, bytes, count) < 0 && errno == EINTR) {
  }
}

// In the program's process, between fork and exec: its own process group in
// the terminal's foreground; the launch puts the terminal in place as its
// standard streams.
[[noreturn]] void startProgram(const PreparedLaunch& program, int slave) {
  ::setpgid(0, 0);
  // A process outside the foreground may not hand the terminal over unless
  // it ignores SIGTTOU meanwhile, as a shell's child does.
  std::signal(SIGTTOU, SIG_IGN);
  if (::tcsetpgrp(slave, ::getpid()) != 0) _exit(126);
  // Put back before the exec, because an ignored signal stays ignored in the program that is
  // started.
  std::signal(SIGTTOU, SIG_DFL);
  program.exec();
}

// The session leader: owns the terminal, starts the program as its job and
// reports the program's pid and then every change of its state, as a shell
// would see them.
[[noreturn]] void leadSession(const PreparedLaunch& program, int slave, int reports) {
  // setsid comes first: only a session leader that has no controlling terminal yet can take one
  // with TIOCSCTTY.
  if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
  pid_t child = ::fork();
  if (child < 0) _exit(126);
  if (child == 0) startProgram(program, slave);
  ::setpgid(child, child);  // also here, so that neither side races the other
  // The pid must be the first thing on the pipe: the constructor reads exactly one pid_t, and
  // nextReport takes all that follows as statuses.
  writeWhole(reports, &child, sizeof child);
  for (;;) {
    int status = 0;
    // Without the two flags waitpid would return only at the program's end, and a stop would go
    // unseen.
    pid_t done = ::waitpid(child, &status, WUNTRACED | WCONTINUED);
    if (done < 0) {
      if (errno == EINTR) continue;
      _exit(126);
    }
    writeWhole(reports, &status, sizeof status);
    if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
  }
}

}  // namespace

PtySession::PtySession(const TestFolder& folder, const PtyOptions& options) {
  // Failures in this constructor are recorded as test failures and leave a partly built object, so
  // the destructor checks each descriptor and pid before using it.
  if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  int reportPipe[2];
  if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Read before the fork, while the program cannot yet have changed them.
  modesAtStart_ = modes();
  Launch launch;
  launch.program = programPath();
  launch.workingFolder = folder.workPath();
  launch.input = launch.output = launch.error = slave_;
  launch.allowCoreDumps = options.allowCoreDumps;
  if (options.throughPrefix) launch.prefix = programPrefix();
  launch.environment = options.environment;
  const PreparedLaunch program(launch);
  leader_ = ::fork();
  if (leader_ == 0) {
    ::close(master_);
    ::close(reportPipe[0]);
    leadSession(program, slave_, reportPipe[1]);
  }
  ::close(reportPipe[1]);
  // With the write end closed on this side, and closed by O_CLOEXEC in the program, the leader's
  // death shows as the end of the pipe instead of a read that hangs.
  reports_ = reportPipe[0];
  if (leader_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  pid_t child = -1;
  ssize_t got;
  while ((got = ::read(reports_, &child, sizeof child)) < 0 && errno == EINTR) {
  }
  // A short read means the leader left before it could fork. A pid proves the fork alone: a child
  // that then fails to take the foreground exits with 126 and is reported as an ended program.
  if (got != static_cast<ssize_t>(sizeof child)) {
    ADD_FAILURE() << "the session leader did not start the program";
    return;
  }
  pid_ = child;
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) ::kill(pid_, SIGKILL);
  // The leader ends once it has seen the program end; a leader that failed
  // to start the program is ended here, so that this wait never hangs.
  if (leader_ > 0 && (pid_ <= 0 || !exited_)) ::kill(leader_, SIGKILL);
  if (leader_ > 0) {
    while (::waitpid(leader_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (reports_ >= 0) ::close(reports_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // The assertion returns from send alone; the caller goes on unless it checks for the failure.
    ASSERT_GT(put, 0) << "write to terminal: " << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool PtySession::readOutput() {
  char chunk[4096];
  ssize_t got = ::read(master_, chunk, sizeof chunk);
  if (got > 0) transcript_.append(chunk, static_cast<std::size_t>(got));
  // False means that the terminal gives no more. While slave_ is open here, the program's end does
  // not by itself cause that.
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

std::string PtySession::lastShown() const {
  constexpr std::size_t kShown = 300;
  // Keeps the last 300 bytes: a transcript of 1000 is shown from byte 700.
  const std::size_t from = transcript_.size() > kShown ? transcript_.size() - kShown : 0;
  return ::testing::PrintToString(transcript_.substr(from));
}

::testing::AssertionResult PtySession::waitFor(std::string_view needle, int timeoutMilliseconds) {
  auto deadline = deadlineAfter(timeoutMilliseconds);
  for (;;) {
    // The search runs over everything not yet consumed, so text split between two reads is still
    // found, and text that has already arrived matches even with a timeout of 0.
    std::size_t at = transcript_.find(needle, consumed_);
    if (at != std::string::npos) {
      // The next wait starts after this match: 6 bytes found at 40 set consumed_ to 46, so waiting
      // for the same text again needs a new showing of it.
      consumed_ = at + needle.size();
      return ::testing::AssertionSuccess();
    }
    struct pollfd ready = {master_, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    const int count = left == 0 ? 0 : ::poll(&ready, 1, left);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      return ::testing::AssertionFailure() << "waited " << timeoutMilliseconds << " ms for the terminal to show "
                                           << ::testing::PrintToString(std::string(needle))
                                           << "; it showed, last: " << lastShown();
    }
    if (!readOutput()) {
      return ::testing::AssertionFailure() << "the program's side of the terminal closed before it showed "
                                           << ::testing::PrintToString(std::string(needle))
                                           << "; it showed, last: " << lastShown();
    }
  }
}

// Silence does not end it early: it normally takes the whole time given. What it reads stays
// unconsumed, for a later waitFor to match.
void PtySession::drain(int timeoutMilliseconds) {
  auto deadline = deadlineAfter(timeoutMilliseconds);
  for (;;) {
    struct pollfd ready = {master_, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    if (left == 0 || ::poll(&ready, 1, left) <= 0 || !readOutput()) return;
  }
}

PtySession::Seen PtySession::nextReport(int timeoutMilliseconds) {
  auto deadline = deadlineAfter(timeoutMilliseconds);
  for (;;) {
    // The output is read meanwhile, so that a program with much to show is
    // never held up by a full terminal.
    struct pollfd ready[2] = {{reports_, POLLIN, 0}, {master_, POLLIN, 0}};
    int left = millisecondsLeft(deadline);
    if (left == 0) return Seen::Nothing;
    // An interrupted poll leaves both revents at 0, so the loop comes round again with the time
    // that is left.
    if (::poll(ready, 2, left) < 0 && errno != EINTR) return Seen::Nothing;
    if (ready[1].revents & POLLIN) readOutput();
    // Any event counts, not just POLLIN: a hang-up must reach the read below, which then finds the
    // end of the pipe.
    if (ready[0].revents == 0) continue;
    int status = 0;
    ssize_t got = ::read(reports_, &status, sizeof status);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof status)) return Seen::Nothing;  // the leader is gone
    if (WIFSTOPPED(status)) return Seen::Stopped;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      // The end is reported once, and later calls would find only a closed pipe, so callers look
      // at exited_ before asking for a report.
      exited_ = true;
      const Ended ended = endedFrom(status);
      exitStatus_ = ended.exitStatus;
      endingSignal_ = ended.signal;
      dumpedCore_ = ended.dumpedCore;
      return Seen::Ended;
    }
    // A report of a continue: wait on for the next.
  }
}

int PtySession::waitForExit(int timeoutMilliseconds) {
  auto deadline = deadlineAfter(timeoutMilliseconds);
  while (!exited_) {
    int left = millisecondsLeft(deadline);
    // Stops are passed over, and all reports share one deadline: with 1000 ms given and a stop
    // seen after 400, the next wait gets 600.
    if (left == 0 || nextReport(left) == Seen::Nothing) {
      ADD_FAILURE() << "waited " << timeoutMilliseconds << " ms for the program to end; the terminal showed, last: "
                    << lastShown();
      return -1;
    }
  }
  // The end can be reported before the last output has been read from the terminal, so a moment is
  // given to collect it.
  drain(10);
  return exitStatus_;
}

::testing::AssertionResult PtySession::waitForStop(int timeoutMilliseconds) {
  const Seen seen = exited_ ? Seen::Ended : nextReport(timeoutMilliseconds);
  if (seen == Seen::Stopped) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (seen == Seen::Ended ? "the program ended" : "waited ")
                                       << (seen == Seen::Ended ? std::string() : std::to_string(timeoutMilliseconds) + " ms")
                                       << " instead of stopping; the terminal showed, last: " << lastShown();
}

// Reads the slave side as whatever runs after the program would. In line mode the newline sent
// completes anything typed but left unread: a leftover "ab" comes back as "ab\n", and nothing left
// over as "\n".
std::string PtySession::nextLineReadAtTheTerminal(int timeoutMilliseconds) {
  auto deadline = deadlineAfter(timeoutMilliseconds);
  send("\n");
  std::string line;
  while (line.empty() || line.back() != '\n') {
    struct pollfd ready = {slave_, POLLIN, 0};
    int left = millisecondsLeft(deadline);
    int count = left == 0 ? 0 : ::poll(&ready, 1, left);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ADD_FAILURE() << "waited " << timeoutMilliseconds << " ms for a line at the terminal's next reader; it had "
                    << ::testing::PrintToString(line);
      return {};
    }
    char bytes[256];
    ssize_t got = ::read(slave_, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ADD_FAILURE() << "the terminal's next reader got no line: " << (got < 0 ? std::strerror(errno) : "its end");
      return {};
    }
    line.append(bytes, static_cast<std::size_t>(got));
  }
  drain(10);
  return line;
}

// In line mode Linux counts finished lines alone, so "abc" without its newline gives 0.
std::size_t PtySession::typedNotYetRead() const {
  int waiting = 0;
  if (::ioctl(slave_, FIONREAD, &waiting) != 0) ADD_FAILURE() << "FIONREAD: " << std::strerror(errno);
  return static_cast<std::size_t>(waiting);
}

struct termios PtySession::modes() const {
  struct termios current{};
  if (::tcgetattr(slave_, &current) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return current;
}

void PtySession::setModes(const struct termios& modes) const {
  // TCSANOW keeps input that is typed but unread; TCSAFLUSH would throw it away.
  if (::tcsetattr(slave_, TCSANOW, &modes) != 0) ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
}

void PtySession::resize(unsigned short rows, unsigned short columns) const {
  struct winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  // A changed size makes the kernel send SIGWINCH to the terminal's foreground group, which
  // startProgram made the program's own.
  if (::ioctl(master_, TIOCSWINSZ, &size) != 0) ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

// Compared field by field, which leaves out the line speeds and any padding in the structure.
bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace desk::testing
