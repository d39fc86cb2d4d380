#pragma once
// The dialog library's wake-up handle: a callback any thread may call to ask the window for
// a new frame, so that an answer that arrives while the window sleeps is picked up at once.

#include <functional>
#include <memory>
#include <utility>

namespace vetra_host::services {

class Wake {
 public:
  // A wake-up that calls `callback` (shared by every copy; it must be safe to call from any
  // thread).
  explicit Wake(std::function<void()> callback)
      : callback_(std::make_shared<const std::function<void()>>(std::move(callback))) {}

  // A wake-up that does nothing, for a queue made before there is a window.
  static Wake none() { return Wake([] {}); }

  void wake() const {
    if (*callback_) (*callback_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> callback_;
};

}  // namespace vetra_host::services
