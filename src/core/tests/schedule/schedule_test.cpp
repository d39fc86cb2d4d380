// Which account the tick starts: the priority account, then a requested sync, then a due
// account, one at a time, skipping accounts that cannot sync now.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "../bisync/bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using Clock = engine::Clock;

// The account whose sync the tick started (running now, or already ended by a failed start).
std::optional<std::string> started_by_tick(Bisync& fx) {
  // The tick has to run before either place is looked at, since both the running job and the
  // drained events describe its outcome.
  fx.engine().tick();
  if (fx.engine().running) return fx.engine().running->account;
  // A start that fails at once leaves nothing in running, so the account is taken from the
  // SyncEnded event instead. Draining empties the queue, so a caller cannot look for the same
  // events afterwards.
  for (const auto& event : fx.drain())
    if (const auto* end = event.get<Event::SyncEnded>()) return end->account;
  return std::nullopt;
}

// Stamps all three accounts with the present time, so that none is due by its interval and a case
// can then make one account eligible on its own. It needs a fixture of at least three accounts.
void synced_recently(Bisync& fx) {
  for (std::size_t i = 0; i < 3; ++i) fx.runtime(i).last_sync = Clock::now();
}

// Builds the sign-in of an account that already exists. The again flag is what holds the account
// back in the schedule; with the flag off, the same run holds nothing.
engine::SignInRun sign_in_again(const std::string& remote) {
  engine::SignInRun run;
  run.remote = remote;
  run.again = true;
  return run;
}

TEST(Schedule, PriorityThenRequestsThenDueAccountsSkippingThoseThatCannotSync) {
  // Each setup changes a fresh fixture before the tick. An empty started means that no sync began,
  // and priority_after tells a priority that is kept from one that the tick clears.
  struct Case {
    std::string name;
    std::function<void(Bisync&)> setup;
    std::optional<std::string> started;
    std::optional<std::string> priority_after;
  };
  const std::vector<Case> cases = {
      {"never synced: the first account", [](Bisync&) {}, "a1", std::nullopt},
      {"nothing due", [](Bisync& fx) { synced_recently(fx); }, std::nullopt, std::nullopt},
      {"a request beats a due account",
       [](Bisync& fx) {
         // The first account stays never synced and is therefore due, while the other two are
         // fresh. Only the request can explain why a3 wins over a1.
         fx.runtime(2).requested = true;
         fx.runtime(1).last_sync = Clock::now();
         fx.runtime(2).last_sync = Clock::now();
       },
       "a3", std::nullopt},
      {"the priority account beats a request",
       [](Bisync& fx) {
         synced_recently(fx);
         // The priority is still a2 after the tick, so starting the priority account does not use
         // the priority up.
         fx.engine().priority = "a2";
         fx.runtime(2).requested = true;
       },
       "a2", "a2"},
      {"a priority account awaiting its folder choice is dropped",
       [](Bisync& fx) {
         synced_recently(fx);
         fx.engine().priority = "a2";
         // Indexes count from 0 while ids count from 1, so this is a2. The tick clears the
         // priority and still goes on to the request of a3 within the same tick.
         fx.account(1).awaiting_selection = true;
         fx.runtime(2).requested = true;
       },
       "a3", std::nullopt},
      {"a priority account that is gone is dropped",
       [](Bisync& fx) {
         synced_recently(fx);
         // No account has this id. The tick clears the priority and, with nothing requested or
         // due, starts nothing.
         fx.engine().priority = "gone";
       },
       std::nullopt, std::nullopt},
      {"the priority account signing in again holds every sync",
       [](Bisync& fx) {
         // The accounts are not stamped here, so a1 is due and a3 has a request, yet neither may
         // start. The priority also survives, unlike in the two cases before, because this
         // obstacle is only temporary.
         fx.engine().priority = "a2";
         fx.engine().sign_in = sign_in_again("a2");
         fx.runtime(2).requested = true;
       },
       std::nullopt, "a2"},
      {"requests of accounts that need a sign-in, await their folders or sign in again are skipped",
       [](Bisync& fx) {
         synced_recently(fx);
         // Every account asks for a sync, and each is then blocked by a different condition, so
         // one condition ignored by the scheduler would show up as a started account.
         for (std::size_t i = 0; i < 3; ++i) fx.runtime(i).requested = true;
         fx.account(0).needs_sign_in = true;
         fx.account(1).awaiting_selection = true;
         fx.engine().sign_in = sign_in_again("a3");
       },
       std::nullopt, std::nullopt},
      {"a new sign-in does not hold an account",
       [](Bisync& fx) {
         synced_recently(fx);
         auto run = sign_in_again("a1");
         // The run still names a1, so this case separates the flag from the mere presence of a
         // sign-in for that account.
         run.again = false;
         fx.engine().sign_in = run;
         fx.runtime(0).requested = true;
       },
       "a1", std::nullopt},
      {"the interval has passed",
       [](Bisync& fx) {
         synced_recently(fx);
         // The interval is left alone here. The settings default to 10 minutes, which 11 minutes
         // exceeds.
         fx.runtime(1).last_sync = Clock::now() - std::chrono::minutes(11);
       },
       "a2", std::nullopt},
      {"an interval of 0 minutes counts as 1: 61 s ago is due",
       [](Bisync& fx) {
         synced_recently(fx);
         // Zero is raised to one minute, that is 60 s, and 61 s is just past it.
         fx.engine().settings.sync_interval_minutes = 0;
         fx.runtime(2).last_sync = Clock::now() - std::chrono::seconds(61);
       },
       "a3", std::nullopt},
      {"an interval of 0 minutes counts as 1: 50 s ago is not due",
       [](Bisync& fx) {
         synced_recently(fx);
         // The counterpart of the case above: 50 s is below the 60 s minimum. Taken literally, an
         // interval of zero would make the account due at every tick.
         fx.engine().settings.sync_interval_minutes = 0;
         fx.runtime(2).last_sync = Clock::now() - std::chrono::seconds(50);
       },
       std::nullopt, std::nullopt},
      {"a day-long interval is due after 25 hours",
       [](Bisync& fx) {
         synced_recently(fx);
         // This gives 1440 minutes, and 25 hours are 1500 minutes.
         fx.engine().settings.sync_interval_minutes = 24 * 60;
         fx.runtime(1).last_sync = Clock::now() - std::chrono::hours(25);
       },
       "a2", std::nullopt},
      // More minutes than the clock's nanoseconds can hold: the interval must not wrap round.
      {"an interval of 200 million minutes is not due after 11 minutes",
       [](Bisync& fx) {
         synced_recently(fx);
         // 200,000,000 minutes are 1.2e19 ns, while a signed 64-bit count ends near 9.2e18.
         // Wrapped round, the interval would be negative and an account synced a moment ago would
         // look due.
         fx.engine().settings.sync_interval_minutes = 200'000'000;
         fx.runtime(1).last_sync = Clock::now() - std::chrono::minutes(11);
       },
       std::nullopt, std::nullopt},
      {"the largest interval is never due",
       [](Bisync& fx) {
         synced_recently(fx);
         // Even the conversion from minutes to seconds would overflow with this value, so it has
         // to be capped before it is compared. A last sync one year ago must still count as
         // recent.
         fx.engine().settings.sync_interval_minutes = std::numeric_limits<std::uint64_t>::max();
         fx.runtime(2).last_sync = Clock::now() - std::chrono::hours(24 * 365);
       },
       std::nullopt, std::nullopt},
      {"waiting free-ups make an account due after a successful run",
       [](Bisync& fx) {
         synced_recently(fx);
         // The last sync is only a moment old, so the waiting path alone makes a2 due, without
         // regard to the interval.
         fx.account(1).pending_free.insert("x.txt");
       },
       "a2", std::nullopt},
      {"waiting pins do not make an account due after a failed run",
       [](Bisync& fx) {
         synced_recently(fx);
         fx.account(1).pending_pin.insert("Music");
         // After a failure the waiting work no longer shortens the wait. Otherwise an account that
         // keeps failing would be started again at every tick.
         fx.runtime(1).last_ok = false;
       },
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps requests, priorities and running jobs from leaking into
    // the next one.
    Bisync fx(3);
    c.setup(fx);
    // This call runs the tick, so it must come before the checks of the priority and of the
    // request flag.
    EXPECT_EQ(started_by_tick(fx), c.started);
    EXPECT_EQ(fx.engine().priority, c.priority_after);
    if (c.started) {
      // Turns an id into an index: "a3" gives "3", then 3, then index 2. The start must have used
      // up the request, or the same account would sync again straight after this run.
      const auto index = static_cast<std::size_t>(std::stoi(c.started->substr(1)) - 1);
      EXPECT_FALSE(fx.runtime(index).requested);
    }
    // One sync at a time: a second tick only polls the one that runs.
    if (fx.engine().running) {
      const auto job = fx.engine().running->job_id;
      // With every account asking, a second tick that ignored the running job would surely find
      // something to start.
      for (std::size_t i = 0; i < 3; ++i) fx.runtime(i).requested = true;
      fx.engine().tick();
      // The job may have ended during the second tick, and then there is no id left to compare.
      if (fx.engine().running) {
        EXPECT_EQ(fx.engine().running->job_id, job);
      }
      (void)fx.engine().rclone.client().call("job/stop", {{"jobid", job}});
    }
  }
}

// Refused credentials mark the account once, with the message of its provider's sign-in
// kind, and the tick then leaves the account alone.
TEST(Schedule, AnAccountWhoseCredentialsAreRefusedIsMarkedOnceAndNoLongerSyncs) {
  // The error is the text that follows "The sync failed: ", and the message is what the user must
  // read, without the "error: " prefix that the check adds.
  struct Case {
    std::string provider;
    std::string error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"pixeldrain", "pd api: authentication failed: the API key is invalid",
       "The API key of \"Account 1\" does not work. Sign in again with a new key to continue the sync."},
      // A provider this version does not know is named by its id.
      {"tomorrowdrive", "couldn't fetch token: invalid_grant",
       "tomorrowdrive ended the sign-in of \"Account 1\". Sign in again to continue the sync."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    Bisync fx(1, c.provider);
    // The failure is handed to finish directly, so no real sync is needed. The refusal has to be
    // recognised from the error text alone.
    fx.engine().finish("a1", false, "The sync failed: " + c.error);
    const auto first = fx.drain();
    EXPECT_TRUE(fx.account().needs_sign_in);
    // Exactly one such message is expected; the whole list is printed on a mismatch.
    EXPECT_EQ(std::ranges::count(messages(first), "error: " + c.message), 1) << joined(messages(first));
    // Reads the settings back from disk, since a mark held only in memory would be lost at the
    // next start and the account would fail again.
    const auto saved = settings::Settings::load();
    ASSERT_TRUE(saved) << saved.error().render();
    ASSERT_EQ(saved->accounts.size(), 1u);
    EXPECT_TRUE(saved->accounts[0].needs_sign_in);

    // The same failure a second time finds the account already marked, so it must not produce
    // another message.
    fx.engine().finish("a1", false, "The sync failed: " + c.error);
    EXPECT_THAT(messages(fx.drain()), ::testing::IsEmpty());  // marked once

    // A request would normally be enough to start the account, so an empty result shows that the
    // mark outranks it.
    fx.runtime().requested = true;
    EXPECT_EQ(started_by_tick(fx), std::nullopt);
  }
}

TEST(Schedule, ATickWithoutDownloadsSendsNoDownloadsEvent) {
  Bisync fx(1);
  // A fresh stamp keeps the account from being due, so the tick has no sync whose transfers it
  // could report.
  fx.runtime().last_sync = Clock::now();
  fx.engine().tick();
  EXPECT_TRUE(all<Event::Downloads>(fx.drain()).empty());
}

TEST(Schedule, TheReleaseCheckStartsOnceADayAndOnlyWhenWanted) {
  // The check itself runs on its own thread; it must not leave this computer.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  // An empty last_ago stands for a check that has never been made; otherwise it is the age of the
  // last check when the tick runs.
  struct Case {
    std::string name;
    bool wanted;
    bool check_updates;
    std::optional<std::chrono::hours> last_ago;
    bool starts;
  };
  for (const Case& c : {Case{"first tick", true, true, std::nullopt, true},
                        Case{"switched off", true, false, std::nullopt, false},
                        Case{"managed by a package manager", false, true, std::nullopt, false},
                        Case{"checked an hour ago", true, true, std::chrono::hours(1), false},
                        Case{"checked a day ago", true, true, std::chrono::hours(24), true}}) {
    SCOPED_TRACE(c.name);
    Bisync fx(1);
    // An account that awaits its folder choice cannot sync, so the tick has no sync to start
    // beside the release check.
    fx.account().awaiting_selection = true;
    fx.engine().update_wanted = c.wanted;
    fx.engine().settings.check_updates = c.check_updates;
    // The start is observed through the time stamp: a tick that begins a check moves it, and one
    // that does not leaves it equal to this value. The result of the check on its thread plays no
    // part, so the test need not wait for it.
    std::optional<Clock::time_point> before;
    if (c.last_ago) before = Clock::now() - *c.last_ago;
    fx.engine().last_update_check = before;
    fx.engine().tick();
    if (c.starts) {
      ASSERT_TRUE(fx.engine().last_update_check.has_value());
      EXPECT_NE(fx.engine().last_update_check, before);
      // Remembers the stamp set by the first tick. A second check would replace it with a later
      // time.
      const auto first = fx.engine().last_update_check;
      fx.engine().tick();  // not again within the day
      EXPECT_EQ(fx.engine().last_update_check, first);
    } else {
      // A tick that skips the check must not move the stamp, or the next real check would be put
      // off by another day.
      EXPECT_EQ(fx.engine().last_update_check, before);
    }
  }
}

}  // namespace
}  // namespace bisync_tests
