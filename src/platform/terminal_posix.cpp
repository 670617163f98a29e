// POSIX terminal handling: all termios and poll work of the program is in
// this file. What a signal must put back at the terminal is done here too,
// in hooks that the process seam (process.h) runs.
#include "platform/terminal.h"

#include <string>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/line_editor.h"
#include "platform/process.h"
#include "platform/retry_posix.h"
#include "platform/signals_posix.h"

namespace desk {
namespace {

constexpr int kInputDescriptor = STDIN_FILENO;
constexpr int kOutputDescriptor = STDOUT_FILENO;

using ModeChange = void (*)(struct termios&);

// Shared with the signal hooks; the program changes them only with the
// handled signals blocked (see SignalsHeld), so a hook never sees them
// half set.
//
// The modes as the program found them when it changed them, whether they are
// changed right now, and the change that the read in progress made, to be
// made again when the process is continued after a stop.
struct termios foundModes;
volatile std::sig_atomic_t modesChanged = 0;
volatile ModeChange readModes = nullptr;
// While a line is read by the program: the write end of a pipe that a
// continue or a resize writes a byte to, so that the reader, waiting for a
// key, wakes (and the editor draws the line again). -1 otherwise. The flags
// say which of the two came since the reader last woke.
volatile std::sig_atomic_t wakeDescriptor = -1;
volatile std::sig_atomic_t continuedSinceWake = 0;
volatile std::sig_atomic_t resizedSinceWake = 0;

// The rest of this section runs inside signal handlers too: only
// async-signal-safe calls (tcsetattr, tcflush, tcgetpgrp, getpgrp, write).

void putFoundModesBack() {
  if (modesChanged) ::tcsetattr(kInputDescriptor, TCSANOW, &foundModes);
}

// Throws away what was typed at the terminal and not yet read, when the
// program is the terminal's foreground job: it was typed for this program,
// maybe as part of a password, and the next reader of the terminal (the
// shell, which would run it as a command and keep it in its history) must
// not get it. Not on a terminal, or in the background, nothing is done.
void discardTypedInput() {
  if (::tcgetpgrp(kInputDescriptor) == ::getpgrp()) ::tcflush(kInputDescriptor, TCIFLUSH);
}

void bringReadModesBack() {
  ModeChange change = readModes;
  if (!modesChanged || change == nullptr) return;
  struct termios modes = foundModes;
  change(modes);
  ::tcsetattr(kInputDescriptor, TCSANOW, &modes);
}

// A signal ends the process: before the modes go back, a partly typed
// password must not be echoed or handed over once echo is on again.
void putBackBeforeTheEnd() {
  discardTypedInput();
  putFoundModesBack();
  modesChanged = 0;
}

// A stop: the shell reads the terminal while the program is stopped.
void putBackBeforeTheStop() {
  int savedErrno = errno;
  discardTypedInput();
  putFoundModesBack();
  errno = savedErrno;
}

void bringBackAfterTheStop() {
  int savedErrno = errno;
  bringReadModesBack();
  errno = savedErrno;
}

// Wakes a reader waiting for a key, if one is, with `why` set. The pipe
// never blocks: a byte already waiting in it says the same.
void wakeTheReader(volatile std::sig_atomic_t& why) {
  const int wake = wakeDescriptor;
  if (wake < 0) return;
  why = 1;
  const char byte = 0;
  (void)!::write(wake, &byte, 1);
}

void bringBackOnContinue() {
  int savedErrno = errno;
  // The shell may have put its own modes in while the process was stopped.
  bringReadModesBack();
  // And written its own lines over the one being edited.
  wakeTheReader(continuedSinceWake);
  errno = savedErrno;
}

// The window's width changed: the line being edited is drawn again for it.
void redrawOnResize() {
  int savedErrno = errno;
  wakeTheReader(resizedSinceWake);
  errno = savedErrno;
}

// Once, before the terminal's modes can first change: the process seam puts
// them back on the signals, and the end of the process does too.
void registerPutBack() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  SignalHooks hooks;
  hooks.ending = putBackBeforeTheEnd;
  hooks.stopping = putBackBeforeTheStop;
  hooks.goingOn = bringBackAfterTheStop;
  hooks.continued = bringBackOnContinue;
  hooks.resized = redrawOnResize;
  setSignalHooks(hooks);
  std::atexit(restoreTerminal);
}

// Whether the standard input and output are both a terminal: the program
// then edits visible lines itself, and keeps its own modes between reads.
bool bothAreTerminals() {
  static const bool both = ::isatty(kInputDescriptor) && ::isatty(kOutputDescriptor);
  return both;
}

// Switches the terminal into the modes that `change` makes of the current
// ones, remembering the modes to go back to. False when the input is not a
// terminal. Nothing is done when they are the modes in force already.
bool changeModes(ModeChange change) {
  if (!::isatty(kInputDescriptor)) return false;
  registerPutBack();
  if (modesChanged && readModes == change) return true;
  // Let pending output reach the screen before the modes change; typed-ahead
  // input is kept (TCSANOW, unlike TCSAFLUSH, discards nothing).
  (void)retryOnInterrupt([] { return ::tcdrain(kInputDescriptor); });
  SignalsHeld held;
  struct termios modes;
  if (::tcgetattr(kInputDescriptor, &modes) != 0) return false;
  if (!modesChanged) foundModes = modes;  // a change on top of a change still goes back to the first
  change(modes);
  if (::tcsetattr(kInputDescriptor, TCSANOW, &modes) != 0) return false;
  readModes = change;
  modesChanged = 1;
  return true;
}

void hiddenLineModes(struct termios& modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // do not show what is typed
  modes.c_lflag |= ECHONL;                        // but do show the Enter that ends the line
  // ICANON stays on: the terminal still edits the line (backspace) and hands
  // it over whole when Enter is pressed.
}

void singleKeyModes(struct termios& modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // hand over each key at once, no Enter needed
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // do not show the key
  // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z still work, and the handlers
  // restore the modes.
  modes.c_cc[VMIN] = 1;   // a read waits for at least one byte
  modes.c_cc[VTIME] = 0;  // with no time limit
}

// The modes in which the program edits a visible line itself (line_editor.h)
// and, at a terminal that is both its input and its output, the modes of
// every read and of the time between reads, from the first read to the end
// of the run: bytes typed while the program is busy are then shown once,
// by the editor when it reads them, and never by the terminal, so that a
// password typed ahead stays unshown.
void editedLineModes(struct termios& modes) {
  // Keys are handed over one at a time, with no line editing of the
  // terminal's own: arrows and the editing keys reach the editor.
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  // The editor shows the line; the terminal echoes nothing, so bytes typed
  // after the Enter (a password pasted with its username) are never shown.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // Ctrl-V and Ctrl-O reach the editor as keys (which it leaves out of the
  // text) instead of being acted on by the terminal.
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  // ISIG stays on: Ctrl-C, Ctrl-\ and Ctrl-Z still send their signals, and
  // the handlers restore the modes. The input flags stay too (Enter still
  // arrives as LF through ICRNL, flow control as the user has it), and so
  // does the output processing: the editor's LF is shown as CR LF, as the
  // terminal's echo of Enter is.
  modes.c_cc[VMIN] = 1;   // a read waits for at least one byte
  modes.c_cc[VTIME] = 0;  // with no time limit
}

// The window's width in columns, or 80 where the terminal does not say.
std::size_t windowColumns() {
  struct winsize size{};
  if (::ioctl(kOutputDescriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// Waits until the descriptor is ready for `events`; false if it never can be.
bool waitUntilReady(int descriptor, short events) {
  struct pollfd ready = {descriptor, events, 0};
  const int count = retryOnInterrupt([&] { return ::poll(&ready, 1, -1); });
  return count > 0 && (ready.revents & POLLNVAL) == 0;
}

// Whether a byte can be read from the descriptor without waiting.
bool byteIsWaiting(int descriptor) {
  struct pollfd ready = {descriptor, POLLIN, 0};
  const int count = retryOnInterrupt([&] { return ::poll(&ready, 1, 0); });
  return count > 0 && (ready.revents & POLLIN) != 0;
}

// read(2), going on after a signal and waiting where the descriptor was left
// non-blocking. 0 at the end of the input or on an error.
std::size_t readWaiting(int descriptor, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = retryOnInterrupt([&] { return ::read(descriptor, buffer, capacity); });
    if (got >= 0) return static_cast<std::size_t>(got);
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(descriptor, POLLIN)) continue;
    return 0;
  }
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many continuation bytes a UTF-8 character starting with `lead` has.
int continuationBytesAfter(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;  // ASCII, or a byte that starts no character: a key of its own
}

// The terminal of the standard input, opened once more for the program's
// reads alone, non-blocking. A stop throws away what was typed and not yet
// read (discardTypedInput), so a key that poll() reported may be gone by
// the time the reader reads it; a read of this descriptor then says so at
// once (EAGAIN), and the reader goes back to its wait, where it sees the
// continue. A blocking read would sleep until the next key and take that
// key for part of the line typed before the stop. The standard input's own
// open file is shared with the shell, so it is never made non-blocking.
// Where the terminal cannot be opened again (the terminal of another
// account, no device folder), the standard input is read as it is.
class Keyboard {
 public:
  Keyboard() = default;
  ~Keyboard() {
    if (own_ >= 0) ::close(own_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // The descriptor to wait on and read; opened on first use.
  int descriptor() {
    if (!tried_) openOwn();
    return own_ >= 0 ? own_ : kInputDescriptor;
  }
  // Whether a read of descriptor() returns at once when nothing is typed.
  bool neverWaits() {
    (void)descriptor();
    return own_ >= 0;
  }

 private:
  void openOwn() {
    tried_ = true;
    char name[256];
    if (::ttyname_r(kInputDescriptor, name, sizeof name) != 0) return;
    const int opened =
        retryOnInterrupt([&] { return ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (opened < 0) return;
    // The name must still be the standard input's terminal, not a device
    // put in its place since.
    struct stat ours, input;
    if (::fstat(opened, &ours) != 0 || ::fstat(kInputDescriptor, &input) != 0 || !S_ISCHR(ours.st_mode) ||
        ours.st_rdev != input.st_rdev) {
      ::close(opened);
      return;
    }
    own_ = opened;
  }

  int own_ = -1;
  bool tried_ = false;
};

class PosixInput final : public ConsoleInput {
 public:
  std::size_t readVisibleLine(char* buffer, std::size_t capacity, std::string_view screenLine,
                              LineRecall recall) override {
    if (capacity < 2 || !bothAreTerminals() || !changeModes(editedLineModes)) {
      return readSome(buffer, capacity);
    }
    return editLine(buffer, capacity, screenLine, recall == LineRecall::Offered);
  }

  std::size_t readHiddenLine(char* buffer, std::size_t capacity, std::string_view screenLine) override {
    return hiddenByProgram_ ? readHiddenKeys(buffer, capacity, screenLine) : readSome(buffer, capacity);
  }

  std::size_t readSome(char* buffer, std::size_t capacity) override {
    if (capacity > 0 && typedAfterKey_ >= 0) {
      buffer[0] = static_cast<char>(typedAfterKey_);
      typedAfterKey_ = -1;
      return 1;
    }
    return readWaiting(kInputDescriptor, buffer, capacity);
  }

  // Where the program edits visible lines, it reads hidden ones itself as
  // well, one byte at a time: in the terminal's canonical mode a read would
  // be handed, at once and without their Enter, the bytes that were typed
  // ahead while a visible line was read (a password pasted with its
  // username), which the switch to canonical mode makes one line.
  void beginHiddenInput() override {
    const bool byProgram = bothAreTerminals();
    hiddenByProgram_ = changeModes(byProgram ? editedLineModes : hiddenLineModes) && byProgram;
  }
  void endHiddenInput() override {
    hiddenByProgram_ = false;
    endOfRead();
  }

  // Where the program edits visible lines, its modes hand over each key
  // without echo already.
  void waitForKey() override {
    if (!changeModes(bothAreTerminals() ? editedLineModes : singleKeyModes)) return;  // no keyboard
    takeOneKey();
    endOfRead();
  }

 private:
  // The next byte typed: waited for when `wait`, otherwise only one that has
  // already arrived, since the bytes of one key press arrive together.
  bool nextByte(unsigned char& byte, bool wait) {
    if (typedAfterKey_ >= 0) {
      byte = static_cast<unsigned char>(typedAfterKey_);
      typedAfterKey_ = -1;
      return true;
    }
    const int keys = keyboard_.descriptor();
    char got;
    if (!wait) {
      if (!keyboard_.neverWaits() && !byteIsWaiting(keys)) return false;
      if (retryOnInterrupt([&] { return ::read(keys, &got, 1); }) != 1) return false;
    } else if (readWaiting(keys, &got, 1) != 1) {
      return false;
    }
    byte = static_cast<unsigned char>(got);
    return true;
  }

  enum class Found { Byte, Gone, End };

  // The byte that waitForKeyOrSignal() found typed. Gone when a stop threw
  // it away before it was read: the caller waits again, and meets the
  // continue before any key typed after it.
  Found byteFoundTyped(unsigned char& byte) {
    if (!keyboard_.neverWaits()) return nextByte(byte, true) ? Found::Byte : Found::End;
    errno = 0;
    if (nextByte(byte, false)) return Found::Byte;
    return errno == EAGAIN || errno == EWOULDBLOCK ? Found::Gone : Found::End;
  }

  // A byte read while looking for the end of a key that turned out not to
  // belong to it: it is typed-ahead input, handed over first by readSome().
  void giveBack(unsigned char byte) { typedAfterKey_ = byte; }

  // Reads the bytes of one key press and no more, adding them to `key`
  // when given; false when no byte came at all (the end of the input).
  bool takeOneKey(std::string* key = nullptr) {
    unsigned char byte;
    if (!nextByte(byte, true)) return false;
    takeRestOfKey(byte, key);
    return true;
  }

  // The bytes of the key press that `byte` began, adding all to `key`
  // when given.
  void takeRestOfKey(unsigned char byte, std::string* key) {
    if (key) key->push_back(static_cast<char>(byte));
    if (byte == 0x1b) {
      takeRestOfEscapeSequence(key);
      return;
    }
    for (int left = continuationBytesAfter(byte); left > 0; --left) {
      if (!nextByte(byte, false)) return;
      if (!isContinuationByte(byte)) {
        giveBack(byte);
        return;
      }
      if (key) key->push_back(static_cast<char>(byte));
    }
  }

  // After ESC: "[", parameter and intermediate bytes, and a final byte (an
  // arrow is ESC [ A); or "O" and one byte (F1 is ESC O P); or nothing more,
  // for the Esc key alone.
  void takeRestOfEscapeSequence(std::string* key) {
    unsigned char byte;
    if (!nextByte(byte, false)) return;
    if (byte == 'O') {
      if (key) key->push_back('O');
      if (nextByte(byte, false) && key) key->push_back(static_cast<char>(byte));
      return;
    }
    if (byte != '[') {
      giveBack(byte);
      return;
    }
    if (key) key->push_back('[');
    while (nextByte(byte, false)) {
      if (byte < 0x20 || byte > 0x7e) {  // neither a parameter, an intermediate nor a final byte
        giveBack(byte);
        return;
      }
      if (key) key->push_back(static_cast<char>(byte));
      if (byte >= 0x40) return;  // the final byte
    }
  }

  enum class Waited { Key, Continued, Resized, Ended };

  // Waits for a key, for the process to be continued after a stop, or for
  // the window to be resized; a continue and a resize that both came are
  // a continue.
  Waited waitForKeyOrSignal() {
    if (typedAfterKey_ >= 0) return Waited::Key;
    struct pollfd ready[2] = {{keyboard_.descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const nfds_t count = wake_[0] >= 0 ? 2 : 1;
    for (;;) {
      const int got = retryOnInterrupt([&] { return ::poll(ready, count, -1); });
      if (got < 0 || (ready[0].revents & POLLNVAL) != 0) return Waited::Ended;
      if (count == 2 && (ready[1].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
        SignalsHeld held;
        const bool continued = continuedSinceWake != 0;
        continuedSinceWake = 0;
        resizedSinceWake = 0;
        return continued ? Waited::Continued : Waited::Resized;
      }
      // Input, or a hang-up or error that the read then reports.
      if (ready[0].revents != 0) return Waited::Key;
    }
  }

  // The pipe that a continue or a resize wakes the reader through; left out
  // (no redraw after either) if the system gives none.
  void openWake() {
    if (wake_[0] >= 0) return;
    int ends[2];
    if (::pipe(ends) != 0) return;
    for (int end : ends) {
      int flags = ::fcntl(end, F_GETFL);
      if (flags < 0 || ::fcntl(end, F_SETFL, flags | O_NONBLOCK) != 0 || ::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
      }
    }
    wake_[0] = ends[0];
    wake_[1] = ends[1];
  }

  // Edits one line at the terminal, in editedLineModes, into `buffer` with
  // its line break; 0 at the end of the input (Ctrl-D on an empty line, a
  // hang-up, a failed write). Bytes are read one key at a time, so nothing
  // typed after the Enter is taken.
  std::size_t editLine(char* buffer, std::size_t capacity, std::string_view screenLine, bool offeredLater) {
    editor_.begin(screenLine, capacity - 1, offeredLater);
    WakeArmed armed(*this);
    std::size_t result = 0;
    std::string screen;
    std::string key;
    for (;;) {
      screen.clear();
      Waited waited = waitForKeyOrSignal();
      if (waited == Waited::Ended) break;
      LineEditor::Outcome outcome = LineEditor::Outcome::Editing;
      if (waited == Waited::Continued) {
        editor_.redraw(true, windowColumns(), screen);
      } else if (waited == Waited::Resized) {
        editor_.resized(windowColumns(), screen);
      } else {
        unsigned char first;
        const Found found = byteFoundTyped(first);
        if (found == Found::Gone) continue;
        if (found == Found::End) break;
        key.clear();
        takeRestOfKey(first, &key);
        outcome = editor_.press(decodeKey(key), key, windowColumns(), screen);
      }
      if (!screen.empty() && !systemOutput().writeAll(screen.data(), screen.size())) break;
      if (outcome == LineEditor::Outcome::EndOfInput) break;
      if (outcome == LineEditor::Outcome::Done) {
        const std::string& line = editor_.line();
        line.copy(buffer, line.size());
        buffer[line.size()] = '\n';
        result = line.size() + 1;
        break;
      }
    }
    return result;
  }

  // While it lives, a continue or a resize wakes the reader
  // (waitForKeyOrSignal).
  class WakeArmed {
   public:
    explicit WakeArmed(PosixInput& input) {
      input.openWake();
      SignalsHeld held;
      wakeDescriptor = input.wake_[1];
    }
    ~WakeArmed() {
      SignalsHeld held;
      wakeDescriptor = -1;
    }
    WakeArmed(const WakeArmed&) = delete;
    WakeArmed& operator=(const WakeArmed&) = delete;
  };

  // After a read in modes of its own: the terminal's found modes come back,
  // unless the program keeps its own between reads.
  static void endOfRead() {
    if (!bothAreTerminals()) restoreTerminal();
  }

  // A hidden line, read one key at a time, so that nothing after its Enter
  // is taken: nothing is shown but the Enter, which moves to the next line.
  // Text is taken, Backspace erases one UTF-8 character and Ctrl-U the line;
  // every other key is dropped whole, an escape sequence (an arrow, a
  // function key) and an Alt key among them, so that no key pressed by
  // habit becomes part of a password. Only `buffer` holds the bytes typed
  // for long, and what is erased is wiped.
  //
  // A stop throws away the part typed so far, as it throws away what the
  // terminal holds: the shell has had the terminal meanwhile. Once
  // continued the prompt is drawn again where the shell left the cursor,
  // and the operator types the line again after it.
  std::size_t readHiddenKeys(char* buffer, std::size_t capacity, std::string_view screenLine) {
    std::size_t count = 0;
    auto eraseBack = [&](std::size_t to) {
      while (count > to) buffer[--count] = '\0';
    };
    // The editor keeps the prompt alone, to draw it again; no key is pressed
    // there.
    editor_.begin(screenLine, 0, false);
    WakeArmed armed(*this);
    std::string key;
    for (;;) {
      wipe(key);
      Waited waited = waitForKeyOrSignal();
      if (waited == Waited::Ended) break;
      if (waited == Waited::Continued) {
        eraseBack(0);
        std::string screen;
        editor_.redraw(true, windowColumns(), screen);
        if (!systemOutput().writeAll(screen.data(), screen.size())) break;
        continue;
      }
      if (waited == Waited::Resized) continue;  // nothing of it is shown
      unsigned char first;
      const Found found = byteFoundTyped(first);
      if (found == Found::Gone) continue;
      if (found == Found::End) break;
      takeRestOfKey(first, &key);
      // Esc with a key right behind it, in the same burst, is that key
      // pressed with Alt: the two go together.
      if (key == "\x1b" && nextByte(first, false)) takeRestOfKey(first, &key);
      const EditKey edit = decodeKey(key);
      if (edit == EditKey::Enter) {
        buffer[count++] = '\n';
        if (!systemOutput().writeAll("\n", 1)) break;
        return count;
      }
      if (edit == EditKey::Backspace) {
        std::size_t to = count;
        while (to > 0 && isContinuationByte(static_cast<unsigned char>(buffer[to - 1]))) --to;
        eraseBack(to > 0 ? to - 1 : 0);
      } else if (edit == EditKey::CutToStart) {
        eraseBack(0);
      } else if (edit == EditKey::Character && count + key.size() < capacity) {
        key.copy(buffer + count, key.size());
        count += key.size();
      }
    }
    wipe(key);
    eraseBack(0);  // the end of the input in the middle of the line
    return 0;
  }

  // Overwrites what a key of a hidden line held before it is dropped.
  static void wipe(std::string& bytes) {
    volatile char* at = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) at[i] = '\0';
    bytes.clear();
  }

  Keyboard keyboard_;
  int typedAfterKey_ = -1;  // a byte given back, or -1
  bool hiddenByProgram_ = false;
  LineEditor editor_;
  int wake_[2] = {-1, -1};
};

// A terminal reads the clear and erase sequences itself, and a pipe or a
// file keeps them: ConsoleOutput's own clearScreen and eraseLine queue them.
class PosixOutput final : public ConsoleOutput {
 public:
  explicit PosixOutput(int descriptor) : descriptor_(descriptor) {}

  bool writeAll(const char* bytes, std::size_t count) override {
    while (count > 0) {
      const ssize_t put = retryOnInterrupt([&] { return ::write(descriptor_, bytes, count); });
      if (put < 0) {
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(descriptor_, POLLOUT)) continue;
        return false;
      }
      bytes += put;
      count -= static_cast<std::size_t>(put);
    }
    return true;
  }

 private:
  int descriptor_;
};

}  // namespace

void restoreTerminal() {
  if (!modesChanged) return;
  (void)retryOnInterrupt([] { return ::tcdrain(kInputDescriptor); });
  SignalsHeld held;
  putFoundModesBack();
  modesChanged = 0;
  readModes = nullptr;
}

ConsoleInput& systemInput() {
  static PosixInput input;
  // From the start: an ending signal throws away what was typed even
  // before the first read.
  registerPutBack();
  return input;
}

ConsoleOutput& systemOutput() {
  static PosixOutput output(kOutputDescriptor);
  return output;
}

ConsoleOutput& systemErrorOutput() {
  static PosixOutput errorOutput(STDERR_FILENO);
  return errorOutput;
}

}  // namespace desk
