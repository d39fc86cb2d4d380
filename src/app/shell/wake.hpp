#pragma once
// The one shared wake-up handle: any thread calls its callback (an engine event, a
// menu-bar action, a dialog answer), and the callback asks the window, when one exists,
// to draw a new frame soon so the per-frame controller picks the result up.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "wrenharbor_core/channel.hpp"

namespace wrenharbor::wake {

// The window's repaint request; safe to call from any thread and never blocking.
using Repaint = std::function<void()>;

class Wake {
 public:
  // Replaces the window (none before the window exists and after the loop ended).
  void set_window(std::optional<Repaint> window);
  // The callback's body: asks the window, if any, for a repaint.
  void wake_up() const;

  // The wake-up callback: a thread-safe function holding one reference to the handle.
  static wrenharbor_core::engine::Wake callback(std::shared_ptr<Wake> handle);

 private:
  // Held only for the replacement or for one repaint request.
  mutable std::mutex mutex_;
  std::optional<Repaint> window_;
};

}  // namespace wrenharbor::wake
