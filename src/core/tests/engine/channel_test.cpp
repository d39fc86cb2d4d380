// The channels between the window and the engine, and the emitter's wake-up.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "wrenharbor_core/engine.hpp"

namespace {

namespace engine = wrenharbor_core::engine;
using namespace std::chrono_literals;

// Checks the channels that carry commands and events between threads. Values of one sender arrive
// in order, and a wait ends with a value, a wake, its time limit or the loss of the last sender.
// Threads get their own copies of a sender, and the channel stays connected while one is left. To
// close a side, a test moves it into a variable whose block ends at once. The last test pins the
// variant positions of commands and events.
TEST(EngineChannel, KeepsTheOrderOfEachSenderAcrossThreads) {
  auto [sender, receiver] = engine::channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int who = 0; who < 4; ++who) {
    threads.emplace_back([sender = sender, who] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(sender.send({who, i}));
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int> next(4, 0);
  int count = 0;
  while (auto value = receiver.try_recv()) {
    // Values of different senders may interleave, so each sender has its own counter: after {2, 4}
    // the next value from sender 2 must be 5.
    EXPECT_EQ(value->second, next[value->first]++);
    ++count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(EngineChannel, WaitsAtMostItsLimitAndNoticesTheEndOfSenders) {
  auto [sender, receiver] = engine::channel<int>();
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_for(200ms), std::nullopt);
  // Leaves 10 ms of slack below the limit of 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 190ms);

  std::thread late([sender = sender] {
    std::this_thread::sleep_for(100ms);
    sender.send(7);
  });
  EXPECT_EQ(receiver.recv_for(5s), 7);
  // The thread's copy of the sender must be gone before the next block drops the last one.
  late.join();

  EXPECT_FALSE(receiver.disconnected());
  { auto gone = std::move(sender); }
  began = std::chrono::steady_clock::now();
  // With no sender left the wait returns at once instead of using up its 5 s.
  EXPECT_EQ(receiver.recv_for(5s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_TRUE(receiver.disconnected());
}

// A wake ends one wait early without a value; wakes before the wait count once, and a
// value sent with a wake is still received.
TEST(EngineChannel, AWakeEndsOneWaitWithoutAValue) {
  auto [sender, receiver] = engine::channel<int>();
  std::thread waker([sender = sender] {
    std::this_thread::sleep_for(50ms);
    sender.wake();
  });
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_for(5s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  waker.join();

  sender.wake();
  sender.wake();
  // The two wakes merge into one: this wait ends early, and the next one runs to its limit.
  EXPECT_EQ(receiver.recv_for(5s), std::nullopt);
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(receiver.recv_for(100ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 90ms);

  sender.wake();
  EXPECT_TRUE(sender.send(3));
  // The pending wake does not hide the value.
  EXPECT_EQ(receiver.recv_for(5s), 3);
  EXPECT_EQ(receiver.try_recv(), std::nullopt);
}

TEST(EngineChannel, SendingToAClosedChannelDropsTheValue) {
  auto [sender, receiver] = engine::channel<int>();
  EXPECT_TRUE(sender.send(1));
  { auto closed = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
  // A default-made sender has no channel, so its send fails too.
  EXPECT_FALSE(engine::Sender<int>().send(3));
}

TEST(EngineChannel, TheEmitterWakesTheWindowAfterEveryEventEvenWhenItIsGone) {
  auto [sender, receiver] = engine::channel<engine::Event>();
  std::atomic<int> wakes{0};
  std::atomic<bool> event_first{true};
  auto* events = &receiver;
  engine::Emitter emitter(sender, [&] {
    // The event is there by the time the window is woken.
    if (wakes == 0 && !events->try_recv()) event_first = false;
    ++wakes;
  });
  emitter.send(engine::Event{engine::Event::Info{"one", std::nullopt}});
  EXPECT_TRUE(event_first);
  { auto closed = std::move(receiver); }
  // The callback outlives the receiver, but wakes is 1 by now, so its first condition is false and
  // the null pointer is not read.
  events = nullptr;
  emitter.send(engine::Event{engine::Event::Info{"two", std::nullopt}});
  EXPECT_EQ(wakes, 2);
}

TEST(EngineChannel, VariantOrderIsFixed) {
  using engine::Command;
  using engine::Event;
  EXPECT_EQ(Command{Command::ConnectAccount{}}.value.index(), 0u);
  EXPECT_EQ(Command{Command::SyncAll{}}.value.index(), 15u);
  EXPECT_EQ(Command{Command::CancelSignIn{}}.value.index(), 28u);
  EXPECT_EQ(Command{Command::Shutdown{}}.value.index(), 29u);
  EXPECT_EQ(Command{Command::LoginFlowDone{std::unexpected(std::string("x"))}}.value.index(), 32u);
  // Positions count from 0, so the last of 33 is 32. A kind added or moved must be matched here.
  EXPECT_EQ(std::variant_size_v<decltype(Command::value)>, 33u);
  EXPECT_EQ(Event{Event::RcloneVersion{}}.value.index(), 0u);
  EXPECT_EQ(Event{Event::Info{}}.value.index(), 10u);
  EXPECT_EQ(Event{Event::Downloads{}}.value.index(), 14u);
  EXPECT_EQ(std::variant_size_v<decltype(Event::value)>, 15u);
}

}  // namespace
