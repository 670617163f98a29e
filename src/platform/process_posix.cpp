// POSIX process handling: all signal handling and process limits of the
// programs are in this file.
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/retry_posix.h"
#include "platform/signals_posix.h"

namespace desk {
namespace {

// Shared with the signal handlers; changed only with the handled signals
// blocked (see SignalsHeld), so a handler never sees them half set.
//
// The scratch file to remove if a signal ends the process.
const char* volatile scratchFileName = nullptr;
// What the other seams asked to be done on a signal.
void (*volatile endingHook)() = nullptr;
void (*volatile stoppingHook)() = nullptr;
void (*volatile goingOnHook)() = nullptr;
void (*volatile continuedHook)() = nullptr;
void (*volatile resizedHook)() = nullptr;

// Every signal whose default action ends the process and that can be
// caught (those sent from outside: a closed window, kill, a closed pipe,
// timers and limits; and those of a crash), then the stop, the continue and
// the window's resize.
// Each ending signal ends the program as it would have, after the handler
// has cleaned up.
constexpr int kHandledSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,
                                   SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,  SIGTSTP, SIGCONT, SIGWINCH};

// What each ending signal did before the handlers were installed: the
// system's default, or the handler of a tool the program runs under (a
// sanitizer's crash report). A handler puts it back before the signal ends
// the program.
struct sigaction previousActions[NSIG];

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kHandledSignals) sigaddset(&set, signalNumber);
  return set;
}

// The rest of this section runs inside signal handlers: only
// async-signal-safe calls (unlink, sigaction, sigprocmask, raise, and those
// of the hooks).

void runHook(void (*volatile& hook)()) {
  if (void (*call)() = hook) call();
}

void handleWith(int signalNumber, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  // Every handled signal waits while a handler runs, so handlers never nest.
  action.sa_mask = handledSignals();
  // Calls interrupted by a stop and a continue go on as if nothing happened.
  action.sa_flags = SA_RESTART;
  ::sigaction(signalNumber, &action, nullptr);
}

void endOnSignal(int signalNumber) {
  if (const char* name = scratchFileName) ::unlink(name);
  runHook(endingHook);
  // Ends the process with the same signal once this handler returns (a
  // crash: once the faulting instruction runs again), so the parent sees
  // how it ended.
  ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
  ::raise(signalNumber);
}

void stopOnSignal(int) {
  int savedErrno = errno;
  runHook(stoppingHook);
  // Stop for real: the default action, with the signal let through.
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  ::raise(SIGTSTP);
  // Continued (or never stopped, where the system drops the stop).
  ::sigprocmask(SIG_BLOCK, &suspend, nullptr);
  handleWith(SIGTSTP, stopOnSignal);
  runHook(goingOnHook);
  errno = savedErrno;
}

void continueOnSignal(int) {
  int savedErrno = errno;
  runHook(continuedHook);
  errno = savedErrno;
}

void resizeOnSignal(int) {
  int savedErrno = errno;
  runHook(resizedHook);
  errno = savedErrno;
}

void installSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signalNumber : kHandledSignals) {
    struct sigaction& previous = previousActions[signalNumber];
    if (::sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // keep what the parent asked for (nohup, say)
    void (*handler)(int) = signalNumber == SIGTSTP    ? stopOnSignal
                           : signalNumber == SIGCONT  ? continueOnSignal
                           : signalNumber == SIGWINCH ? resizeOnSignal
                                                      : endOnSignal;
    handleWith(signalNumber, handler);
  }
  // A write beyond the file size limit fails with EFBIG, which the screens
  // report in their own words, instead of killing the program mid-copy.
  (void)std::signal(SIGXFSZ, SIG_IGN);  // fails only for a signal that does not exist
}

int stopHolds = 0;
bool stopsBlockedBefore = false;

sigset_t stopSignal() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  return stop;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t set = handledSignals();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }

bool openClosedStandardStreams() {
  constexpr int kStandardDescriptors[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  for (int descriptor : kStandardDescriptors) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one (those below it are open).
    int opened = retryOnInterrupt(
        [&] { return ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY); });
    if (opened != descriptor) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

bool setUpProcess() {
  if (!openClosedStandardStreams()) return false;
  const struct rlimit noCoreFile = {0, 0};
  bool protectedProcess = ::setrlimit(RLIMIT_CORE, &noCoreFile) == 0;
#if defined(__linux__)
  // The size limit binds the core files that the kernel writes itself, but a
  // core_pattern program is handed the dump whatever the limit. A process
  // that is not dumpable gets no core at all (unless fs.suid_dumpable asks
  // for cores of such processes), and other processes of the same user
  // cannot read its memory either.
  protectedProcess = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && protectedProcess;
#endif
  installSignalHandlers();
  return protectedProcess;
}

void setSignalHooks(const SignalHooks& hooks) {
  installSignalHandlers();
  SignalsHeld held;
  endingHook = hooks.ending;
  stoppingHook = hooks.stopping;
  goingOnHook = hooks.goingOn;
  continuedHook = hooks.continued;
  resizedHook = hooks.resized;
}

void removeOnSignal(const char* name) {
  installSignalHandlers();
  scratchFileName = name;
}

// A SIGTSTP that arrives meanwhile is left pending by the system, and is
// delivered (to the handler above, or to the default stop) as soon as it is
// unblocked. A SIGTSTP blocked before the first hold stays blocked.
void holdStops() {
  if (stopHolds++ > 0) return;
  sigset_t stop = stopSignal();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &stop, &before);
  stopsBlockedBefore = sigismember(&before, SIGTSTP) == 1;
}

void letStopsThrough() {
  if (stopHolds == 0 || --stopHolds > 0 || stopsBlockedBefore) return;
  sigset_t stop = stopSignal();
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

namespace {

sigset_t pipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

bool pipeSignalPending() {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

// The signal is blocked in this thread, so that a broken pipe leaves it
// pending; one that became pending meanwhile is taken without waiting
// before the mask goes back. One that was pending before is left as it was.
bool keepFreedMemory(std::size_t bytes) {
#if defined(__GLIBC__)
  // The allocator takes at most half its heap's size as either bound.
  const int limit = static_cast<int>(std::min<std::size_t>(bytes, 32u << 20));
  return ::mallopt(M_MMAP_THRESHOLD, limit) == 1 && ::mallopt(M_TRIM_THRESHOLD, limit) == 1;
#else
  (void)bytes;
  return true;
#endif
}

BrokenPipesQuiet::BrokenPipesQuiet() {
  const sigset_t pipe = pipeSignal();
  sigset_t before;
  sigemptyset(&before);
  (void)::pthread_sigmask(SIG_BLOCK, &pipe, &before);
  blockedBefore_ = sigismember(&before, SIGPIPE) == 1;
  pendingBefore_ = pipeSignalPending();
}

BrokenPipesQuiet::~BrokenPipesQuiet() {
  const sigset_t pipe = pipeSignal();
  if (!pendingBefore_ && pipeSignalPending()) {
    const timespec noWait{};
    (void)::sigtimedwait(&pipe, nullptr, &noWait);
  }
  if (!blockedBefore_) (void)::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

}  // namespace desk
