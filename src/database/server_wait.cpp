#include "database/server_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace desk {

// The thread that makes the calls, one at a time, made once and kept: a
// View makes a call for every block of rows, and a thread made for each
// would cost more than the calls themselves.
struct ServerWait::Caller {
  std::mutex mutex;
  std::condition_variable changed;
  const std::function<bool()>* call = nullptr;  // the call to make, until it is made
  bool done = false;
  bool answered = false;
  bool stopping = false;
  std::thread thread;

  void serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return call != nullptr || stopping; });
      if (stopping) return;
      const std::function<bool()>& made = *call;
      lock.unlock();
      bool result = false;
      {
        // A write to a server that went away fails on this thread.
        BrokenPipesQuiet quiet;
        result = made();
      }
      lock.lock();
      call = nullptr;
      answered = result;
      done = true;
      changed.notify_all();
    }
  }
};

ServerWait::ServerWait(WaitNotice silence) : silence_(std::move(silence)) {}

ServerWait::~ServerWait() {
  if (!caller_ || !caller_->thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(caller_->mutex);
    caller_->stopping = true;
  }
  caller_->changed.notify_all();
  caller_->thread.join();
}

bool ServerWait::run(std::string_view text, const std::function<bool()>& call) {
  const bool answered = silence_.begun && shown_ == nullptr ? runWatched(call) : call();
  if (!answered) {
    lastFailed_.assign(text);
    return false;
  }
  if (shown_ == &silence_ || (shown_ != nullptr && !awaited_.empty() && text == awaited_)) endShown();
  return true;
}

bool ServerWait::runWatched(const std::function<bool()>& call) {
  if (!caller_) {
    auto caller = std::make_unique<Caller>();
    try {
      caller->thread = std::thread([made = caller.get()] { made->serve(); });
    } catch (const std::system_error&) {
      // No thread to be had: the call is made all the same, in silence.
      return call();
    }
    caller_ = std::move(caller);
  }
  Caller& caller = *caller_;
  std::unique_lock<std::mutex> lock(caller.mutex);
  caller.done = false;
  caller.call = &call;
  caller.changed.notify_all();
  if (!caller.changed.wait_for(lock, std::chrono::milliseconds(kSilenceSaidAfterMilliseconds),
                               [&caller] { return caller.done; })) {
    lock.unlock();
    shown_ = &silence_;
    silence_.begun();
    lock.lock();
    caller.changed.wait(lock, [&caller] { return caller.done; });
  }
  return caller.answered;
}

void ServerWait::sayLockWait(const WaitNotice& notice) {
  endShown();
  awaited_ = lastFailed_;
  if (!notice.begun) return;
  shown_ = &notice;
  notice.begun();
}

void ServerWait::endShown() {
  const WaitNotice* shown = shown_;
  shown_ = nullptr;
  awaited_.clear();
  if (shown != nullptr && shown->ended) shown->ended();
}

}  // namespace desk
