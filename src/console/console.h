// The console operations that every screen uses.
//
// Input is taken from the operating system one line at a time into a buffer
// of the Console's own. "Pending input" is the rest of the line already taken;
// discardPendingInput() throws away exactly that, while lines typed ahead but
// not yet taken stay. A line counts as taken as soon as any read has looked at
// its first byte, as a C runtime's buffered standard input would have it. A
// terminal, a pipe and a file all behave the same way, so a script piped in
// plays like a person typing line by line. A CR LF ends a line as an LF
// does, and is taken as that one LF; a CR on its own is an ordinary
// character.
//
// Output is collected and handed to the system before any read, key wait or
// end of the run, so a prompt is always on the screen before the program
// waits for its answer.
//
// At the end of the input every read takes nothing, leaves its target as it
// was and says so through its result; what happens then is the screen's
// choice (most call endRunAtEndOfInput()). Once the input has ended it stays
// ended. A failure to write to the screen ends the run with status 1, since
// nothing more could be shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/output_buffer.h"
#include "platform/terminal.h"

namespace desk {

enum class ReadResult {
  Taken,       // the read took what it asked for
  NoMatch,     // input is there, but not of the kind asked for; it stays pending
  EndOfInput,  // nothing more will come
};

struct DateFields {
  std::int32_t day = 0;
  std::int32_t month = 0;
  std::int32_t year = 0;
};

class Console {
 public:
  Console(ConsoleInput& input, ConsoleOutput& output) : input_(input), output_(output), pendingOutput_(output) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The text exactly as given, no line break added.
  void write(std::string_view text);
  // The text, then one line break.
  void writeLine(std::string_view text);
  // Blanks the window; output goes on at its top left.
  void clearScreen();
  // Blanks the line that the cursor stands on; output goes on at its start.
  void eraseLine();
  // A line that says what the program waits for, written at once: where
  // the cursor is, when nothing was written on its line since the last read
  // (whose Enter began the line), else on the line below. eraseNotice()
  // blanks it and puts the cursor back where the notice found it, so that
  // the screen goes on as it would have.
  void showNotice(std::string_view line);
  void eraseNotice();
  // One key from the keyboard, never from pending input; returns at once
  // where the input is not a keyboard.
  void waitForKey();

  // Takes one character; with none pending, waits for a whole line.
  ReadResult readCharacter();
  // Throws away the rest of the line already taken, if any.
  void discardPendingInput();

  // Stores at most field.size()-1 characters, up to and including the line
  // break, then a NUL; the rest of a longer line stays pending. A typed NUL
  // ends the line's text: the characters taken after it are stored as NULs,
  // so the field holds nothing after its text. At the end of the input the
  // field is left as it was. Bytes of the field after the terminating NUL
  // are not touched. A line typed at a terminal is offered again by Up at
  // later prompts unless `recall` says Never.
  ReadResult readLine(std::span<char> field, LineRecall recall = LineRecall::Offered);
  // As readLine, with the typed characters not shown; the bytes taken are
  // wiped from the Console's own buffer.
  ReadResult readHiddenLine(std::span<char> field);
  // Whether the characters that the last readLine or readHiddenLine took
  // held a NUL (false after one that took nothing). A login must not hold
  // one: its text would end there, and no line typed without the NUL would
  // match it.
  bool lastLineHeldNul() const { return lastLineHeldNul_; }
  // A typed text as an older program reading the console's bytes got it
  // (ConsoleInput::inConsoleCodePage): nullopt where there is no other form.
  std::optional<std::string> inConsoleCodePage(std::string_view text) const {
    return input_.inConsoleCodePage(text);
  }

  // Skips white space (empty lines included), then takes an optionally
  // signed decimal number; the character after it stays pending. Without a
  // number the target keeps its value and the text stays pending.
  //
  // A number too large for the target is taken whole and clamped, as C's
  // strtol and strtoul do for a 32-bit long: the signed form gives
  // INT32_MAX or INT32_MIN; the unsigned form gives 4294967295 for any
  // magnitude above it, whatever the sign, and otherwise the two's
  // complement of a negative number.
  ReadResult readNumber(std::int32_t& target);
  ReadResult readNumber(std::uint32_t& target);
  // As the unsigned form, also telling whether the number typed fits in 32
  // bits as it stands or as a negative number's two's complement (a
  // magnitude of at most 4294967295); when it does not, `target` holds the
  // clamped value all the same.
  ReadResult readNumber(std::uint32_t& target, bool& fits);

  // day/month/year: white space may stand before each number, but each '/'
  // must follow the number before it directly. Conversion stops at the first
  // mismatch, which stays pending, and the fields after it keep their values.
  // Returns how many fields were converted, or -1 when the input ended
  // before the first.
  int readDate(DateFields& date);

  // Where a piece of at most OutputBuffer::kPieceMaxSize bytes may be
  // formatted in place, then filledTo() its end: a listing of many records
  // goes straight into the screen's buffer, uncopied.
  char* room() { return pendingOutput_.room(); }
  void filledTo(const char* end);

  // Hands collected output to the system; false if it could not be written,
  // now or by an earlier write.
  bool flush();

 private:
  // The next byte without taking it, or kEnd; fetches from the system when
  // nothing fetched is left, with echo off when `hidden`, a visible line
  // offered again later as `recall` says.
  int peekByte(bool hidden = false, LineRecall recall = LineRecall::Offered);
  // Fetches bytes from the system behind the first `kept` bytes of the
  // buffer, which stay; false at the end of the input.
  bool fetch(bool hidden, LineRecall recall, std::size_t kept);
  // Takes the byte that peekByte() returned, wiping it from the buffer when
  // `wipe`.
  void takeByte(bool wipe = false);
  ReadResult readDigits(bool& negative, std::uint64_t& magnitude);
  ReadResult readLineInto(std::span<char> field, bool hidden, LineRecall recall);
  void flushOrEndRun();
  // Nothing more can be shown: the run ends with status 1.
  [[noreturn]] void endRunUnshown();
  // Follows what stands on the screen's current line, for the line editor.
  void noteScreenLine(std::string_view text);

  static constexpr int kEnd = -1;
  static constexpr std::size_t kInputCapacity = 64 * 1024;
  static constexpr std::size_t kScreenLineLimit = 1024;

  ConsoleInput& input_;
  ConsoleOutput& output_;
  char buffer_[kInputCapacity];
  std::size_t next_ = 0;     // first byte not yet taken
  std::size_t end_ = 0;      // end of the bytes fetched
  bool lineTaken_ = false;   // a line has been looked at and its line break not yet taken
  bool inputEnded_ = false;
  bool lastLineHeldNul_ = false;
  OutputBuffer pendingOutput_;
  // What was written after the last line break: the prompt that a visible
  // line is typed after, for a terminal's line editor to draw again.
  std::string screenLine_;
  // What was written on the cursor's line since the last read: where the
  // cursor stands after the operator's Enter, or after the screen's text.
  std::string writtenSinceRead_;
  // While a notice shows: the line that it stands below, if any.
  std::string lineAboveNotice_;
  std::string screenLineAboveNotice_;
  bool noticeBelow_ = false;
};

// The process's console over the standard input and output.
Console& console();

// Flushes the screen, puts the terminal back and ends the process.
[[noreturn]] void endRun(int status);

// The input has ended where the screen needs more: a line break, then status 1.
[[noreturn]] void endRunAtEndOfInput();

}  // namespace desk
