// What a desk shows while the server keeps it waiting, one line at a time.
//
// Every ODBC call that may wait for the server's answer runs through
// run(): once it has gone kSilenceSaidAfterMilliseconds without an answer,
// the silence notice is begun; it is ended once an answer comes, or at the
// end of the operation when the call failed (a lost connection followed by
// a new one is one wait, said once). A wait on another session's lock is
// said with the screen's own notice instead (sayLockWait), and while it
// stands the silence is not said as well: the screen shows one line, never
// two. Whatever still shows when an operation ends is ended then
// (operationEnded). Without a silence notice (lending-register, the
// import) a call runs as it is, and nothing is said.
//
// A call blocks in the driver, with no way to look at the clock from
// inside it: the PostgreSQL driver gives no asynchronous execution (it
// refuses, or ignores, SQL_ATTR_ASYNC_ENABLE). So the call runs on a thread
// kept for the calls while the screen's thread waits for it, with a bound,
// and shows and erases the notice itself: the screen is written from one
// thread only, and the calls' thread touches nothing but the call and the
// flag that says it returned. The handles are used by one thread at a
// time, which ODBC allows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/wait_notice.h"

namespace desk {

class ServerWait {
 public:
  static constexpr unsigned kSilenceSaidAfterMilliseconds = 2000;

  ServerWait() = default;
  explicit ServerWait(WaitNotice silence);
  ServerWait(const ServerWait&) = delete;
  ServerWait& operator=(const ServerWait&) = delete;
  ~ServerWait();

  // Runs `call`, which returns whether the server answered with success,
  // for the statement `text` (empty for a call that runs none).
  bool run(std::string_view text, const std::function<bool()>& call);

  // Says `notice` (begun now) for the wait on another session's lock that
  // the statement that failed last met; it is ended once that statement
  // answers with success, or at the end of the operation. The notice must
  // outlive the operation.
  void sayLockWait(const WaitNotice& notice);

  void operationEnded() { endShown(); }

 private:
  struct Caller;

  // `call` on the caller's thread, the silence said once it is long.
  bool runWatched(const std::function<bool()>& call);
  void endShown();

  WaitNotice silence_;
  std::unique_ptr<Caller> caller_;
  const WaitNotice* shown_ = nullptr;  // the notice whose begun() ran, until its ended()
  std::string awaited_;                // the statement whose answer ends a lock wait's notice
  std::string lastFailed_;
};

}  // namespace desk
