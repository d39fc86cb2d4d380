#pragma once
// The GLib main context (D-Bus, GTK dialogs) served by the window's loop: each frame runs
// its ready sources without blocking, and while the window sleeps a helper thread watches
// the context's file descriptors and calls the wake-up callback when one becomes ready, so
// a D-Bus message or a dialog answer draws a frame at once.

#include <glib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace wrenharbor {

class GlibPump {
 public:
  // `wake` is called from the helper thread; it must be thread-safe and never block.
  explicit GlibPump(std::function<void()> wake);
  ~GlibPump();
  GlibPump(const GlibPump&) = delete;
  GlibPump& operator=(const GlibPump&) = delete;

  // Before the window sleeps: collects the context's descriptors and lets the helper watch
  // them. The result is how long GLib's own timers allow the sleep to last (none: no limit).
  std::optional<int> before_sleep();
  // After the window woke: stops the watch and runs every source that is ready.
  void after_sleep();

 private:
  void watch();

  std::function<void()> wake_;
  GMainContext* context_;
  int stop_fd_ = -1;  // an eventfd that ends a watch
  std::vector<GPollFD> fds_;
  gint priority_ = 0;
  bool acquired_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool watching_ = false;  // the helper should poll `fds_`
  bool polling_ = false;   // the helper is inside poll
  bool quit_ = false;
  std::thread helper_;
};

}  // namespace wrenharbor
