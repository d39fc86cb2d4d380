// Waiting on the display and ending in order when it goes away.

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_X11
#include "shell/display.hpp"

#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace wrenharbor::display {

namespace {

std::function<void()>& lost_display_quit() {
  static std::function<void()> quit;
  return quit;
}

// Xlib's handler of a broken connection, which must not return: were it to return, Xlib
// would end the program with status 1 anyway, and the thread would keep the display's lock
// for good. Leaving the loop from here (longjmp) would skip Xlib's and the toolkit's own
// unwinding. So the program ends here: the quit runs to its end (the engine stops the
// running job, saves its state and stops rclone, all on its own thread, none of it on the
// display), and the process exits without the static destructors, which would reach for
// the dead display, while other threads still run.
int end_in_order(Display*) {
  static std::atomic<bool> ending{false};
  static std::atomic<pthread_t> ender{};
  if (ending.exchange(true)) {
    // Noticed again while the quit runs: on its own thread nothing more can be done in
    // order; another thread waits for the first to end the program.
    if (pthread_equal(ender.load(), pthread_self())) ::_exit(0);
    while (true) ::pause();
  }
  ender.store(pthread_self());
  std::fputs("Wrenharbor: the connection to the display is lost; Wrenharbor quits.\n", stderr);
  if (auto& quit = lost_display_quit()) quit();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

void wait_for_input(int wake_fd, std::chrono::milliseconds limit) {
  ::Display* display = glfwGetX11Display();
  // Sends what is buffered and reads what has arrived; queued input needs no wait.
  if (display && XPending(display) > 0) return;
  pollfd watched[2] = {{display ? ConnectionNumber(display) : -1, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(limit.count(), INT32_MAX));
  while (::poll(watched, 2, timeout) < 0 && errno == EINTR) {
  }
  std::uint64_t wakes = 0;
  if (watched[1].revents & POLLIN) (void)!::read(wake_fd, &wakes, sizeof wakes);
}

void on_lost_display(std::function<void()> quit) {
  lost_display_quit() = std::move(quit);
  XSetIOErrorHandler(lost_display_quit() ? end_in_order : nullptr);
}

}  // namespace wrenharbor::display
