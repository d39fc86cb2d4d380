// The GLib main context served by a sleeping loop: a ready source wakes it and runs.

#include <gtest/gtest.h>
#include <glib-unix.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/glib_pump.hpp"

namespace {

using namespace std::chrono_literals;

// A loop's sleep: until the pump's wake-up or the limit.
struct Sleeper {
  std::mutex mutex;
  std::condition_variable woken;
  bool awake = false;
  std::function<void()> wake() {
    return [this] {
      std::lock_guard lock(mutex);
      awake = true;
      woken.notify_all();
    };
  }
  bool sleep(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    bool was = woken.wait_for(lock, limit, [&] { return awake; });
    awake = false;
    return was;
  }
};

TEST(GlibPump, ADescriptorThatBecomesReadyWhileTheLoopSleepsWakesItAndItsSourceRuns) {
  Sleeper sleeper;
  wrenharbor::GlibPump pump(sleeper.wake());
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int dispatched = 0;
  struct Data {
    int* count;
  } data{&dispatched};
  guint source = g_unix_fd_add(
      pipe_fds[0], G_IO_IN,
      [](gint fd, GIOCondition, gpointer user) -> gboolean {
        char byte;
        (void)!::read(fd, &byte, 1);
        ++*static_cast<Data*>(user)->count;
        return G_SOURCE_CONTINUE;
      },
      &data);

  // Adding a source wakes the context once; after that round nothing is ready, so the
  // sleep runs to its end and nothing is dispatched.
  pump.before_sleep();
  sleeper.sleep(100ms);
  pump.after_sleep();
  EXPECT_FALSE(pump.before_sleep());
  EXPECT_FALSE(sleeper.sleep(100ms));
  pump.after_sleep();
  EXPECT_EQ(dispatched, 0);

  // Written from another thread during the sleep: woken early, the source runs.
  for (int round = 0; round < 3; ++round) {
    pump.before_sleep();
    std::thread writer([&] {
      std::this_thread::sleep_for(50ms);
      (void)!::write(pipe_fds[1], "x", 1);
    });
    auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(sleeper.sleep(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    writer.join();
    pump.after_sleep();
    EXPECT_EQ(dispatched, round + 1);
  }
  g_source_remove(source);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(GlibPump, AGlibTimerShortensTheSleep) {
  Sleeper sleeper;
  wrenharbor::GlibPump pump(sleeper.wake());
  bool fired = false;
  guint source = g_timeout_add(
      40,
      [](gpointer user) -> gboolean {
        *static_cast<bool*>(user) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  // The loop sleeps no longer than GLib's timer allows, and the timer runs on time.
  auto began = std::chrono::steady_clock::now();
  while (!fired && std::chrono::steady_clock::now() - began < 2s) {
    auto limit = pump.before_sleep();
    ASSERT_TRUE(limit);
    EXPECT_LE(*limit, 40);
    sleeper.sleep(std::chrono::milliseconds(*limit));
    pump.after_sleep();
  }
  EXPECT_TRUE(fired);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 500ms);
  if (!fired) g_source_remove(source);
}

}  // namespace
