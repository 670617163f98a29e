// What the Windows console seam decides from answers that only a console
// window gives: a line read cut short by Ctrl-C, and the key events of the
// wait for any key.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/terminal_windows.h"

namespace desk::testing {
namespace {

using namespace desk::windows_console;

TEST(WindowsConsoleDecisions, ALineReadCutShortByCtrlCIsNeitherInputNorItsEnd) {
  struct Case {
    bool succeeded;
    DWORD read;
    DWORD lastError;
    ConsoleRead outcome;
  };
  const Case cases[] = {
      {true, 5, ERROR_SUCCESS, ConsoleRead::Characters},
      // The read that Ctrl-C or Ctrl-Break ends: success, nothing read.
      {true, 0, ERROR_OPERATION_ABORTED, ConsoleRead::Interrupted},
      // Older consoles fail it instead.
      {false, 0, ERROR_OPERATION_ABORTED, ConsoleRead::Interrupted},
      // Characters that did arrive are input, whatever error was left.
      {true, 3, ERROR_OPERATION_ABORTED, ConsoleRead::Characters},
      {true, 0, ERROR_SUCCESS, ConsoleRead::EndOfInput},
      {false, 0, ERROR_INVALID_HANDLE, ConsoleRead::EndOfInput},
      {false, 0, ERROR_BROKEN_PIPE, ConsoleRead::EndOfInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.succeeded << " " << c.read << " " << c.lastError);
    EXPECT_EQ(consoleReadOutcome(c.succeeded, c.read, c.lastError), c.outcome);
  }
}

INPUT_RECORD keyEvent(bool down, WORD virtualKey, wchar_t character, DWORD controlKeys = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlKeys;
  return record;
}

TEST(WindowsConsoleDecisions, KeyWaitTakesOneKeyDownEventAndCtrlCEndsIt) {
  struct Case {
    const char* label;
    INPUT_RECORD record;
    KeyWaitEvent meaning;
  };
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  const Case cases[] = {
      {"letter", keyEvent(true, 'A', L'a'), KeyWaitEvent::Key},
      // Ó in code page 850 is byte 0xE0, which the C runtime's key reader
      // took for the prefix of an extended key.
      {"letter whose OEM byte is 0xE0", keyEvent(true, 0, L'\u00D3'), KeyWaitEvent::Key},
      {"arrow, one event", keyEvent(true, VK_UP, 0, ENHANCED_KEY), KeyWaitEvent::Key},
      {"function key", keyEvent(true, VK_F1, 0), KeyWaitEvent::Key},
      {"Enter", keyEvent(true, VK_RETURN, L'\r'), KeyWaitEvent::Key},
      {"key let go", keyEvent(false, 'A', L'a'), KeyWaitEvent::Nothing},
      {"Shift alone", keyEvent(true, VK_SHIFT, 0, SHIFT_PRESSED), KeyWaitEvent::Nothing},
      {"Ctrl alone", keyEvent(true, VK_CONTROL, 0, LEFT_CTRL_PRESSED), KeyWaitEvent::Nothing},
      {"Alt alone", keyEvent(true, VK_MENU, 0, LEFT_ALT_PRESSED), KeyWaitEvent::Nothing},
      {"Ctrl-C", keyEvent(true, 'C', 3, LEFT_CTRL_PRESSED), KeyWaitEvent::ControlC},
      {"Ctrl-C, right Ctrl", keyEvent(true, 'C', 3, RIGHT_CTRL_PRESSED), KeyWaitEvent::ControlC},
      {"Ctrl-C with Caps Lock on", keyEvent(true, 'C', 3, LEFT_CTRL_PRESSED | CAPSLOCK_ON), KeyWaitEvent::ControlC},
      // AltGr is left Ctrl with right Alt; AltGr+C types a letter (Polish ć).
      {"AltGr+C", keyEvent(true, 'C', L'\u0107', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), KeyWaitEvent::Key},
      {"Ctrl+Alt+C", keyEvent(true, 'C', 0, LEFT_CTRL_PRESSED | LEFT_ALT_PRESSED), KeyWaitEvent::Key},
      {"mouse", mouse, KeyWaitEvent::Nothing},
      {"focus", focus, KeyWaitEvent::Nothing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyWaitEvent(c.record), c.meaning) << c.label;
  }
}

// A console without virtual-terminal processing refuses the flag, or may
// take the call and leave the flag off; either way it would show the
// sequences as text, so the window is cleared and a line erased by calls.
TEST(WindowsConsoleDecisions, ClearAndEraseAreConsoleCallsWhereTheConsoleReadsNoSequences) {
  constexpr DWORD kPlain = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  constexpr DWORD kWithSequences = kPlain | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  struct Case {
    const char* label;
    DWORD before;
    bool setSucceeded;
    DWORD after;
    bool reads;
  };
  const Case cases[] = {
      {"turned on", kPlain, true, kWithSequences, true},
      {"on already, the set refused", kWithSequences, false, 0, true},
      {"refused (legacy console)", kPlain, false, 0, false},
      {"taken, but the flag did not hold", kPlain, true, kPlain, false},
  };
  for (const Case& c : cases) {
    const bool reads = consoleReadsSequences(c.before, c.setSucceeded, c.after);
    EXPECT_EQ(reads, c.reads) << c.label;
    EXPECT_EQ(screenControl(true, reads), c.reads ? ScreenControl::Sequences : ScreenControl::ConsoleCalls) << c.label;
  }
  // A pipe or a file keeps the sequences as bytes.
  EXPECT_EQ(screenControl(false, false), ScreenControl::Sequences);
}

}  // namespace
}  // namespace desk::testing
#endif
