// The failures the engine mends by itself: a run stopped at shut-down, stale bisync locks,
// a daemon that dies during a sync, and one that dies too often.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

constexpr const char* released_text =
    "info: An earlier sync stopped before its end and left a lock. Wrenharbor releases it and syncs again.";

// Files big enough that a run with the bandwidth limited to 1 MiB/s takes a few seconds.
void write_big_files(const fs::path& folder, int count) {
  const std::string block(2 * 1024 * 1024, 'x');
  for (int i = 0; i < count; ++i) write_file(folder / ("big" + std::to_string(i) + ".bin"), block);
}

void slow_down(Bisync& fx) {
  auto limited = fx.engine().rclone.client().call("core/bwlimit", {{"rate", "1M"}});
  ASSERT_TRUE(limited) << limited.error().render();
}

// After a first sync, three big new files here and a slow daemon: the next run takes a
// while to send them.
void synced_then_slow(Bisync& fx) {
  write_file(fx.local() / "keep.txt", "k");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  write_big_files(fx.local(), 3);
  slow_down(fx);
}

void write_lock(Bisync& fx, const std::string& pid_json) {
  fs::create_directories(fx.work_dir());
  write_file(fx.work_dir() / (fx.session() + ".lck"),
             "{\"Session\":\"x\",\"PID\":" + pid_json +
                 ",\"TimeRenewed\":\"2999-01-01T00:00:00Z\",\"TimeExpires\":\"2999-01-01T00:00:00Z\"}");
}

TEST(BisyncRecovery, ARunStoppedAtShutDownRecoversAtTheNextStart) {
  Bisync fx;
  ASSERT_NO_FATAL_FAILURE(synced_then_slow(fx));
  fx.runtime().requested = true;
  fx.until_transferring();
  ASSERT_TRUE(fx.engine().running);
  // What the engine does after its loop: stop the job, then the daemon goes with the engine.
  auto stopped = fx.engine().rclone.client().call("job/stop", {{"jobid", fx.engine().running->job_id}});
  ASSERT_TRUE(stopped) << stopped.error().render();
  fx.restart_engine();

  auto run = fx.until_sync_ends();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::file_size(fx.cloud() / ("big" + std::to_string(i) + ".bin")), 2u << 20);
  auto next = fx.sync();
  EXPECT_TRUE(ended(next)->success) << ended(next)->text;
}

TEST(BisyncRecovery, StaleLocksAreReleasedOnceAndLiveOnesKept) {
  struct Case {
    std::string name;
    std::function<std::string()> pid;
    bool released;
  };
  const std::vector<Case> cases = {
      {"dead process", [] { return "\"" + std::to_string(dead_pid()) + "\""; }, true},
      {"not a process id", [] { return std::string("\"abc\""); }, true},
      {"running process", [] { return "\"" + std::to_string(::getpid()) + "\""; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    write_file(fx.local() / "a.txt", "a");
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    write_file(fx.local() / "b.txt", "b");
    write_lock(fx, c.pid());

    auto run = fx.sync();
    const auto texts = messages(run);
    if (c.released) {
      EXPECT_THAT(texts, Contains(released_text));
      ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(texts);
      EXPECT_EQ(read_file(fx.cloud() / "b.txt"), "b");
      EXPECT_FALSE(fx.runtime().lock_released);  // cleared by the successful run
    } else {
      EXPECT_THAT(texts, ::testing::Not(Contains(released_text)));
      EXPECT_FALSE(ended(run)->success);
      EXPECT_THAT(ended(run)->text, HasSubstr("prior lock file found"));
      EXPECT_TRUE(fs::exists(fx.work_dir() / (fx.session() + ".lck")));
      EXPECT_FALSE(fs::exists(fx.cloud() / "b.txt"));
    }
  }
}

TEST(BisyncRecovery, OnlyTheSessionsOwnLockCountsAsTheNamedLock) {
  const fs::path own = "/home/me/.local/share/wrenharbor/rclone/bisync/home_me_Drive..a1_.lck";
  struct Case {
    std::string text;
    std::optional<fs::path> lock;
  };
  const std::vector<Case> cases = {
      {"bisync aborted\nprior lock file found: " + own.string() + "\n", own},
      {"prior lock file found:  " + own.string() + " \r\nmore", own},
      // A file name the account holds, quoted in the log, that looks like the marker.
      {"prior lock file found: /tmp/other/bisync/victim.lck", std::nullopt},
      {"prior lock file found: /home/me/.local/share/wrenharbor/rclone/bisync/other_session.lck", std::nullopt},
      {"prior lock file found: /home/me/.local/share/wrenharbor/rclone/bisync/../bisync/x/../../bisync/"
       "home_me_Drive..a1_.lck/../victim.lck",
       std::nullopt},
      {"prior lock file found: rclone/bisync/home_me_Drive..a1_.lck", std::nullopt},
      {"no lock here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::prior_lock(c.text, own), c.lock) << c.text;
}

TEST(BisyncRecovery, ASecondStaleLockInARowIsNotReleased) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  fx.runtime().lock_released = true;  // an earlier release that no successful run followed
  write_lock(fx, "\"" + std::to_string(dead_pid()) + "\"");
  auto run = fx.sync();
  EXPECT_FALSE(ended(run)->success);
  EXPECT_THAT(messages(run), ::testing::Not(Contains(released_text)));
  EXPECT_TRUE(fs::exists(fx.work_dir() / (fx.session() + ".lck")));
}

TEST(BisyncRecovery, ALockOfTheEnginesOwnDaemonIsKeptWhileItsJobRuns) {
  Bisync fx;
  ASSERT_NO_FATAL_FAILURE(synced_then_slow(fx));

  // A bisync of the same pair that the engine does not know about, in its own daemon.
  const auto& account = fx.account();
  auto params = engine::bisync_parameters(account, settings::Settings::filters_file(account.id), fx.work_dir(), false,
                                          false, {});
  auto other = fx.engine().rclone.client().call("sync/bisync", params);
  ASSERT_TRUE(other) << other.error().render();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(fx.work_dir() / (fx.session() + ".lck")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(fx.work_dir() / (fx.session() + ".lck")));
  const auto lock = listings::read_lock(fx.work_dir() / (fx.session() + ".lck"));
  ASSERT_TRUE(lock && lock->pid);
  EXPECT_EQ(*lock->pid, fx.engine().rclone.pid());

  auto run = fx.sync();
  EXPECT_FALSE(ended(run)->success);
  EXPECT_THAT(ended(run)->text, HasSubstr("prior lock file found"));
  EXPECT_THAT(messages(run), ::testing::Not(Contains(released_text)));
  (void)fx.engine().rclone.client().call("job/stop", {{"jobid", (*other)["jobid"]}});
}

TEST(BisyncRecovery, ADaemonKilledDuringASyncIsRestartedAndTheSyncRecovers) {
  Bisync fx;
  ASSERT_NO_FATAL_FAILURE(synced_then_slow(fx));
  fx.runtime().requested = true;
  fx.until_transferring();
  const pid_t first = fx.engine().rclone.pid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Wait until the daemon has died (without reaping it), so the first tick sees the stop
  // before its poll loses the job and the restart has to wait for the next tick.
  siginfo_t died{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &died, WEXITED | WNOWAIT), 0);

  // The poll loses the job, the watch reports the stop and restarts the daemon, and the
  // next runs get past the lock the dead daemon left.
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  bool recovered = false;
  while (!recovered && std::chrono::steady_clock::now() < deadline) {
    fx.engine().tick();
    for (auto& event : fx.drain()) {
      if (const auto* end = event.get<Event::SyncEnded>(); end && end->success) recovered = true;
      seen.push_back(std::move(event));
    }
    std::this_thread::sleep_for(50ms);
  }
  const auto texts = messages(seen);
  ASSERT_TRUE(recovered) << joined(texts);
  EXPECT_NE(fx.engine().rclone.pid(), first);
  // The restart waits for the lost run to end; until then the dead daemon is not reported again.
  EXPECT_EQ(std::ranges::count_if(texts, [](const std::string& text) { return text.starts_with("error: rclone stopped ("); }),
            1)
      << joined(texts);
  EXPECT_THAT(texts, Contains(HasSubstr("error: rclone stopped (signal: 9")));
  EXPECT_THAT(texts, Contains(released_text));
  EXPECT_TRUE(all<Event::Fatal>(seen).empty());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::file_size(fx.cloud() / ("big" + std::to_string(i) + ".bin")), 2u << 20);
}

// Ticks until the engine has seen its killed daemon stop; the events seen until then.
std::vector<Event> until_stop_seen(Bisync& fx) {
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    fx.engine().tick();
    for (auto& event : fx.drain()) seen.push_back(std::move(event));
    if (!all<Event::Error>(seen).empty() || !all<Event::Fatal>(seen).empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  return seen;
}

TEST(BisyncRecovery, OnlyStopsOfTheLastTenMinutesCountTowardsTheFatalStop) {
  struct Case {
    std::string name;
    std::vector<std::chrono::seconds> earlier;  // ages of the stops seen before, oldest first
    bool fatal;
    std::size_t kept;  // stops remembered afterwards, this one included
  };
  const std::vector<Case> cases = {
      {"three stops 600 s old or older", {900s, 700s, 600s}, false, 1},
      {"two of three stops in the window", {650s, 300s, 10s}, false, 3},
      {"three stops within the window", {599s, 300s, 10s}, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    fx.account().awaiting_selection = true;  // no sync gets in the way
    const auto now = engine::Clock::now();
    for (const auto age : c.earlier) fx.engine().rclone_stops.push_back(now - age);
    const pid_t pid = fx.engine().rclone.pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);

    const auto seen = until_stop_seen(fx);
    EXPECT_EQ(all<Event::Fatal>(seen).size(), c.fatal ? 1u : 0u);
    std::size_t restarts = 0;
    for (const auto& text : messages(seen))
      if (text.starts_with("error: rclone stopped (")) ++restarts;
    EXPECT_EQ(restarts, c.fatal ? 0u : 1u);
    ASSERT_EQ(fx.engine().rclone_stops.size(), c.kept);
    EXPECT_GE(fx.engine().rclone_stops.back(), now);  // this stop, appended last
    if (!c.fatal) {
      EXPECT_NE(fx.engine().rclone.pid(), pid);  // started again
      EXPECT_FALSE(fx.engine().restart_pending);
    }
  }
}

TEST(BisyncRecovery, TheFourthDaemonStopWithinTenMinutesIsFatal) {
  Bisync fx;
  fx.account().awaiting_selection = true;  // no sync gets in the way
  std::vector<Event> seen;
  for (int stop = 1; stop <= 5; ++stop) {
    const pid_t pid = fx.engine().rclone.pid();
    ::kill(pid, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Tick until the stop is seen and, for the first three, the daemon runs again.
    while (std::chrono::steady_clock::now() < deadline) {
      fx.engine().tick();
      for (auto& event : fx.drain()) seen.push_back(std::move(event));
      if (!all<Event::Fatal>(seen).empty()) break;
      if (fx.engine().rclone.pid() != pid && !fx.engine().restart_pending) break;
      std::this_thread::sleep_for(50ms);
    }
    if (!all<Event::Fatal>(seen).empty()) break;
  }
  const auto fatal = all<Event::Fatal>(seen);
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_THAT(fatal[0]->text, HasSubstr("rclone stopped 4 times in 10 minutes"));
  std::size_t restarts = 0;
  for (const auto& text : messages(seen))
    if (text.starts_with("error: rclone stopped (")) ++restarts;
  EXPECT_EQ(restarts, 3u);
  // The watch has ended: a later tick reports nothing more.
  for (int i = 0; i < 3; ++i) fx.engine().tick();
  EXPECT_TRUE(all<Event::Fatal>(fx.drain()).empty());
}

}  // namespace
}  // namespace bisync_tests
