/*
 * Locks one byte of the lock file through fcntl, either held by an open descriptor until release
 * or tried and dropped at once.
 */
#include "desk_lock.h"

#include <fcntl.h>
#include <unistd.h>

namespace desk::testing {
namespace {

bool lockByte(int descriptor) {
  struct flock range{};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  // F_SETLK fails at once instead of waiting when another process holds the byte.
  return ::fcntl(descriptor, F_SETLK, &range) == 0;
}

}  // namespace

HeldDeskLock::HeldDeskLock(const TestFolder& folder) {
  const int descriptor = ::open(folder.pathOf(kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return;
  if (!lockByte(descriptor)) {
    ::close(descriptor);
    return;
  }
  descriptor_ = descriptor;
}

HeldDeskLock::~HeldDeskLock() { (void)release(); }

bool HeldDeskLock::release() {
  if (descriptor_ < 0) return true;
  const int descriptor = descriptor_;
  // Cleared first, so a second release, or the destructor after one, closes nothing.
  descriptor_ = -1;
  return ::close(descriptor) == 0;
}

bool deskLockIsFree(const TestFolder& folder) {
  const int descriptor = ::open(folder.pathOf(kLockFile).c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool free = lockByte(descriptor);
  ::close(descriptor);
  return free;
}

}  // namespace desk::testing
