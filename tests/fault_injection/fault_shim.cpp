// The fault-injecting layer of lending-desk-faults (see fault_plan.h).
//
// The executable is linked with -Wl,--wrap=<call> for every call that has a
// __wrap_<call> function below (CMakeLists.txt reads the names from this
// file), so the program's own references to <call> land here and
// __real_<call> is the system's, or the sanitizer's interceptor of it. Only
// the objects linked into the executable are rerouted: the C++ runtime,
// libcrypto and the sanitizer runtime are shared libraries and keep their
// calls to themselves. Adding a call is adding its wrapper here.
//
// The shim's own calls (the trace) go straight to __real_, so they are
// neither counted nor failed.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_plan.h"

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_openat(int folder, const char* path, int flags, ...);
int __real___open_2(const char* path, int flags);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_pread64(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_write(int fd, const void* buffer, size_t count);
ssize_t __real_pwrite(int fd, const void* buffer, size_t count, off_t offset);
ssize_t __real_pwrite64(int fd, const void* buffer, size_t count, off_t offset);
ssize_t __real_copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned flags);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_close(int fd);
int __real_flock(int fd, int operation);
int __real_fcntl(int fd, int command, ...);
int __real_fstat(int fd, struct stat* info);
int __real_stat(const char* path, struct stat* info);
int __real_lstat(const char* path, struct stat* info);
int __real_fstatat(int folder, const char* path, struct stat* info, int flags);
int __real_statx(int folder, const char* path, int flags, unsigned mask, struct statx* info);
int __real_fchmod(int fd, mode_t mode);
int __real_ftruncate(int fd, off_t length);
int __real_rename(const char* from, const char* to);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
int __real_unlink(const char* path);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_link(const char* from, const char* to);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int __real_posix_fadvise(int fd, off_t offset, off_t length, int advice);
int __real_poll(struct pollfd* fds, nfds_t count, int timeout);
}

namespace {

using desk::faults::Family;
using desk::faults::Fault;

struct Plan {
  int traceFd = -1;  // -1: count nothing, fail nothing
  long faultAt = 0;  // 0: no fault
  Fault fault = Fault::Eio;
};

Plan loadPlan() {
  Plan plan;
  const char* tracePath = std::getenv(desk::faults::kTraceVariable);
  if (tracePath == nullptr) return plan;
  plan.traceFd = __real_open(tracePath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (plan.traceFd < 0) std::abort();  // a run that cannot report would mislead the test
  if (const char* at = std::getenv(desk::faults::kCallVariable)) plan.faultAt = std::atol(at);
  if (const char* name = std::getenv(desk::faults::kFaultVariable)) {
    bool known = false;
    for (Fault fault : desk::faults::kAllFaults) {
      if (desk::faults::faultName(fault) == name) {
        plan.fault = fault;
        known = true;
      }
    }
    if (!known) std::abort();
  }
  return plan;
}

Plan& plan() {
  static Plan loaded = loadPlan();
  return loaded;
}

long callCount = 0;
unsigned long long outputBytes = 0;  // written to the standard output
unsigned long long inputBytes = 0;   // read from the standard input
bool diskFull = false;               // after a short-then-full fault

// What the wrapper does with the call just counted.
struct Action {
  int error = 0;       // fail with this error number
  bool halve = false;  // move half the bytes asked for
};

int errorOf(Fault fault) {
  switch (fault) {
    case Fault::Eio: return EIO;
    case Fault::Enospc: return ENOSPC;
    case Fault::Emfile: return EMFILE;
    case Fault::Enomem: return ENOMEM;
    case Fault::Enolck: return ENOLCK;
    case Fault::Exdev: return EXDEV;
    case Fault::Einval: return EINVAL;
    case Fault::Eintr: return EINTR;
    case Fault::Eagain: return EAGAIN;
    case Fault::Short:
    case Fault::ShortThenFull:
    case Fault::Kill: return 0;
  }
  return 0;
}

void traceCall(Family family, bool faulted) {
  char line[128];
  int length = std::snprintf(line, sizeof line, "%.*s %llu %llu%s\n",
                             static_cast<int>(desk::faults::familyFaults(family).name.size()),
                             desk::faults::familyFaults(family).name.data(), outputBytes, inputBytes,
                             faulted ? " faulted" : "");
  if (length <= 0 || __real_write(plan().traceFd, line, static_cast<size_t>(length)) != length) std::abort();
}

Action count(Family family) {
  Plan& current = plan();
  if (current.traceFd < 0) return {};
  ++callCount;
  Action action;
  if (callCount == current.faultAt) {
    action.error = errorOf(current.fault);
    action.halve = current.fault == Fault::Short || current.fault == Fault::ShortThenFull;
    if (current.fault == Fault::ShortThenFull) diskFull = true;
  } else if (diskFull && family == Family::FileWrite) {
    action.error = ENOSPC;
  }
  const bool killed = callCount == current.faultAt && current.fault == Fault::Kill;
  traceCall(family, killed || action.error != 0 || action.halve);
  if (killed) ::kill(::getpid(), SIGKILL);
  return action;
}

// Descriptors that have been written through since they were opened: only
// their close can report a delayed write error that matters.
bool writtenThrough[1024];

bool wasWrittenThrough(int fd) { return fd >= 0 && fd < 1024 && writtenThrough[fd]; }
void markWritten(int fd, bool written) {
  if (fd >= 0 && fd < 1024) writtenThrough[fd] = written;
}

size_t shortened(const Action& action, size_t count) { return action.halve ? count / 2 : count; }

// A transfer of one byte cannot be cut short; it is interrupted instead, the
// nearest thing, so that the fault is never a plain success.
Action shortOrInterrupted(Action action, size_t count) {
  if (action.halve && count < 2) {
    action.halve = false;
    action.error = EINTR;
  }
  return action;
}

template <typename Result>
Result refuse(const Action& action) {
  errno = action.error;
  return static_cast<Result>(-1);
}

// Counts a call of the family, then fails it or hands it to `real`.
template <typename Real, typename... Arguments>
auto passOn(Family family, Real real, Arguments... arguments) {
  Action action = count(family);
  if (action.error) return refuse<decltype(real(arguments...))>(action);
  return real(arguments...);
}

bool isConsole(int fd) { return fd >= 0 && fd <= 2; }

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

// A terminal hands over one line per read; so does the shim, byte by byte,
// leaving the rest of the input unread.
ssize_t readOneLine(int fd, char* buffer, size_t capacity) {
  size_t got = 0;
  while (got < capacity) {
    ssize_t one = __real_read(fd, buffer + got, 1);
    if (one < 0) {
      if (got > 0) break;
      return one;
    }
    if (one == 0) break;
    if (buffer[got++] == '\n') break;
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

extern "C" {

// open's mode is there only when the flags create a file.
int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return passOn(Family::Open, __real_open, path, flags, mode);
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return passOn(Family::Open, __real_open64, path, flags, mode);
}

int __wrap_openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return passOn(Family::Open, __real_openat, folder, path, flags, mode);
}

int __wrap___open_2(const char* path, int flags) { return passOn(Family::Open, __real___open_2, path, flags); }

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  if (!isConsole(fd)) {
    Action action = shortOrInterrupted(::count(Family::FileRead), count);
    if (action.error) return refuse<ssize_t>(action);
    return __real_read(fd, buffer, shortened(action, count));
  }
  Action action = ::count(Family::ConsoleRead);
  if (action.error) return refuse<ssize_t>(action);
  if (plan().traceFd < 0) return __real_read(fd, buffer, count);
  // A short read hands over just the first byte of the line.
  ssize_t got = readOneLine(fd, static_cast<char*>(buffer), action.halve ? 1 : count);
  if (got > 0 && fd == STDIN_FILENO) inputBytes += static_cast<unsigned long long>(got);
  return got;
}

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
  Action action = shortOrInterrupted(::count(Family::FileRead), count);
  if (action.error) return refuse<ssize_t>(action);
  return __real_pread(fd, buffer, shortened(action, count), offset);
}

ssize_t __wrap_pread64(int fd, void* buffer, size_t count, off_t offset) {
  Action action = shortOrInterrupted(::count(Family::FileRead), count);
  if (action.error) return refuse<ssize_t>(action);
  return __real_pread64(fd, buffer, shortened(action, count), offset);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
  Action action = shortOrInterrupted(::count(isConsole(fd) ? Family::ConsoleWrite : Family::FileWrite), count);
  if (action.error) return refuse<ssize_t>(action);
  ssize_t put = __real_write(fd, buffer, shortened(action, count));
  if (put > 0) markWritten(fd, true);
  if (put > 0 && fd == STDOUT_FILENO) outputBytes += static_cast<unsigned long long>(put);
  return put;
}

ssize_t __wrap_pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  Action action = shortOrInterrupted(::count(Family::FileWrite), count);
  if (action.error) return refuse<ssize_t>(action);
  markWritten(fd, true);
  return __real_pwrite(fd, buffer, shortened(action, count), offset);
}

ssize_t __wrap_pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  Action action = shortOrInterrupted(::count(Family::FileWrite), count);
  if (action.error) return refuse<ssize_t>(action);
  markWritten(fd, true);
  return __real_pwrite64(fd, buffer, shortened(action, count), offset);
}

ssize_t __wrap_copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned flags) {
  Action action = shortOrInterrupted(::count(Family::FileWrite), count);
  if (action.error) return refuse<ssize_t>(action);
  markWritten(out, true);
  return __real_copy_file_range(in, inOffset, out, outOffset, shortened(action, count), flags);
}

int __wrap_close(int fd) {
  Action action = count(wasWrittenThrough(fd) ? Family::Close : Family::CloseUnwritten);
  markWritten(fd, false);
  // As on Linux, the descriptor is released whatever close reports.
  int result = __real_close(fd);
  if (action.error) return refuse<int>(action);
  return result;
}

int __wrap_fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  bool locks = command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK || command == F_OFD_SETLKW;
  return passOn(locks ? Family::Lock : Family::Control, __real_fcntl, fd, command, argument);
}

int __wrap_fstatat(int folder, const char* path, struct stat* info, int flags) {
  Family family = (flags & AT_SYMLINK_NOFOLLOW) != 0 ? Family::NameCheck : Family::Stat;
  return passOn(family, __real_fstatat, folder, path, info, flags);
}

int __wrap_ftruncate(int fd, off_t length) {
  markWritten(fd, true);
  return passOn(Family::Truncate, __real_ftruncate, fd, length);
}

int __wrap_posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  Action action = count(Family::Advice);
  if (action.error) return action.error;  // it reports its error as its result, not in errno
  return __real_posix_fadvise(fd, offset, length, advice);
}

// The calls that need nothing but counting and failing.
int __wrap_fsync(int fd) { return passOn(Family::Sync, __real_fsync, fd); }
int __wrap_fdatasync(int fd) { return passOn(Family::Sync, __real_fdatasync, fd); }
int __wrap_flock(int fd, int operation) { return passOn(Family::Lock, __real_flock, fd, operation); }
int __wrap_fstat(int fd, struct stat* info) { return passOn(Family::Stat, __real_fstat, fd, info); }
int __wrap_stat(const char* path, struct stat* info) { return passOn(Family::Stat, __real_stat, path, info); }
int __wrap_lstat(const char* path, struct stat* info) { return passOn(Family::NameCheck, __real_lstat, path, info); }
int __wrap_statx(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
  return passOn(Family::Stat, __real_statx, folder, path, flags, mask, info);
}
int __wrap_fchmod(int fd, mode_t mode) { return passOn(Family::Chmod, __real_fchmod, fd, mode); }
int __wrap_rename(const char* from, const char* to) { return passOn(Family::Rename, __real_rename, from, to); }
int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  return passOn(Family::Rename, __real_renameat, fromFolder, from, toFolder, to);
}
int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return passOn(Family::Rename, __real_renameat2, fromFolder, from, toFolder, to, flags);
}
int __wrap_unlink(const char* path) { return passOn(Family::Remove, __real_unlink, path); }
int __wrap_unlinkat(int folder, const char* path, int flags) {
  return passOn(Family::Remove, __real_unlinkat, folder, path, flags);
}
int __wrap_link(const char* from, const char* to) { return passOn(Family::Link, __real_link, from, to); }
int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return passOn(Family::Link, __real_linkat, fromFolder, from, toFolder, to, flags);
}
int __wrap_poll(struct pollfd* fds, nfds_t count, int timeout) {
  return passOn(Family::Wait, __real_poll, fds, count, timeout);
}

}  // extern "C"
