// Windows console handling: all console work of the program is in this file.
//
// Where the standard input and output are the console window, text goes
// through the console's wide-character calls and is UTF-8 on the program's
// side, so that stored fields and screens hold the same bytes as on POSIX;
// where they are pipes or files, bytes pass unchanged either way.
#include "platform/terminal.h"

#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "platform/terminal_windows.h"
#include "platform/process.h"
#include "platform/text_windows.h"

namespace desk {

namespace windows_console {

ConsoleRead consoleReadOutcome(bool succeeded, DWORD charactersRead, DWORD lastError) {
  if (lastError == ERROR_OPERATION_ABORTED && (!succeeded || charactersRead == 0)) return ConsoleRead::Interrupted;
  if (!succeeded || charactersRead == 0) return ConsoleRead::EndOfInput;
  return ConsoleRead::Characters;
}

KeyWaitEvent keyWaitEvent(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT) return KeyWaitEvent::Nothing;
  const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
  if (!key.bKeyDown) return KeyWaitEvent::Nothing;
  switch (key.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return KeyWaitEvent::Nothing;
    default: break;
  }
  // AltGr reports as left Ctrl and right Alt together, and AltGr+C types a
  // letter on some layouts (ć on a Polish one): Ctrl-C is Ctrl without Alt.
  const bool control = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  const bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  if (!alt && (key.uChar.UnicodeChar == 3 || (control && key.wVirtualKeyCode == 'C'))) return KeyWaitEvent::ControlC;
  return KeyWaitEvent::Key;
}

bool consoleReadsSequences(DWORD modeBefore, bool setSucceeded, DWORD modeAfter) {
  if (modeBefore & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return setSucceeded && (modeAfter & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

ScreenControl screenControl(bool outputIsConsole, bool readsSequences) {
  return outputIsConsole && !readsSequences ? ScreenControl::ConsoleCalls : ScreenControl::Sequences;
}

}  // namespace windows_console

namespace {

using namespace windows_console;

HANDLE inputHandle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE outputHandle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The console input's mode before a hidden line changed it, and whether it
// is changed right now; both are read by the control handler, which runs on
// a thread of its own.
DWORD savedInputMode = 0;
std::atomic<bool> inputModeChanged{false};
// The console output's mode before virtual-terminal processing was switched
// on, put back when the process ends.
DWORD savedOutputMode = 0;
std::atomic<bool> outputModeChanged{false};

void restoreOutputMode() {
  if (outputModeChanged.exchange(false)) SetConsoleMode(outputHandle(), savedOutputMode);
}

// Also run by the process seam's control handler (Ctrl-C, Ctrl-Break, the
// window's close button), on its own thread.
void restoreModes() {
  restoreTerminal();
  restoreOutputMode();
}

// Once, before a mode is first changed: the modes go back when the console
// ends the process, and when it ends on its own.
void installCleanUp() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SignalHooks hooks;
  hooks.ending = restoreModes;
  setSignalHooks(hooks);
  std::atexit(restoreModes);
}

// Switches off the console's echo for a hidden line, remembering the mode to
// go back to. False when the input is not a console.
bool hideTyping() {
  HANDLE input = inputHandle();
  DWORD mode;
  if (!GetConsoleMode(input, &mode)) return false;
  installCleanUp();
  savedInputMode = mode;
  inputModeChanged = true;  // set first, so that the handler restores from here on
  // ENABLE_LINE_INPUT and ENABLE_PROCESSED_INPUT stay on: the console still
  // edits the line (backspace), hands it over whole on Enter, and Ctrl-C
  // still reaches the handler.
  if (!SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    inputModeChanged = false;
    return false;
  }
  return true;
}

// Shows the line break that ends a hidden line, which the console does not
// echo with the rest: on the console itself, wherever the output goes.
void echoLineBreak() {
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteConsoleW(console, L"\n", 1, &written, nullptr);
  CloseHandle(console);
}

// Appends the UTF-8 form of UTF-16 text.
void appendUtf8(const wchar_t* text, std::size_t length, std::string& out) {
  if (length == 0) return;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data() + at, bytes, nullptr, nullptr);
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

class WindowsInput final : public ConsoleInput {
 public:
  std::size_t readSome(char* buffer, std::size_t capacity) override {
    if (capacity == 0) return 0;
    HANDLE input = inputHandle();
    if (!isConsole(input)) return readBytes(input, buffer, capacity);
    if (pending_.empty() && !fetchConsoleLine(input)) return 0;
    std::size_t count = std::min(capacity, pending_.size());
    pending_.copy(buffer, count);
    // What a password line leaves behind is wiped, not merely dropped.
    SecureZeroMemory(pending_.data(), count);
    pending_.erase(0, count);
    return count;
  }

  std::optional<std::string> inConsoleCodePage(std::string_view text) const override {
    // 0 where the process has no console.
    return windows_text::inCodePage(text, GetConsoleCP());
  }

  void beginHiddenInput() override { hidden_ = hideTyping(); }
  void endHiddenInput() override {
    if (hidden_) restoreTerminal();
    hidden_ = false;
  }

  void waitForKey() override {
    if (!isConsole(inputHandle())) return;  // no keyboard: nothing to wait for
    // Key events, without echo and without Enter: an arrow or function key
    // is one event, as a letter is. The console keeps processed input on
    // here, so Ctrl-C goes to the control handler, as at any other prompt.
    HANDLE input = inputHandle();
    for (;;) {
      INPUT_RECORD record;
      DWORD got = 0;
      if (!ReadConsoleInputW(input, &record, 1, &got)) return;  // no keyboard to wait for after all
      if (got == 0) continue;
      switch (keyWaitEvent(record)) {
        case KeyWaitEvent::Key: return;
        // Ctrl-C that reached the program as a key, where the console did
        // not take it itself: the run ends as the control handler ends it.
        case KeyWaitEvent::ControlC: endAsControlC();
        case KeyWaitEvent::Nothing: break;
      }
    }
  }

 private:
  // Bytes of a pipe or file, unchanged. The end of a pipe, or any failure,
  // is the end of the input.
  static std::size_t readBytes(HANDLE input, char* buffer, std::size_t capacity) {
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1u << 30));
    if (!ReadFile(input, buffer, wanted, &got, nullptr)) return 0;
    return got;
  }

  // Takes the next line (or, for a very long one, the next piece) typed at
  // the console into pending_, as UTF-8 with its CR LF turned into LF. False
  // at the end of the input: Ctrl-Z at the start of a line, or a failure.
  bool fetchConsoleLine(HANDLE input) {
    for (;;) {
      wchar_t wide[kWideCapacity];
      std::size_t held = 0;
      if (heldSurrogate_ != 0) wide[held++] = heldSurrogate_;
      heldSurrogate_ = 0;
      DWORD got = 0;
      // A read that succeeds leaves the last error as it was.
      SetLastError(ERROR_SUCCESS);
      const bool succeeded = ReadConsoleW(input, wide + held, static_cast<DWORD>(kWideCapacity - held), &got, nullptr);
      switch (consoleReadOutcome(succeeded, got, GetLastError())) {
        case ConsoleRead::Characters: break;
        // Cut short by Ctrl-C or Ctrl-Break: the control handler is ending
        // the process, and nothing here may act on a read that never was.
        // What was held stays held for the read that follows.
        case ConsoleRead::Interrupted:
          heldSurrogate_ = held != 0 ? wide[0] : 0;
          continue;
        case ConsoleRead::EndOfInput: return false;
      }
      std::size_t length = held + got;
      if (atLineStart_ && wide[0] == 0x1A) return false;  // Ctrl-Z
      // Half of a character whose other half is still to come waits for it.
      if (isHighSurrogate(wide[length - 1])) heldSurrogate_ = wide[--length];
      std::string line = crHeld_ ? "\r" : "";
      crHeld_ = false;
      appendUtf8(wide, length, line);
      SecureZeroMemory(wide, sizeof wide);
      // A CR at the very end may be the first half of a CR LF that the read
      // cut in two.
      if (!line.empty() && line.back() == '\r') {
        crHeld_ = true;
        line.pop_back();
      }
      std::string::size_type crlf;
      while ((crlf = line.find("\r\n")) != std::string::npos) line.erase(crlf, 1);
      const bool endsLine = !line.empty() && line.back() == '\n';
      if (!line.empty()) atLineStart_ = endsLine;
      if (hidden_ && endsLine) echoLineBreak();
      pending_ += line;
      SecureZeroMemory(line.data(), line.size());
      if (!pending_.empty()) return true;
    }
  }

  static constexpr std::size_t kWideCapacity = 4096;
  std::string pending_;
  wchar_t heldSurrogate_ = 0;
  bool crHeld_ = false;
  bool atLineStart_ = true;
  bool hidden_ = false;
};

// Wide text for the console from UTF-8 bytes, holding back a character whose
// bytes are cut by the end of this write until the next one.
class Utf8ToConsole {
 public:
  std::wstring convert(const char* bytes, std::size_t count) {
    std::string text = held_;
    text.append(bytes, count);
    held_.clear();
    std::size_t complete = text.size() - incompleteTail(text);
    held_ = text.substr(complete);
    std::wstring wide;
    if (complete == 0) return wide;
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(complete), nullptr, 0);
    if (length <= 0) return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(complete), wide.data(), length);
    return wide;
  }

 private:
  // How many bytes at the end start a character that is not yet whole.
  static std::size_t incompleteTail(const std::string& text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      std::size_t needed = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return needed > back ? back : 0;
    }
    return 0;
  }

  std::string held_;
};

bool writeBytes(HANDLE output, const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD put = 0;
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!WriteFile(output, bytes, step, &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

bool writeWide(HANDLE output, const wchar_t* text, std::size_t length) {
  while (length > 0) {
    DWORD put = 0;
    const DWORD step = static_cast<DWORD>(std::min<std::size_t>(length, 16 * 1024));
    if (!WriteConsoleW(output, text, step, &put, nullptr) || put == 0) return false;
    text += put;
    length -= put;
  }
  return true;
}

class WindowsOutput final : public ConsoleOutput {
 public:
  bool writeAll(const char* bytes, std::size_t count) override {
    setUp();
    HANDLE output = outputHandle();
    if (!isConsole(output)) return writeBytes(output, bytes, count);
    std::wstring wide = toConsole_.convert(bytes, count);
    return writeWide(output, wide.data(), wide.size());
  }

  bool clearScreen(OutputBuffer& queued) override {
    if (!drawnByCalls()) return ConsoleOutput::clearScreen(queued);
    return queued.flush() && clearWholeBuffer(outputHandle());
  }

  bool eraseLine(OutputBuffer& queued) override {
    if (!drawnByCalls()) return ConsoleOutput::eraseLine(queued);
    return queued.flush() && eraseCursorLine(outputHandle());
  }

  bool eraseLineAndGoUp(OutputBuffer& queued, std::size_t column) override {
    if (!drawnByCalls()) return ConsoleOutput::eraseLineAndGoUp(queued, column);
    HANDLE output = outputHandle();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!queued.flush() || !eraseCursorLine(output) || !GetConsoleScreenBufferInfo(output, &info)) return false;
    const SHORT lastColumn = static_cast<SHORT>(info.dwSize.X - 1);
    const SHORT x = column < static_cast<std::size_t>(lastColumn) ? static_cast<SHORT>(column) : lastColumn;
    const SHORT y = info.dwCursorPosition.Y > 0 ? static_cast<SHORT>(info.dwCursorPosition.Y - 1) : SHORT{0};
    return SetConsoleCursorPosition(output, COORD{x, y});
  }

 private:
  // Once, before the first output: the C runtime's streams take bytes
  // unchanged (nothing of the program writes through them, but nothing may
  // turn LF into CR LF if anything does), and the console reads escape
  // sequences itself where it can.
  void setUp() {
    if (setUp_) return;
    setUp_ = true;
    for (FILE* stream : {stdin, stdout}) {
      if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
    }
    HANDLE output = outputHandle();
    DWORD mode;
    if (!GetConsoleMode(output, &mode)) return;
    installCleanUp();
    savedOutputMode = mode;
    outputModeChanged = true;
    const bool set = SetConsoleMode(output, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    if (!set) outputModeChanged = false;
    DWORD after = 0;
    if (set && !GetConsoleMode(output, &after)) after = 0;
    virtualTerminal_ = consoleReadsSequences(mode, set, after);
  }

  // A console without virtual-terminal processing (before Windows 10, or the
  // legacy console) would show the sequences as text: the window is cleared,
  // and a line erased, with the console's own calls. A pipe or a file keeps
  // the sequences.
  bool drawnByCalls() {
    setUp();
    return screenControl(isConsole(outputHandle()), virtualTerminal_) == ScreenControl::ConsoleCalls;
  }

  // Every cell of the buffer blank in the current colours, scroll-back
  // included, and the cursor at the top left.
  static bool clearWholeBuffer(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return false;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    return blank(output, info, COORD{0, 0}, cells);
  }

  // The cursor's row blank from its first column to its last, and the
  // cursor at its start.
  static bool eraseCursorLine(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return false;
    return blank(output, info, COORD{0, info.dwCursorPosition.Y}, static_cast<DWORD>(info.dwSize.X));
  }

  // `cells` cells from `from` on blank, then the cursor at `from`.
  static bool blank(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info, COORD from, DWORD cells) {
    DWORD done;
    return FillConsoleOutputCharacterW(output, L' ', cells, from, &done) &&
           FillConsoleOutputAttribute(output, info.wAttributes, cells, from, &done) &&
           SetConsoleCursorPosition(output, from);
  }

  bool setUp_ = false;
  bool virtualTerminal_ = false;
  Utf8ToConsole toConsole_;
};

// The standard error takes no part in the console's modes: a console gets
// the text as UTF-8, anything else the bytes as they are.
class WindowsErrorOutput final : public ConsoleOutput {
 public:
  bool writeAll(const char* bytes, std::size_t count) override {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (!isConsole(error)) return writeBytes(error, bytes, count);
    std::wstring wide = toConsole_.convert(bytes, count);
    return writeWide(error, wide.data(), wide.size());
  }

 private:
  Utf8ToConsole toConsole_;
};

}  // namespace

void restoreTerminal() {
  if (inputModeChanged.exchange(false)) SetConsoleMode(inputHandle(), savedInputMode);
}

ConsoleInput& systemInput() {
  static WindowsInput input;
  return input;
}

ConsoleOutput& systemOutput() {
  static WindowsOutput output;
  return output;
}

ConsoleOutput& systemErrorOutput() {
  static WindowsErrorOutput errorOutput;
  return errorOutput;
}

}  // namespace desk
