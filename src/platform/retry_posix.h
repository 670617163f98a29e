// A POSIX call retried for as long as a signal handler interrupts it
// (EINTR). The handlers are installed with SA_RESTART, but some calls fail
// with EINTR all the same (poll, a lock wait, tcdrain, a call after a stop
// and a continue), and some file systems return it (NFS, FUSE).
//
//   int descriptor = retryOnInterrupt([&] { return ::open(name, flags); });
//   if (descriptor < 0) ...  // errno is the call's own failure, never EINTR
//
// For calls that return -1 on failure and set errno. Never for close(): on
// Linux the descriptor is gone even when close fails with EINTR, and a
// second close could close a descriptor that another open has been given
// meanwhile.
#pragma once

#include <cerrno>

namespace desk {

template <typename Call>
auto retryOnInterrupt(Call call) -> decltype(call()) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace desk
