// The operating system's side of the console, behind a thin seam of our own.
//
// The Console (console.h) does all the line handling itself and only needs
// three things of the system: bytes from the standard input, bytes to the
// standard output, and, when the input is a terminal, the keyboard's modes.
// terminal_posix.cpp implements them with termios; a Windows console build
// adds its own implementation file beside it, and no screen changes.
//
// Terminal modes are always put back: after each hidden line and each key
// wait, when the process ends through endRun(), and when it is ended by
// SIGINT, SIGTERM, SIGHUP or SIGQUIT while a mode is changed. The same
// signals also remove the scratch file named by removeOnSignal(), if any.
#pragma once

#include <cstddef>

namespace desk {

class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;

  // Waits for input and stores at most `capacity` bytes of it; a terminal
  // hands over one line at a time. Returns the count stored, 0 at the end of
  // the input. A read error counts as the end of the input: nothing more can
  // come from it.
  virtual std::size_t readSome(char* buffer, std::size_t capacity) = 0;

  // Between these two calls the characters typed are not shown; the Enter
  // that ends the line still moves to the next screen line.
  virtual void beginHiddenInput() = 0;
  virtual void endHiddenInput() = 0;

  // Takes one key press from the keyboard, without echo and without Enter.
  // Where the input is not a keyboard it returns at once and takes nothing.
  virtual void waitForKey() = 0;
};

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  // Writes every byte or returns false.
  virtual bool writeAll(const char* bytes, std::size_t count) = 0;
};

// The process's standard input and output.
ConsoleInput& systemInput();
ConsoleOutput& systemOutput();

// Puts the terminal's modes back as they were before the program changed
// them; does nothing when they are unchanged. Safe to call at any time.
void restoreTerminal();

// Names a scratch file to remove if one of the signals above ends the
// process, or nullptr for none. The text must stay valid while it is named.
// A caller names its file only while it alone may own that name (under the
// data file's lock), from just before creating it until it is renamed or
// removed, so that an interrupted run leaves nothing behind and never
// removes another program's file.
void removeOnSignal(const char* name);

}  // namespace desk
