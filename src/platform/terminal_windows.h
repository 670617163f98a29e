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
// the control handler ends it), or nothing (a key let go, a Shift, Ctrl or Alt alone, the mouse, the
// window's size or focus).
enum class KeyWaitEvent { Key, ControlC, Nothing };
KeyWaitEvent keyWaitEvent(const INPUT_RECORD& record);

}  // namespace desk::windows_console
