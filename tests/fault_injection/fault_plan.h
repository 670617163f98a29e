// What the fault-injecting build of the program (lending-desk-faults) and the
// tests that drive it agree on.
//
// lending-desk-faults is the program itself, main() and its library, linked
// so that every file and console call of the program's own code goes through
// fault_shim.cpp first. The shim counts the calls, one count over all of
// them, and makes call number k fail in the way asked for; every other call
// goes to the system unchanged. It takes its plan from the environment (the
// shipped program reads none):
//
//   LENDING_DESK_FAULT_TRACE  a file to write the trace to; without it the
//                             shim counts nothing and fails nothing
//   LENDING_DESK_FAULT_CALL   k, the number of the call to fail (from 1)
//   LENDING_DESK_FAULT        how it fails: a name from faultName(); "kill"
//                             kills the process just before call k instead
//
// The trace has one line per call, in order: the family's name, the bytes
// written to the standard output before the call, the bytes read from the
// standard input before it, and " faulted" on the line of the failed call
// (and on the later refused writes of a full disk).
//
// Standard input is read at most one line per call, as a terminal hands it
// over, so that each line typed is a call of its own that can fail.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace desk::faults {

inline constexpr char kTraceVariable[] = "LENDING_DESK_FAULT_TRACE";
inline constexpr char kCallVariable[] = "LENDING_DESK_FAULT_CALL";
inline constexpr char kFaultVariable[] = "LENDING_DESK_FAULT";

// Calls of one family fail in the same ways.
enum class Family {
  Open,           // open, openat
  FileRead,       // read, pread on a file
  FileWrite,      // write, pwrite, copy_file_range on a file
  Sync,           // fsync, fdatasync
  Close,          // close of a descriptor that was written through
  CloseUnwritten, // close of a descriptor that nothing was written through
  Lock,           // flock, fcntl locks
  Stat,           // fstat, stat, statx
  NameCheck,      // lstat, fstatat: does anything stand under a name
  Chmod,          // fchmod
  Truncate,       // ftruncate
  Rename,         // rename, renameat, renameat2
  Remove,         // unlink, unlinkat
  Link,           // link, linkat
  Control,        // fcntl other than locks
  Advice,         // posix_fadvise
  Wait,           // poll
  ConsoleRead,    // read of the standard input
  ConsoleWrite,   // write of the standard output or error
};

enum class Fault {
  Eio,
  Enospc,
  Emfile,
  Enomem,
  Enolck,
  Exdev,
  Einval,
  Eintr,
  Eagain,
  Short,          // half the bytes asked for are moved, the first byte of a console line; a
                  // transfer of one byte is interrupted instead
  ShortThenFull,  // half are written, then every later file write fails with ENOSPC
  Kill,           // the process is killed (SIGKILL) just before the call
};

// What the program must make of a fault.
enum class Outcome {
  Retried,         // it tries again: the run is exactly as without the fault
  Fails,           // the operation fails and says so
  FailsOrRedone,   // as Fails, or the step is done again (the run makes more calls) and then as without the fault
  Either,          // a failure nothing depends on: either of the above, or ignored
};

struct FaultCase {
  Fault fault;
  Outcome outcome;
};

constexpr std::string_view faultName(Fault fault) {
  switch (fault) {
    case Fault::Eio: return "EIO";
    case Fault::Enospc: return "ENOSPC";
    case Fault::Emfile: return "EMFILE";
    case Fault::Enomem: return "ENOMEM";
    case Fault::Enolck: return "ENOLCK";
    case Fault::Exdev: return "EXDEV";
    case Fault::Einval: return "EINVAL";
    case Fault::Eintr: return "EINTR";
    case Fault::Eagain: return "EAGAIN";
    case Fault::Short: return "short";
    case Fault::ShortThenFull: return "short-then-full";
    case Fault::Kill: return "kill";
  }
  return "";
}

inline constexpr Fault kAllFaults[] = {Fault::Eio,   Fault::Enospc, Fault::Emfile, Fault::Enomem, Fault::Enolck,
                                       Fault::Exdev, Fault::Einval, Fault::Eintr,  Fault::Eagain, Fault::Short,
                                       Fault::ShortThenFull, Fault::Kill};

struct FamilyFaults {
  Family family;
  std::string_view name;
  std::span<const FaultCase> faults;
};

namespace detail {
using enum Fault;
using enum Outcome;
inline constexpr FaultCase kOpen[] = {{Emfile, Fails}, {Enomem, Fails}, {Eio, Fails}, {Enospc, Fails}, {Eintr, Retried}};
inline constexpr FaultCase kFileRead[] = {{Eio, Fails}, {Eintr, Retried}, {Short, Retried}};
inline constexpr FaultCase kFileWrite[] = {
    {Eio, Fails}, {Enospc, Fails}, {Eintr, Retried}, {Short, Retried}, {ShortThenFull, Fails}};
// A sync that failed is never tried again and trusted: the data it covered
// may be gone from memory. An interrupted one has failed nothing.
inline constexpr FaultCase kSync[] = {{Eio, Fails}, {Enospc, Fails}, {Eintr, Retried}};
// A delayed write error shows at close; the descriptor is gone all the same.
inline constexpr FaultCase kClose[] = {{Eio, Fails}, {Enospc, Fails}, {Eintr, Fails}};
// Closing a file that nothing was written through loses nothing, so
// reporting it is a matter of taste.
inline constexpr FaultCase kCloseUnwritten[] = {{Eio, Either}, {Eintr, Either}};
// A lock or a look at a file that failed may be tried again, never ignored.
inline constexpr FaultCase kLock[] = {{Enolck, FailsOrRedone}, {Eintr, Retried}};
inline constexpr FaultCase kStat[] = {{Eio, FailsOrRedone}, {Enomem, FailsOrRedone}};
// A name that cannot be looked at is taken as in use, never as free.
inline constexpr FaultCase kNameCheck[] = {{Eio, Either}, {Enomem, Either}};
inline constexpr FaultCase kChmod[] = {{Eio, Fails}};
inline constexpr FaultCase kTruncate[] = {{Eio, Fails}, {Eintr, Retried}};
inline constexpr FaultCase kRename[] = {{Exdev, Fails}, {Eio, Fails}, {Enospc, Fails}};
inline constexpr FaultCase kRemove[] = {{Eio, Fails}};
inline constexpr FaultCase kLink[] = {{Eio, Fails}, {Enospc, Fails}};
inline constexpr FaultCase kAdvice[] = {{Einval, Retried}};
inline constexpr FaultCase kWait[] = {{Eintr, Retried}};
// A console read that fails ends the input there; a console write that fails
// ends the run, since nothing more can be shown. A console left non-blocking
// by another program is waited for.
inline constexpr FaultCase kConsoleRead[] = {{Eio, Fails}, {Eintr, Retried}, {Eagain, Retried}, {Short, Retried}};
inline constexpr FaultCase kConsoleWrite[] = {{Eio, Fails}, {Eintr, Retried}, {Eagain, Retried}, {Short, Retried}};
}  // namespace detail

// In the order of Family.
inline constexpr FamilyFaults kFamilies[] = {
    {Family::Open, "open", detail::kOpen},
    {Family::FileRead, "file-read", detail::kFileRead},
    {Family::FileWrite, "file-write", detail::kFileWrite},
    {Family::Sync, "sync", detail::kSync},
    {Family::Close, "close", detail::kClose},
    {Family::CloseUnwritten, "close-unwritten", detail::kCloseUnwritten},
    {Family::Lock, "lock", detail::kLock},
    {Family::Stat, "stat", detail::kStat},
    {Family::NameCheck, "name-check", detail::kNameCheck},
    {Family::Chmod, "chmod", detail::kChmod},
    {Family::Truncate, "truncate", detail::kTruncate},
    {Family::Rename, "rename", detail::kRename},
    {Family::Remove, "remove", detail::kRemove},
    {Family::Link, "link", detail::kLink},
    {Family::Control, "control", {}},
    {Family::Advice, "advice", detail::kAdvice},
    {Family::Wait, "wait", detail::kWait},
    {Family::ConsoleRead, "console-read", detail::kConsoleRead},
    {Family::ConsoleWrite, "console-write", detail::kConsoleWrite},
};

constexpr const FamilyFaults& familyFaults(Family family) { return kFamilies[static_cast<std::size_t>(family)]; }

static_assert([] {
  for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
    if (static_cast<std::size_t>(kFamilies[i].family) != i) return false;
  }
  return true;
}());

}  // namespace desk::faults
