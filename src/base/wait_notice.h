// What a wait on another desk shows, for the screen that waits: the file
// seam's lock takes one, and so does every change of the register, whatever
// the store. Either call may be left empty.
#pragma once

#include <functional>

namespace desk {

struct WaitNotice {
  std::function<void()> begun;  // the wait has lasted a second
  std::function<void()> ended;  // the wait is over, after begun()
};

}  // namespace desk
