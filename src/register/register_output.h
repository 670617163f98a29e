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
// The buffer has a fixed size and is handed to the output in writes of
// 64 KiB, so that a result of any length takes the same memory and few
// system calls.
//
// A failed write to the standard output is remembered: later appends are
// dropped and flush() returns false, so a command checks once at its end (or
// after each piece, to stop early). Failures are reported with one line on
// the standard error, "lending-register: " and the reason, and the command
// returns the exit status that the report function gives back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "store/file_system.h"

namespace desk {

// Exit statuses of lending-register.
inline constexpr int kRegisterOk = 0;
inline constexpr int kRegisterDamaged = 1;
inline constexpr int kRegisterFailed = 2;

class OutputBuffer {
 public:
  // The most that one piece formatted in place may take.
  static constexpr std::size_t kPieceMaxSize = 4096;

  explicit OutputBuffer(ConsoleOutput& output) : output_(output) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Copies `bytes`, of any length.
  void append(std::string_view bytes);

  // Where the next piece goes, with room for kPieceMaxSize bytes; then
  // filledTo() takes the end of what was put there.
  char* room() { return text_ + used_; }
  void filledTo(const char* end) {
    used_ = static_cast<std::size_t>(end - text_);
    if (used_ >= kFlushAt) flush();
  }

  // Writes what is buffered; false when this or an earlier write failed.
  bool flush();
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;
  ConsoleOutput& output_;
  char text_[kFlushAt + kPieceMaxSize];
  std::size_t used_ = 0;
  bool failed_ = false;
};

// A name (a path given on the command line, say) as it may be shown on a
// terminal: every byte as it is, but for control characters and bytes that
// are no UTF-8, which are written as \xHH, so that no name can move the
// cursor, clear the screen or set the window's title.
std::string printableName(std::string_view bytes);

// Writes "lending-register: <text>" and a line break to the standard error.
void reportError(std::string_view text);

// "cannot open|read "<path>": <reason in our words>"; returns kRegisterFailed.
int reportFileFailure(std::string_view operation, std::string_view path, const Status& status);

// The standard output could not take the result; returns kRegisterFailed.
int reportOutputFailure();

}  // namespace desk
