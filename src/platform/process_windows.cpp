// Windows process handling: the console control handler, the scratch file
// it removes, and the crash settings of the program are in this file.
#include "platform/process.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text_windows.h"

namespace desk {
namespace {

// Read by the control handler, which runs on a thread of its own.
//
// The scratch file to remove if the console ends the process.
std::atomic<const char*> scratchFileName{nullptr};
// What the other seams asked to be done when the console ends the process.
std::atomic<void (*)()> endingHook{nullptr};

void cleanUpBeforeTheEnd() {
  if (const char* name = scratchFileName.load()) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) > 0) DeleteFileW(wide);
  }
  if (void (*hook)() = endingHook.load()) hook();
}

// Ctrl-C, Ctrl-Break and the window's close button: as the POSIX build does
// when a signal ends it, the scratch file goes and the hook puts back what
// it must. Then the handler hands on, and the system's default handler ends
// the process as it would have without this one. Logoff and shutdown reach
// only services' handlers; an interactive program is ended without it.
BOOL WINAPI onConsoleEvent(DWORD) {
  cleanUpBeforeTheEnd();
  return FALSE;
}

void installControlHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace

bool openClosedStandardStreams() { return true; }

bool setUpProcess() {
  // A crash shows no dialog and sends no report (neither would carry what was
  // typed out of the process); the console control handler is in place
  // before anything is read.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  installControlHandler();
  return true;
}

void setSignalHooks(const SignalHooks& hooks) {
  installControlHandler();
  endingHook = hooks.ending;
}

void removeOnSignal(const char* name) {
  installControlHandler();
  scratchFileName = name;
}

bool keepFreedMemory(std::size_t) { return true; }

BrokenPipesQuiet::BrokenPipesQuiet() = default;
BrokenPipesQuiet::~BrokenPipesQuiet() = default;

void holdStops() {}
void letStopsThrough() {}

bool argumentsAsUtf8(int argc, wchar_t** argv, std::vector<std::string>& arguments) {
  arguments.clear();
  for (int at = 1; at < argc; ++at) {
    std::optional<std::string> argument = windows_text::utf8FromUtf16(argv[at]);
    if (!argument) return false;
    arguments.push_back(std::move(*argument));
  }
  return true;
}

void endAsControlC() {
  cleanUpBeforeTheEnd();
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace desk
