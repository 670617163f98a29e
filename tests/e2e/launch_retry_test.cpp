// The runs of the tests under wine start a run again when wine did not start
// the program, and only then. A script named wine stands in front of the
// real start and fails the way wine does (or the way a program does) for
// its first calls; it counts its calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "program_runner.h"

namespace desk::testing {
namespace {

#include "case_label.h"

struct RetryCase {
  const char* label;
  const char* scriptName;
  // Shell lines run on call "$n" before the real start.
  const char* failure;
  int calls;                // how many times the script runs
  bool endsAsTheProgram;    // the last call started the program
  const char* reported;     // in the test's standard error; "" when nothing is reported
};

class LaunchRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(LaunchRetry, OnlyARunThatWineDidNotStartIsStartedAgain) {
  const RetryCase& retryCase = GetParam();
  if (std::string(retryCase.scriptName) != "wine" && !programPrefix().empty()) {
    GTEST_SKIP() << "the programs run through wine here in any case";
  }
  TestFolder folder;
  const std::string script = folder.ioPath() + "/" + retryCase.scriptName;
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "n=$(cat \"$0.calls\" 2>/dev/null || echo 0)\n"
           "n=$((n + 1))\n"
           "echo $n > \"$0.calls\"\n"
        << retryCase.failure << "\nexec \"$@\"\n";
  }
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  RunOptions options;
  options.startedBy = {script};

  ::testing::internal::CaptureStderr();
  const RunResult run = runRegister(folder, {"--version"}, options);
  const std::string reports = ::testing::internal::GetCapturedStderr();

  std::ifstream calls(script + ".calls");
  int count = 0;
  calls >> count;
  EXPECT_EQ(count, retryCase.calls);
  if (retryCase.endsAsTheProgram) {
    const RunResult plain = runRegister(folder, {"--version"});
    EXPECT_EQ(run.output, plain.output);
    EXPECT_EQ(run.errorOutput, plain.errorOutput);
    EXPECT_EQ(run.exitStatus, plain.exitStatus);
  } else {
    EXPECT_EQ(run.output, "");
  }
  if (*retryCase.reported) {
    EXPECT_NE(reports.find(retryCase.reported), std::string::npos) << reports;
    EXPECT_NE(reports.find("the wine server of "), std::string::npos) << reports;
  } else {
    EXPECT_EQ(reports, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRetry,
    ::testing::Values(
        // The server gone at the launch: wine ends at once, silent, status 0.
        RetryCase{"SilentOnce", "wine", "[ $n -le 1 ] && exit 0", 2, true, "launch 1 of 3 failed"},
        RetryCase{"WineErrorTwice", "wine", "[ $n -le 2 ] && { echo 'wine: could not connect' >&2; exit 1; }", 3,
                  true, "launch 2 of 3 failed: wine ended with status 1"},
        RetryCase{"AlwaysSilent", "wine", "exit 0", 3, false, "launch 3 of 3 failed"},
        // What came from a program, or a run the test (or a signal) ended,
        // is the program's result: never started again.
        RetryCase{"OtherErrorText", "wine", "[ $n -le 1 ] && { echo 'cannot read' >&2; exit 1; }", 1, false, ""},
        RetryCase{"SilentStatus2", "wine", "[ $n -le 1 ] && exit 2", 1, false, ""},
        RetryCase{"KilledSilently", "wine", "[ $n -le 1 ] && kill -KILL $$", 1, false, ""},
        RetryCase{"NotThroughWine", "emulator", "[ $n -le 1 ] && exit 0", 1, false, ""}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace desk::testing
