// Checks that many tests of the built programs make in the same words.
#pragma once

#include <string_view>

#include "program_runner.h"

namespace desk::testing {

// The run ended as every run of the program ends, with status 1, and wrote
// nothing to its standard error.
void expectEndedWell(const RunResult& run);

// `file` begins with a header that the program wrote itself: the username
// line `usernameLine` NUL-filled to 30 bytes, then a password verifier (its
// marker byte 0, which no clear-text password begins with, and scheme 1),
// never the password in clear.
void expectWrittenHeader(std::string_view file, std::string_view usernameLine);

}  // namespace desk::testing
