// What the Windows console seam decides from the console's answers, apart
// from the calls that give them, so that a unit test can feed it answers
// that only a real console window gives (a read cut short by Ctrl-C, key
// events). Only terminal_windows.cpp and the Windows unit tests include this.
#pragma once

#include <windows.h>

namespace desk::windows_console {

// What a ReadConsoleW call brought, from whether it succeeded, how many
// characters it read and the last error after it (cleared before the call).
// A read that Ctrl-C or Ctrl-Break cuts short succeeds with no characters
// and ERROR_OPERATION_ABORTED (or, on older consoles, fails with it): that
// is neither input nor the end of input, since the control handler is
// ending the process meanwhile; the caller reads on until it does, so that
// the handler's exit is the only way out.
enum class ConsoleRead { Characters, Interrupted, EndOfInput };
ConsoleRead consoleReadOutcome(bool succeeded, DWORD charactersRead, DWORD lastError);

// What one input event means to the wait for any key: a key pressed (any
// key-down event, an arrow or function key being one event like a letter,
// whatever the code page), Ctrl-C (Ctrl without Alt, since AltGr reports
// as left Ctrl with right Alt and AltGr+C may type a letter; it reaches the
// wait only when the console does not take it itself: the run then ends as
// the control handler ends it), or nothing (a key let go, a Shift, Ctrl or
// Alt alone, the mouse, the window's size or focus).
enum class KeyWaitEvent { Key, ControlC, Nothing };
KeyWaitEvent keyWaitEvent(const INPUT_RECORD& record);

// Whether a console reads escape sequences itself: its mode had
// virtual-terminal processing already, or SetConsoleMode took the flag and
// the mode read back holds it. A console without it (before Windows 10, or
// with the legacy console chosen) refuses the flag, and would show the
// sequences as text.
bool consoleReadsSequences(DWORD modeBefore, bool setSucceeded, DWORD modeAfter);

// How the window is cleared and a line erased: with the escape sequences,
// queued with the text around them (a console that reads them; a pipe or a
// file, which keeps them as bytes), or with the console's own calls, after
// what is queued has been written (a console that does not read them).
enum class ScreenControl { Sequences, ConsoleCalls };
ScreenControl screenControl(bool outputIsConsole, bool readsSequences);

}  // namespace desk::windows_console
