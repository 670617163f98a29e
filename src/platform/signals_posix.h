// What a POSIX seam that shares state with the hooks of process.h needs:
// a way to change that state without a handler seeing it half changed.
//
//   { SignalsHeld held; shared = ...; }  // no hook runs in between
#pragma once

#include <csignal>

namespace desk {

// Keeps every signal that process_posix.cpp handles waiting while it lives;
// one that arrives meanwhile is delivered once it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace desk
