#include "database/server_wait.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process.h"

namespace desk {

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
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  bool answered = false;
  std::thread worker;
  try {
    worker = std::thread([&] {
      bool result = false;
      {
        // A write to a server that went away fails on this thread.
        BrokenPipesQuiet quiet;
        result = call();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      answered = result;
      done = true;
      returned.notify_one();
    });
  } catch (const std::system_error&) {
    // No thread to be had: the call is made all the same, in silence.
    return call();
  }
  std::unique_lock<std::mutex> lock(mutex);
  if (!returned.wait_for(lock, std::chrono::milliseconds(kSilenceSaidAfterMilliseconds), [&] { return done; })) {
    lock.unlock();
    shown_ = &silence_;
    silence_.begun();
    lock.lock();
    returned.wait(lock, [&] { return done; });
  }
  lock.unlock();
  worker.join();
  return answered;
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
