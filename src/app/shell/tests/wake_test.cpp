// The wake-up handle from other threads, before, with and after a window.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/wake.hpp"

namespace {

TEST(Wake, RepaintsOnlyWhileAWindowExistsFromAnyThread) {
  auto handle = std::make_shared<wrenharbor::wake::Wake>();
  auto callback = wrenharbor::wake::Wake::callback(handle);
  std::atomic<int> repaints = 0;
  auto from_thread = [&] { std::thread([&] { callback(); }).join(); };

  from_thread();  // before the window: nothing to repaint, nothing fails
  handle->set_window(wrenharbor::wake::Repaint([&] { ++repaints; }));
  from_thread();
  callback();
  EXPECT_EQ(repaints, 2);
  handle->set_window(std::nullopt);
  from_thread();
  EXPECT_EQ(repaints, 2);
}

TEST(Wake, TheCallbackKeepsTheHandleAlive) {
  std::atomic<int> repaints = 0;
  wrenharbor_core::engine::Wake callback;
  {
    auto handle = std::make_shared<wrenharbor::wake::Wake>();
    handle->set_window(wrenharbor::wake::Repaint([&] { ++repaints; }));
    callback = wrenharbor::wake::Wake::callback(handle);
  }
  callback();
  EXPECT_EQ(repaints, 1);
}

}  // namespace
