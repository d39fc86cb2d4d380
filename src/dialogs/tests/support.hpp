#pragma once
// A wake-up that tests can count and wait for, from whichever thread calls it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vetra_host/services.hpp"

namespace vetra_dialogs_tests {

class WakeCounter {
 public:
  vetra_host::services::Wake wake() {
    auto state = state_;
    return vetra_host::services::Wake([state] {
      std::lock_guard guard(state->lock);
      state->threads.push_back(std::this_thread::get_id());
      state->changed.notify_all();
    });
  }

  int count() const {
    std::lock_guard guard(state_->lock);
    return static_cast<int>(state_->threads.size());
  }

  // The threads that called the wake, in order.
  std::vector<std::thread::id> threads() const {
    std::lock_guard guard(state_->lock);
    return state_->threads;
  }

  // Waits until the wake has been called `n` times in all; false after `limit`.
  bool wait_for(int n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, limit, [&] { return static_cast<int>(state_->threads.size()) >= n; });
  }

 private:
  struct State {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vetra_dialogs_tests
