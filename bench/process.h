// Starting a program for the benchmark and measuring it.
//
//   Launch launch{"/usr/bin/cat", {"cat", "file"}, "/some/folder", "input.txt", "/dev/null"};
//   Finished run = runToEnd(launch);          // exit status, wall-clock seconds
//   Peak peak = runWithPause(launch, "typed before\n", "wait for this", 2, "typed after\n");
//
// runToEnd() gives the program its standard input from a file and its
// standard output to a file, so that nothing of the benchmark's own work is
// timed with it. runWithPause() types into a pipe and reads the output, and
// once the output has shown `marker` the given number of times, reads the
// program's peak resident memory and the bytes it has read so far from the
// system before typing the rest:
// the figure is the program's own, since it belongs to the process image
// started by exec, whatever memory the benchmark itself holds.
//
// Every failure to start, run or read a program ends the benchmark with a
// message on the standard error: a benchmark that cannot measure has nothing
// to report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Launch {
  std::string program;             // path of the program to run
  std::vector<std::string> args;   // argv, its name first
  std::string workingFolder;
  std::string inputPath = "/dev/null";
  std::string outputPath = "/dev/null";
};

struct Finished {
  int exitStatus = -1;  // -1 when it did not exit normally
  double seconds = 0;   // from before the fork to after the wait
};

Finished runToEnd(const Launch& launch);

struct Peak {
  int exitStatus = -1;
  std::uint64_t peakResidentKiB = 0;  // VmHWM at the pause
  std::uint64_t bytesRead = 0;        // rchar at the pause: every byte that read calls took
};

// As runToEnd, but with `before` typed at once and `after` typed only once
// the output holds `marker` `count` times; Launch::inputPath and outputPath
// are not used, and the output is read and thrown away.
Peak runWithPause(const Launch& launch, const std::string& before, const std::string& marker, int count,
                  const std::string& after);

// Ends the benchmark: the message on the standard error, exit status 1.
[[noreturn]] void fail(const std::string& message);

}  // namespace bench
