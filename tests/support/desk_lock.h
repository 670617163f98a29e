// The desk's lock taken from outside, as another program or a file server
// holds it for a client: a classic fcntl write lock on the lock byte (offset
// 0, one byte) of the lock file, which the program's open-file-description
// lock refuses and waits for.
//
//   HeldDeskLock held(folder);        // the lock file is made where missing
//   ASSERT_TRUE(held.ok());
//   ... run a program that must wait, or leave work alone ...
//   ASSERT_TRUE(held.release());      // the program may take it now
#pragma once

#include "program_runner.h"

namespace desk::testing {

class HeldDeskLock {
 public:
  explicit HeldDeskLock(const TestFolder& folder);
  ~HeldDeskLock();
  HeldDeskLock(const HeldDeskLock&) = delete;
  HeldDeskLock& operator=(const HeldDeskLock&) = delete;

  bool ok() const { return descriptor_ >= 0; }
  // Closes the lock file, and with it the lock; true when the close worked.
  bool release();

 private:
  int descriptor_ = -1;
};

// True when nobody holds the lock byte: the test takes it and lets it go
// again. False also when there is no lock file to lock.
bool deskLockIsFree(const TestFolder& folder);

}  // namespace desk::testing
