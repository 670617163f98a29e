// The process's own set-up and its ends, behind a thin seam of our own:
// what the process asks of the system before it reads a password, what a
// signal that ends it must still clean up, and the stop signal held off
// while the data file's lock is held. The store and the terminal seam both
// use it; it uses neither.
// process_posix.cpp implements it with signals and process limits,
// process_windows.cpp with the console's control handler.
//
// Calling sequence:
//
//   setUpProcess();                      // first thing in main()
//   setSignalHooks({...});               // the terminal seam, before it changes the terminal
//   removeOnSignal(TEMP_FILE);           // just before a scratch file is created
//   ... removeOnSignal(nullptr);         // once it is renamed or removed
//   holdStops(); ... letStopsThrough();  // around the data file's lock
//
// Signals: every signal that ends a process and can be caught is handled:
// those sent from outside (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGALRM, SIGUSR1 and the like) and those of a crash (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL and the like). Such a signal removes the scratch
// file named by removeOnSignal(), if any, runs the hooks' `ending`, and then
// ends the process as it would have (a handler that was there before, a
// sanitizer's, runs then). A suspend (Ctrl-Z, SIGTSTP) runs `stopping`
// before the process stops and `goingOn` once it goes on; a continue
// (SIGCONT) runs `continued`, and a change of the terminal window's size
// (SIGWINCH) `resized`. A signal that the parent left ignored (nohup, say)
// stays ignored. SIGXFSZ is ignored, so that a write beyond the file size
// limit fails with EFBIG and is reported like a full disk. SIGKILL cannot
// be caught: it leaves the scratch file, and all that the hooks put back,
// as they are.
//
// On Windows the same calls keep the same promises, through the console's
// own calls: Ctrl-C, Ctrl-Break and closing the window stand for the ending
// signals. A console control handler removes the scratch file and runs
// `ending`, then the process ends, with the status the system gives it.
// Logoff and shutdown reach only services' control handlers: an
// interactive program is ended without running it, and a scratch file left
// so is removed by the next start. There is no stop, continue or resize.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace desk {

// Opens each of the standard input, output and error that the process was
// started without (closed by its parent, as `2>&-` does) on the null device,
// so that no file the program opens later takes its place: a data file
// opened as the standard error would receive whatever is written there.
// Call it before any file is opened; setUpProcess() does. False if one could
// not be opened. Windows: nothing to do, since files are opened as handles
// of their own and never take a standard handle's place.
bool openClosedStandardStreams();

// Makes the process fit to hold passwords and installs the signal handling
// described above; call it before anything else. The process may leave no
// core file (a core would hold what was typed): its core size limit is 0 and,
// on Linux, it is not dumpable. Closed standard streams are opened first
// (openClosedStandardStreams). False if any of that could not be done, in
// which case the program must not go on to ask for a password.
// Windows: a crash shows no dialog and sends no report; a crash dump that an
// administrator has asked the system to keep of every program is not
// prevented.
bool setUpProcess();

// What another seam must do when a signal ends, stops or continues the
// process, or tells it of a resized window; any of them may be nullptr. The
// terminal seam puts the terminal's modes back through them. On POSIX each
// runs inside a signal handler, with every handled signal waiting (so
// hooks never nest), and may make only async-signal-safe calls, keeping
// errno as it found it; on Windows `ending` runs on the control handler's
// thread.
struct SignalHooks {
  void (*ending)() = nullptr;     // the process is about to end by a signal
  void (*stopping)() = nullptr;   // it is about to stop
  void (*goingOn)() = nullptr;    // it goes on after the stop (or the system dropped it)
  void (*continued)() = nullptr;  // SIGCONT came
  void (*resized)() = nullptr;    // SIGWINCH came
};

// Sets the hooks (one set for the process: a later call replaces it) and
// installs the signal handling, if setUpProcess() has not.
void setSignalHooks(const SignalHooks& hooks);

// Names a scratch file to remove if one of the ending signals above ends the
// process, or nullptr for none; this works whether or not the input is a
// terminal. The text must stay valid while it is named. A caller names its
// file only while it alone may own that name (under the data file's lock),
// from just before creating it until it is renamed or removed, so that an
// interrupted run leaves nothing behind and never removes another program's
// file.
void removeOnSignal(const char* name);

// Between holdStops() and the matching letStopsThrough() a stop signal
// (SIGTSTP: Ctrl-Z, or one sent by another program) is kept waiting, and
// the process stops only once the last hold is let go. Taken around the
// data file's lock, so that a stopped job never keeps every other desk
// waiting. Windows has no stop signal: both do nothing.
void holdStops();
void letStopsThrough();

#if defined(_WIN32)
// The arguments after the program's name, as UTF-8, from the UTF-16 ones
// that Windows hands to wmain (a program linked with -municode): main's
// come in the ANSI code page, which holds few of the letters that a path may
// have. False when one is not valid UTF-16 (half a surrogate pair).
bool argumentsAsUtf8(int argc, wchar_t** argv, std::vector<std::string>& arguments);

// Ends the process as Ctrl-C and the control handler end it: the scratch
// file goes, `ending` runs, and the status is the one of a Ctrl-C. For a
// Ctrl-C that reached the program as a key, where the console did not take
// it itself.
[[noreturn]] void endAsControlC();
#endif

// Lets the allocator keep up to `bytes` of the memory that the process
// frees for its next allocations, and serve blocks of up to `bytes` from
// that memory, rather than hand it back to the system at each free and take
// it again, zeroed, at the next allocation. A reader that frees and takes
// again megabytes for every block of rows (a database driver's answer)
// otherwise spends a fifth of its time in the system's page faults; its
// peak memory stays what its largest block needs. False when the allocator
// refused; nothing changed then. Windows, and allocators without these
// settings: the system's heap keeps freed memory itself; nothing to do.
bool keepFreedMemory(std::size_t bytes);

// While a BrokenPipesQuiet stands in a thread, a write of that thread to a
// connection whose other end has gone fails (EPIPE) instead of ending the
// process with SIGPIPE, and the signal it raised is thrown away: a database
// driver's socket to a server that stopped is then a lost connection that
// the store reports in its own words. The standard output is not its
// business, and is written outside it. Windows has no SIGPIPE: nothing to do.
class BrokenPipesQuiet {
 public:
  BrokenPipesQuiet();
  ~BrokenPipesQuiet();
  BrokenPipesQuiet(const BrokenPipesQuiet&) = delete;
  BrokenPipesQuiet& operator=(const BrokenPipesQuiet&) = delete;

 private:
  bool blockedBefore_ = false;
  bool pendingBefore_ = false;
};

}  // namespace desk
