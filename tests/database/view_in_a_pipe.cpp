/*
 * Runs the desk on a prepared input file with its screen going into a pipe, so that the desk
 * blocks once the pipe is full and goes on only as the test reads. The constructor starts it,
 * begun() reads until the first record is in, and readToTheEnd() drains the rest and collects the
 * exit status. Both readers append to shown_, which therefore holds the screen from its first
 * byte.
 */
#include "view_in_a_pipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "fixtures.h"
#include "launcher.h"
#include "screens.h"

namespace desk::testing {

std::string numberedListing(std::uint64_t from, std::uint64_t to) {
  std::string listing;
  for (std::uint64_t n = from; n <= to; ++n)
    listing += viewedRecord(n, static_cast<std::uint32_t>(n), "Book " + std::to_string(n) + "\n",
                            "Author " + std::to_string(n) + "\n", 1, 1, 2000);
  return listing;
}

std::uint64_t recordsListed(const std::string& listing) {
  const std::string countLabel = "\n\t\t\tBook Count = ";
  std::uint64_t records = 0;
  // Counts labels, so a record cut off after its count line is included.
  for (std::size_t at = listing.find(countLabel); at != std::string::npos; at = listing.find(countLabel, at + 1))
    ++records;
  return records;
}

ViewInAPipe::ViewInAPipe(const TestFolder& folder) : errorPath_(folder.ioPath() + "/view.err") {
  folder.writeFile("view.in", std::string(kLoginInput) + "3\n\n0\n");
  int screen[2];
  if (::pipe2(screen, O_CLOEXEC) != 0) {
    why_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  screen_ = screen[0];
  const int input = ::open(folder.pathOf("view.in").c_str(), O_RDONLY | O_CLOEXEC);
  const int error = ::open(errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (input >= 0 && error >= 0) {
    Launch launch;
    launch.program = programPath();
    launch.prefix = programPrefix();
    launch.workingFolder = folder.workPath();
    launch.input = input;
    // The parent's copy of this write end is closed below; left open, it would keep read() from
    // ever reporting the end.
    launch.output = screen[1];
    launch.error = error;
    desk_ = startProcess(launch, why_);
  } else {
    why_ = std::string("open: ") + std::strerror(errno);
  }
  ::close(screen[1]);
  if (input >= 0) ::close(input);
  if (error >= 0) ::close(error);
}

ViewInAPipe::~ViewInAPipe() {
  // The test for a positive id matters: kill with -1 would signal every process it may.
  if (desk_ > 0) {
    ::kill(desk_, SIGKILL);
    std::string ignored;
    (void)waitForProcess(desk_, ignored);
  }
  if (screen_ >= 0) ::close(screen_);
}

bool ViewInAPipe::begun() {
  if (desk_ <= 0) return false;
  const std::string head = startupToLogin() + mainMenu() + viewScreen() + numberedListing(1, 1);
  char buffer[65536];
  // One read may bring more than the head; the surplus stays in shown_.
  while (shown_.size() < head.size()) {
    const ssize_t got = ::read(screen_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why_ = "the desk ended before its listing began: " + shown_;
      return false;
    }
    shown_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

int ViewInAPipe::readToTheEnd() {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(screen_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why_ = std::string("read: ") + std::strerror(errno);
      return -1;
    }
    if (got == 0) break;
    shown_.append(buffer, static_cast<std::size_t>(got));
  }
  // Waited for only after the pipe is drained, as a desk blocked in a write would never exit.
  const Ended ended = waitForProcess(desk_, why_);
  // Already reaped, so the destructor must not signal this id, which may be reused.
  desk_ = -1;
  return ended.exitStatus;
}

std::string ViewInAPipe::errorOutput() const {
  std::ifstream reason(errorPath_);
  return std::string(std::istreambuf_iterator<char>(reason), {});
}

}  // namespace desk::testing
