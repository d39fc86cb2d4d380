// The wake-up handle.

#include "shell/wake.hpp"

#include <utility>

namespace wrenharbor::wake {

void Wake::set_window(std::optional<Repaint> window) {
  std::optional<Repaint> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(window_, std::move(window));
  }
  // The previous window's reference is released outside the lock.
}

void Wake::wake_up() const {
  std::lock_guard lock(mutex_);
  if (window_ && *window_) (*window_)();
}

wrenharbor_core::engine::Wake Wake::callback(std::shared_ptr<Wake> handle) {
  return [handle = std::move(handle)] { handle->wake_up(); };
}

}  // namespace wrenharbor::wake
