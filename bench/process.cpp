/*
 * Runs a program as a child process and measures it in one of two ways. For timing, files are
 * opened first, then a steady clock runs from start to wait. For memory, one thread drives two
 * pipes with poll: it types, drains the output, counts a marker and samples /proc once the count
 * is reached. Both ways share the helpers that start and wait for the child, and any failure goes
 * through fail(), which does not return.
 */
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

#include "launcher.h"

namespace bench {
namespace {

// Starts the program with the given standard input and output; its
// standard error is the benchmark's.
pid_t startProgram(const Launch& launch, int in, int out) {
  // launch.args must not be empty: its first entry becomes the name, the rest the arguments.
  desk::testing::Launch started;
  started.program = launch.program;
  started.name = launch.args.front();
  started.arguments.assign(launch.args.begin() + 1, launch.args.end());
  started.workingFolder = launch.workingFolder;
  started.input = in;
  started.output = out;
  std::string error;
  pid_t child = desk::testing::startProcess(started, error);
  if (child < 0) fail(error);
  return child;
}

int waitFor(pid_t child) {
  std::string error;
  desk::testing::Ended ended = desk::testing::waitForProcess(child, error);
  if (!error.empty()) fail(error);
  return ended.exitStatus;
}

int openOrFail(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path + ": " + std::strerror(errno));
  return fd;
}

// A "Name: value" line of a file under /proc/<pid>/.
std::uint64_t processFigure(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    // Matches only at the start of a line. strtoull skips the blanks and stops at the unit, so
    // "VmHWM:   1234 kB" gives 1234.
    if (line.rfind(name + ":", 0) == 0) return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  fail("no " + name + " in /proc/" + std::to_string(pid) + "/" + file);
}

std::size_t countOf(const std::string& text, const std::string& marker) {
  std::size_t count = 0;
  // Resumes after the whole match, so overlaps count once: "aa" is found once in "aaa".
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) ++count;
  return count;
}

}  // namespace

void fail(const std::string& message) {
  std::fprintf(stderr, "benchmark: %s\n", message.c_str());
  std::exit(1);
}

Finished runToEnd(const Launch& launch) {
  int in = openOrFail(launch.inputPath, O_RDONLY);
  int out = openOrFail(launch.outputPath, O_WRONLY | O_CREAT | O_TRUNC);
  // Started after both files are open, so truncating an old output is not timed.
  const auto start = std::chrono::steady_clock::now();
  pid_t child = startProgram(launch, in, out);
  Finished finished;
  finished.exitStatus = waitFor(child);
  finished.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(in);
  ::close(out);
  return finished;
}

Peak runWithPause(const Launch& launch, const std::string& before, const std::string& marker, int count,
                  const std::string& after) {
  std::signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the benchmark
  int input[2], output[2];
  // Close-on-exec keeps the benchmark's pipe ends out of the program; holding the write end of its
  // own input, it would never see end of file.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) fail(std::string("pipe: ") + std::strerror(errno));
  pid_t child = startProgram(launch, input[0], output[1]);
  ::close(input[0]);
  ::close(output[1]);

  Peak peak;
  std::string toType = before;
  bool paused = false;
  // Only the last bytes are searched for the marker, so a long output costs
  // no more than reading it.
  std::string recent;
  std::size_t seen = 0;
  int in = input[1];
  int out = output[0];
  ::fcntl(in, F_SETFL, O_NONBLOCK);
  while (out >= 0) {
    // Closing gives the program end of file, but only after the pause, since `after` must still go
    // through this pipe.
    if (in >= 0 && toType.empty() && paused) {
      ::close(in);
      in = -1;
    }
    struct pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
    // An idle pipe is always writable, so watching it with nothing to type would make poll return
    // at once, over and over.
    nfds_t watched = in >= 0 && !toType.empty() ? 2 : 1;
    if (::poll(fds, watched, 60000) <= 0) fail("a paused run neither wrote nor read for a minute");
    if (fds[0].revents) {
      char buffer[65536];
      ssize_t got = ::read(out, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(out);
        out = -1;
      } else {
        if (!paused) {
          recent.append(buffer, static_cast<std::size_t>(got));
          seen += countOf(recent, marker);
          // Keeps one byte less than the marker: a marker split between reads is still found, and
          // none is counted twice.
          recent.erase(0, recent.size() - std::min(recent.size(), marker.size() - 1));
          if (seen >= static_cast<std::size_t>(count)) {
            paused = true;
            peak.peakResidentKiB = processFigure(child, "status", "VmHWM");
            peak.bytesRead = processFigure(child, "io", "rchar");
            toType += after;
          }
        }
      }
    }
    if (watched == 2 && fds[1].revents) {
      // Non-blocking, as a blocked write could deadlock with a program stuck on a full output
      // pipe. What did not fit stays in toType.
      ssize_t put = ::write(in, toType.data(), toType.size());
      if (put > 0) toType.erase(0, static_cast<std::size_t>(put));
      else if (put < 0 && errno != EAGAIN && errno != EINTR) toType.clear();
    }
  }
  if (in >= 0) ::close(in);
  peak.exitStatus = waitFor(child);
  if (!paused) fail(launch.args.front() + " ended before showing its pause marker");
  return peak;
}

}  // namespace bench
