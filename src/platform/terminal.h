// The operating system's side of the console, behind a thin seam of our own.
//
// The Console (console.h) does all the line handling itself and only needs
// a few things of the system: bytes from the standard input, bytes to the
// standard output, and, when the input is a terminal, the keyboard's modes
// (and, at a POSIX terminal, the editing of the line being typed, which the
// Windows console does itself), and a way to clear the window and to erase
// a line. terminal_posix.cpp implements them with termios and a terminal's
// escape sequences, terminal_windows.cpp with the console's own calls; the
// screens are the same on both.
//
// Calling sequence:
//
//   setUpProcess();                       // first thing in main() (platform/process.h)
//   ConsoleInput& in = systemInput();     // then reads, key waits and
//   ConsoleOutput& out = systemOutput();  // writes, in any order
//   ...
//   restoreTerminal();                    // before the process ends (endRun does it)
//
// Errors: a read that fails counts as the end of the input, and a write that
// fails returns false; the Console turns both into the screens' own ends.
// The seam writes nothing to the standard error of its own accord: only what
// a program hands to systemErrorOutput() goes there.
//
// Where the standard input and output are both a terminal, the program edits
// visible lines itself, and the terminal's echo and line handling are off
// from the first read (a key wait or a line) to the end of the run, between
// reads too: what is typed while the program is busy is shown once, by the
// editor when a read takes it, and a password typed ahead is never shown.
// Where only the input is a terminal, the modes are changed only for the
// length of one read (a hidden line, a key wait) and put back after it.
// Either way they are put back when the process ends through
// restoreTerminal(), and when a signal ends it (through the hooks of
// platform/process.h): before the modes go back, such a signal throws away
// what was typed at the terminal and not yet read (when the program is its
// foreground job), so that a password typed in part never reaches the
// shell. A suspend (Ctrl-Z, SIGTSTP) does both too before the process stops,
// and a continue (SIGCONT) brings back the modes of the read still in
// progress, so the shell gets its terminal as it lent it and the read goes
// on as it began; a visible line being edited is drawn again, prompt, text
// and cursor as they were, and a hidden line's prompt is drawn again, what
// was typed of it before the stop thrown away. SIGKILL cannot be caught: it
// leaves the modes and the typed input as they are.
//
// Descriptors that another program left non-blocking are waited on: a read
// or a write that would block waits until it can go on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/output_buffer.h"

// On Windows (terminal_windows.cpp) the same calls keep the same promises,
// through the console's own calls:
// - readSome: a console hands over one line at a time, typed text as UTF-8
//   and its CR LF as LF, so that fields and screens hold the bytes that the
//   POSIX build gives them; Ctrl-Z at the start of a line ends the input.
//   Pipes and files give their bytes unchanged, as on POSIX.
// - hidden input: the console's echo input mode is off for the read, and the
//   Enter that ends the line is shown as a line break.
// - inConsoleCodePage: the text in the console's input code page, each
//   character to its own bytes there (never a look-alike), or nullopt.
// - waitForKey: one key-down event of ReadConsoleInputW, so that an arrow
//   or function key is one key and a letter is a letter whatever the code
//   page; Shift, Ctrl or Alt alone is no key, and Ctrl-C (Ctrl without Alt:
//   AltGr+C is a key) ends the run as at any other prompt. Keys typed after
//   it stay in the console's input for later reads.
// - systemErrorOutput: the bytes as they are too (LF alone: the C runtime's
//   text mode would make it CR LF), as UTF-8 text to a console.
// - writeAll: the bytes as they are (LF alone, as on POSIX). A console gets
//   them as UTF-8 text, with virtual-terminal processing switched on where
//   the console has it, so that escape sequences work.
// - clearScreen, eraseLine: the sequences below, as on POSIX, but at a
//   console without virtual-terminal processing (before Windows 10, or the
//   legacy console of Windows 10), which would show them as text: there
//   what is queued is written first, and the console's own calls blank the
//   window or the line and move the cursor.
// - Ctrl-C, Ctrl-Break and closing the window stand for the ending signals:
//   the process seam's console control handler puts the modes back. A line
//   read or a key wait that Ctrl-C cuts short is neither input nor the end
//   of input: the handler's exit is the only way out.

namespace desk {

// Whether a line typed where it is shown is offered again at later prompts
// (Up, where the program edits the line itself). Lines of a login are never:
// a password typed at Username: by mistake must not come back.
enum class LineRecall { Offered, Never };

class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;

  // Waits for input and stores at most `capacity` bytes of it; a terminal
  // mostly hands over one line at a time, but lines typed during a key wait
  // may come together. Returns the count stored, 0 at the end of the input.
  // A read error counts as the end of the input: nothing more can come from
  // it.
  virtual std::size_t readSome(char* buffer, std::size_t capacity) = 0;

  // As readSome, for a line that is shown as it is typed. `screenLine` is
  // what stands on the screen's current line before it (the prompt). Where
  // the standard input and output are both a terminal, the POSIX build
  // edits the line itself (line_editor.h) and hands over one whole line,
  // its line break included, or 0 at Ctrl-D on an empty line; it reads the
  // keyboard one byte at a time, so whatever was typed after the Enter
  // stays unread, and unshown, for the next read; `recall` says whether Up
  // offers the line later. Elsewhere, and by default, it is readSome.
  virtual std::size_t readVisibleLine(char* buffer, std::size_t capacity, std::string_view screenLine,
                                      LineRecall recall) {
    (void)screenLine;
    (void)recall;
    return readSome(buffer, capacity);
  }

  // The bytes that an older program, reading the console byte for byte,
  // got for this typed text: its form in the console's input code page,
  // where that is not UTF-8 (Windows: GetConsoleCP); nullopt where there is
  // no such other form (POSIX, no console, a character the code page lacks).
  // A login that such a program stored is held in that form.
  virtual std::optional<std::string> inConsoleCodePage(std::string_view text) const {
    (void)text;
    return std::nullopt;
  }

  // Between these two calls the characters typed are not shown; the Enter
  // that ends the line still moves to the next screen line.
  virtual void beginHiddenInput() = 0;
  virtual void endHiddenInput() = 0;

  // As readSome, between those two calls, for a line typed after
  // `screenLine` (the prompt). Where the POSIX build reads the keys itself,
  // it takes text, Backspace, Ctrl-U and Enter alone, and draws the prompt
  // again when a stopped job is continued. By default it is readSome.
  virtual std::size_t readHiddenLine(char* buffer, std::size_t capacity, std::string_view screenLine) {
    (void)screenLine;
    return readSome(buffer, capacity);
  }

  // Takes exactly one key press from the keyboard, without echo and without
  // Enter. A key is what one press sends: one byte, one whole UTF-8
  // character, or one whole escape sequence (an arrow or function key).
  // Whatever was typed after it, in the same burst or before the wait began,
  // stays as input for later reads, in order. Where the input is not a
  // keyboard it returns at once and takes nothing.
  virtual void waitForKey() = 0;
};

// What clears the window (cursor home, erase the window, erase the
// scroll-back) and erases the cursor's line (back to its start, erase to its
// end) at a terminal that reads escape sequences; a pipe or a file keeps
// them as bytes.
inline constexpr std::string_view kClearScreenSequence = "\x1b[H\x1b[2J\x1b[3J";
inline constexpr std::string_view kEraseLineSequence = "\r\x1b[K";
inline constexpr std::string_view kCursorUpSequence = "\x1b[A";

// The standard output and error: sinks that write every byte or return
// false, and that clear the window or erase a line when asked (the screens
// ask the standard output alone).
//
// `queued` is the buffer that gathers this output's bytes (its sink is this
// output): whatever is queued there comes before the clear or the erase on
// the screen, and what is queued after comes after it. Where the output
// reads escape sequences, or keeps bytes, the sequence joins the queue, so
// that it reaches the system in the same write as the text around it (as
// here, by default); where the output is drawn by calls, the queue is
// written first. Both return false when the output could not be written.
class ConsoleOutput : public ByteSink {
 public:
  // Blanks the window and its scroll-back; output goes on at its top left.
  virtual bool clearScreen(OutputBuffer& queued) { return queue(queued, kClearScreenSequence); }
  // Blanks the line that the cursor stands on; output goes on at its start.
  virtual bool eraseLine(OutputBuffer& queued) { return queue(queued, kEraseLineSequence); }
  // Blanks the line that the cursor stands on; output goes on in the line
  // above, `column` columns from its start.
  virtual bool eraseLineAndGoUp(OutputBuffer& queued, std::size_t column) {
    std::string sequence(kEraseLineSequence);
    sequence += kCursorUpSequence;
    if (column > 0) sequence += "\x1b[" + std::to_string(column) + "C";
    return queue(queued, sequence);
  }

 protected:
  static bool queue(OutputBuffer& queued, std::string_view sequence) {
    queued.append(sequence);
    return !queued.failed();
  }
};

// The process's standard input and output.
ConsoleInput& systemInput();
ConsoleOutput& systemOutput();
// The standard error, written byte for byte as the output is.
ConsoleOutput& systemErrorOutput();

// Puts the terminal's modes back as they were before the program changed
// them; does nothing when they are unchanged. Safe to call at any time.
void restoreTerminal();

}  // namespace desk
