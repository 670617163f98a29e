// POSIX terminal handling: all termios work of the program is in this file.
#include "console/terminal.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace desk {
namespace {

constexpr int kInputDescriptor = STDIN_FILENO;
constexpr int kOutputDescriptor = STDOUT_FILENO;

// The modes as they were before the program changed them, and whether they
// are changed right now. Both are read by the signal handler.
struct termios savedModes;
volatile std::sig_atomic_t modesChanged = 0;
// The scratch file to remove if a signal ends the process; read by the handler.
const char* volatile scratchFileName = nullptr;

void restoreAndReraise(int signalNumber) {
  // unlink, tcsetattr, signal and raise are async-signal-safe.
  if (const char* name = scratchFileName) ::unlink(name);
  if (modesChanged) ::tcsetattr(kInputDescriptor, TCSANOW, &savedModes);
  modesChanged = 0;
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void installRestoreOnSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction previous;
    if (::sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // keep what the parent asked for (nohup, say)
    struct sigaction action{};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
  std::atexit(restoreTerminal);
}

// Switches the terminal to `modes`, remembering the modes to go back to.
// False when the input is not a terminal.
bool changeModes(void (*adjust)(struct termios&)) {
  struct termios current;
  if (!::isatty(kInputDescriptor) || ::tcgetattr(kInputDescriptor, &current) != 0) return false;
  installRestoreOnSignals();
  savedModes = current;
  modesChanged = 1;  // set first, so a signal from here on restores
  adjust(current);
  // TCSADRAIN: let pending output reach the screen, and keep typed-ahead input.
  if (::tcsetattr(kInputDescriptor, TCSADRAIN, &current) != 0) {
    modesChanged = 0;
    return false;
  }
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
  // ISIG stays on: Ctrl-C still interrupts, and the handler restores the modes.
  modes.c_cc[VMIN] = 1;   // a read waits for at least one byte
  modes.c_cc[VTIME] = 0;  // with no time limit
}

void takeRestOfKey(struct termios& modes) {
  modes.c_cc[VMIN] = 0;   // a read returns what is there
  modes.c_cc[VTIME] = 0;  // without waiting
}

class PosixInput final : public ConsoleInput {
 public:
  std::size_t readSome(char* buffer, std::size_t capacity) override {
    for (;;) {
      ssize_t got = ::read(kInputDescriptor, buffer, capacity);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return 0;
    }
  }

  void beginHiddenInput() override { changeModes(hiddenLineModes); }
  void endHiddenInput() override { restoreTerminal(); }

  void waitForKey() override {
    if (!changeModes(singleKeyModes)) return;  // no keyboard: nothing to wait for
    char key;
    while (::read(kInputDescriptor, &key, 1) < 0 && errno == EINTR) {
    }
    // A key such as an arrow sends several bytes at once; take them all so
    // that none of them reaches the next read.
    struct termios modes;
    if (::tcgetattr(kInputDescriptor, &modes) == 0) {
      takeRestOfKey(modes);
      if (::tcsetattr(kInputDescriptor, TCSANOW, &modes) == 0) {
        char rest[16];
        while (::read(kInputDescriptor, rest, sizeof rest) > 0) {
        }
      }
    }
    restoreTerminal();
  }
};

class PosixOutput final : public ConsoleOutput {
 public:
  bool writeAll(const char* bytes, std::size_t count) override {
    while (count > 0) {
      ssize_t put = ::write(kOutputDescriptor, bytes, count);
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes += put;
      count -= static_cast<std::size_t>(put);
    }
    return true;
  }
};

}  // namespace

void restoreTerminal() {
  if (!modesChanged) return;
  ::tcsetattr(kInputDescriptor, TCSADRAIN, &savedModes);
  modesChanged = 0;
}

void removeOnSignal(const char* name) {
  installRestoreOnSignals();
  scratchFileName = name;
}

ConsoleInput& systemInput() {
  static PosixInput input;
  return input;
}

ConsoleOutput& systemOutput() {
  static PosixOutput output;
  return output;
}

}  // namespace desk
