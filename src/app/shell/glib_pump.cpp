// Serving the GLib main context from the window's loop.

#include "shell/glib_pump.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace wrenharbor {

GlibPump::GlibPump(std::function<void()> wake)
    : wake_(std::move(wake)), context_(g_main_context_default()), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, when the members watch() reads are already built.
  helper_ = std::thread([this] { watch(); });
}

GlibPump::~GlibPump() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  const std::uint64_t one = 1;
  // The flag alone can't end a poll in progress, and the notification only reaches a helper
  // waiting on the condition. The descriptor stays open until the join, since the helper may still
  // be polling it.
  if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
  changed_.notify_all();
  helper_.join();
  if (acquired_) g_main_context_release(context_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::optional<int> GlibPump::before_sleep() {
  // Ownership is taken once and kept until the destructor. While another thread holds the context,
  // after_sleep() does nothing and the next call here tries again.
  if (!acquired_) acquired_ = g_main_context_acquire(context_);
  if (!acquired_) return std::nullopt;
  const bool ready = g_main_context_prepare(context_, &priority_);
  gint timeout = -1;
  fds_.resize(8);
  while (true) {
    // The query returns how many descriptors it needs, even beyond the room given: with 11 for 8
    // slots, the array grows to 11 and the query runs again.
    const gint needed = g_main_context_query(context_, priority_, &timeout, fds_.data(), static_cast<gint>(fds_.size()));
    if (needed <= static_cast<gint>(fds_.size())) {
      fds_.resize(static_cast<std::size_t>(needed));
      break;
    }
    fds_.resize(static_cast<std::size_t>(needed));
  }
  if (ready) timeout = 0;
  {
    std::lock_guard lock(mutex_);
    // Hands `fds_` to the helper, which reads it only after seeing this flag under the mutex.
    watching_ = true;
  }
  changed_.notify_all();
  if (timeout < 0) return std::nullopt;
  return timeout;
}

void GlibPump::after_sleep() {
  if (!acquired_) return;
  {
    // Ends the helper's poll and waits until it has let go of the descriptors.
    std::unique_lock lock(mutex_);
    // A helper that hasn't started its poll yet sees this and keeps waiting; one already inside is
    // ended by the write below.
    watching_ = false;
    const std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    // Waiting releases the mutex, which the helper needs to clear `polling_`.
    changed_.wait(lock, [&] { return !polling_; });
    // Reading resets the eventfd's counter; left set, it would end the next watch at once.
    std::uint64_t drained = 0;
    (void)!::read(stop_fd_, &drained, sizeof drained);
  }
  // What is ready now, without waiting.
  std::vector<pollfd> polled;
  polled.reserve(fds_.size());
  for (const auto& fd : fds_) polled.push_back(pollfd{fd.fd, static_cast<short>(fd.events), 0});
  if (!polled.empty()) ::poll(polled.data(), polled.size(), 0);
  for (std::size_t i = 0; i < fds_.size(); ++i) fds_[i].revents = static_cast<gushort>(polled[i].revents);
  if (g_main_context_check(context_, priority_, fds_.data(), static_cast<gint>(fds_.size())))
    g_main_context_dispatch(context_);
}

void GlibPump::watch() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return quit_ || watching_; });
    if (quit_) return;
    std::vector<pollfd> polled;
    // Polls a copy, so the results stay here and after_sleep() polls again for its own.
    for (const auto& fd : fds_) polled.push_back(pollfd{fd.fd, static_cast<short>(fd.events), 0});
    polled.push_back(pollfd{stop_fd_, POLLIN, 0});
    polling_ = true;
    lock.unlock();
    int ready = 0;
    do {
      ready = ::poll(polled.data(), polled.size(), -1);
    } while (ready < 0 && errno == EINTR);
    // The stop descriptor was added last. When it fired, the window is already awake or closing,
    // so no wake-up is sent.
    const bool stopped = polled.back().revents != 0;
    if (ready > 0 && !stopped) wake_();
    lock.lock();
    polling_ = false;
    // One wake-up per sleep: the next watch starts when the window sleeps again.
    watching_ = false;
    changed_.notify_all();
  }
}

}  // namespace wrenharbor
