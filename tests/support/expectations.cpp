/*
 * Checks a run's result and a written header through GoogleTest, so failures land in the calling
 * test.
 */
#include "expectations.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace desk::testing {

void expectEndedWell(const RunResult& run) {
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errorOutput, "");
}

void expectWrittenHeader(std::string_view file, std::string_view usernameLine) {
  // Leaves this function on a short file, before the indexing below.
  ASSERT_GE(file.size(), kHeaderSize);
  std::string usernameField(usernameLine);
  // Also cuts a line longer than 30 bytes.
  usernameField.resize(30, '\0');
  EXPECT_EQ(file.substr(0, 30), usernameField) << "the username field";
  EXPECT_EQ(file[30], '\0') << "a verifier, never a clear-text password";
  EXPECT_EQ(file[31], '\1') << "the verifier's scheme";
}

}  // namespace desk::testing
