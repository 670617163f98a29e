// What lending-register writes: its results on the standard output, through
// one large buffer, and its failures on the standard error in its own words.
//
// Calling sequence:
//
//   OutputBuffer out(systemOutput());
//   out.append(...);                       // as often as needed
//   out.filledTo(putRow(out.room(), ...));  // or text formatted in place
//   if (!out.flush()) return reportOutputFailure();
//
// The buffer (base/output_buffer.h) has a fixed size, so that a result of
// any length takes the same memory and few system calls. Failures are
// reported with one line on the standard error, "lending-register: " and the
// reason, and the command returns the exit status that the report function
// gives back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/output_buffer.h"
#include "platform/terminal.h"
#include "register/book_register.h"

namespace desk {

// Exit statuses of lending-register.
inline constexpr int kRegisterOk = 0;
inline constexpr int kRegisterDamaged = 1;
inline constexpr int kRegisterFailed = 2;

// A name (a path given on the command line, say) as it may be shown on a
// terminal: every byte as it is, but for each byte of a unit that a terminal
// acts on (base/shown_text.h: control characters, bytes that are no UTF-8,
// the C1 and direction controls), which is written as \xHH, so that no name
// can move the cursor, clear the screen or set the window's title.
std::string printableName(std::string_view bytes);

// "1, 2, 3" for the numbers listed, with ", ..." when `total` is more than
// those: the record numbers of a report line.
std::string listedNumbers(const std::vector<std::uint64_t>& numbers, std::uint64_t total);

// "record 3" for one record, "records 3, 7, ..." for more: the numbers
// listed as listedNumbers() lists them.
std::string recordsListed(const std::vector<std::uint64_t>& numbers, std::uint64_t total);

// Writes "lending-register: <text>" and a line break to the standard error.
void reportError(std::string_view text);

// What the reports call a register: a data file by its path, a database by
// its connection string with any password masked.
struct RegisterName {
  bool database = false;
  std::string text;  // the path, or the masked connection string, as given

  static RegisterName dataFile(std::string_view path) { return {false, std::string(path)}; }
  static RegisterName databaseWith(std::string maskedConnection) { return {true, std::move(maskedConnection)}; }
};

// "cannot open|read "<path>": <reason>" for a data file, "cannot open|read
// the database: <reason>" for a database (whose reason names it), for an
// outcome that failed to open the register (NotOpened) or to read it;
// returns kRegisterFailed.
int reportRegisterFailure(const RegisterName& name, const RegisterOutcome& outcome);
int reportRegisterFailure(std::string_view path, const RegisterOutcome& outcome);

// The standard output could not take the result; returns kRegisterFailed.
int reportOutputFailure();

}  // namespace desk
