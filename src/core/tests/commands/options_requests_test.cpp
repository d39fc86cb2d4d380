// The global options and the requests that make accounts sync soon.
#include <functional>

#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// Each case puts the engine in a known state, sends the options once and compares three places:
// the event, the settings in memory and the saved file. A restart is wanted when blocked files go
// from off to on, and staying on asks for none. In the same way the time of the last release check
// is cleared when that check goes from off to on.
TEST(SetOptions, StoresTheOptionsSavesEveryTimeAndRestartsOnlyForBlockedFiles) {
  struct Before {
    bool download_blocked_files = false;
    bool check_updates = false;
  };
  struct Case {
    std::string name;
    Before before;
    // The rows give the interval in minutes, then blocked files, start at login and the release
    // check.
    Command::SetOptions options;
    std::uint64_t interval;
    bool restart;
    bool release_check_cleared;
  };
  const std::vector<Case> cases = {
      {"an interval of 0 counts as 1", {}, {0, false, true, false}, 1, false, false},
      {"only start at login changes", {}, {10, false, false, false}, 10, false, false},
      {"the release check is turned on", {false, false}, {10, false, true, true}, 10, false, true},
      {"the release check was on already", {false, true}, {10, false, true, true}, 10, false, false},
      {"the release check is turned off", {false, true}, {10, false, true, false}, 10, false, false},
      {"blocked files are allowed", {false, false}, {30, true, true, false}, 30, true, false},
      {"blocked files stay allowed", {true, false}, {30, true, true, false}, 30, false, false},
  };
  Bisync fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& e = fx.engine();
    e.settings.sync_interval_minutes = 10;
    e.settings.start_at_login = true;
    e.settings.download_blocked_files = c.before.download_blocked_files;
    e.settings.check_updates = c.before.check_updates;
    // A flag raised by the case that allows blocked files would otherwise still be up in the next
    // one.
    e.restart_pending = false;
    const auto checked_at = std::chrono::steady_clock::now();
    // A time has to be there beforehand, or an empty one afterwards would not show that the
    // command cleared it.
    e.last_update_check = checked_at;
    fx.drain();

    handle(fx, c.options);
    const auto events = fx.drain();
    ASSERT_EQ(settings_events(events), 1u);
    EXPECT_THAT(reports(events), IsEmpty());
    const auto& sent = all<Event::SettingsChanged>(events)[0]->settings;
    // The event carries the settings after correction, so a sent interval of 0 is seen as 1 here
    // too.
    EXPECT_EQ(sent, e.settings);
    EXPECT_EQ(e.settings.sync_interval_minutes, c.interval);
    EXPECT_EQ(e.settings.start_at_login, c.options.start_at_login);
    EXPECT_EQ(e.settings.check_updates, c.options.check_updates);
    EXPECT_EQ(e.settings.download_blocked_files, c.options.download_blocked_files);
    EXPECT_EQ(e.restart_pending, c.restart);
    EXPECT_EQ(!e.last_update_check.has_value(), c.release_check_cleared);

    const auto saved = saved_settings();
    EXPECT_EQ(saved.sync_interval_minutes, c.interval);
    EXPECT_EQ(saved.start_at_login, c.options.start_at_login);
    EXPECT_EQ(saved.check_updates, c.options.check_updates);
    EXPECT_EQ(saved.download_blocked_files, c.options.download_blocked_files);
  }
  fx.engine().restart_pending = false;
}

// With two accounts the rows also show that a request for a1 leaves a2 alone; SyncAll is the one
// that clears both times. SyncNow raises the requested flag and saves nothing, while the full
// resync and the start after the folder choice alter the account and are saved once.
TEST(SyncRequests, ClearTheLastSyncTimeOfTheirAccountsAndSaveOnlyWhatTheyChange) {
  struct Case {
    std::string name;
    engine::Command command;
    bool clears_a1;
    bool clears_a2;
    bool requests_a1;
    std::size_t saves;
    // Rows that change no setting keep this default, which does nothing. The others run theirs on
    // the account in memory and again on the saved one.
    std::function<void(const settings::Account&)> check = [](const settings::Account&) {};
  };
  const std::vector<Case> cases = {
      {"sync all", {Command::SyncAll{}}, true, true, false, 0},
      {"sync one now", {Command::SyncNow{"a1"}}, true, false, true, 0},
      {"sync now of an unknown account", {Command::SyncNow{"nobody"}}, false, false, false, 0},
      {"a full resync", {Command::RequestResync{"a1"}}, true, false, false, 1,
       [](const settings::Account& a) { EXPECT_TRUE(a.needs_resync); }},
      {"a full resync of an unknown account", {Command::RequestResync{"nobody"}}, false, false, false, 0},
      {"start after the folder choice", {Command::StartAfterSelection{"a1"}}, true, false, false, 1,
       [](const settings::Account& a) { EXPECT_FALSE(a.awaiting_selection); }},
      {"start after the folder choice of an unknown account", {Command::StartAfterSelection{"nobody"}}, false, false,
       false, 0},
  };
  Bisync fx(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_synced(fx);
    for (auto& [id, runtime] : fx.engine().runtimes) runtime.requested = false;
    auto& a1 = *fx.engine().settings.account("a1");
    // Both flags start opposite to what the commands should leave, so that a command that did
    // nothing would be noticed.
    a1.needs_resync = false;
    a1.awaiting_selection = true;
    fx.drain();

    fx.engine().handle(c.command);
    const auto events = fx.drain();
    EXPECT_EQ(settings_events(events), c.saves);
    EXPECT_THAT(reports(events), IsEmpty());
    EXPECT_EQ(cleared(fx, "a1"), c.clears_a1);
    EXPECT_EQ(cleared(fx, "a2"), c.clears_a2);
    EXPECT_EQ(fx.engine().runtimes.at("a1").requested, c.requests_a1);
    EXPECT_FALSE(fx.engine().runtimes.at("a2").requested);
    EXPECT_EQ(fx.engine().runtimes.size(), 2u);  // no runtime is made for an unknown account
    c.check(*fx.engine().settings.account("a1"));
    if (c.saves > 0) c.check(saved_account(saved_settings(), "a1"));
  }
}

// The settings still hold a2 while its runtime is gone. A lookup that inserts missing entries, as
// operator[] of a map does, would bring it back and fail here.
TEST(SyncRequests, SyncNowForAnAccountWithoutRuntimeDoesNothing) {
  Bisync fx(2);
  fx.engine().runtimes.erase("a2");
  handle(fx, Command::SyncNow{"a2"});
  EXPECT_FALSE(fx.engine().runtimes.contains("a2"));
  EXPECT_TRUE(fx.drain().empty());
}

// The request is for a2, not a1, so that a tick which simply took the first account would fail.
TEST(SyncRequests, SyncNowMakesTheNextTickSyncThatAccount) {
  Bisync fx(2);
  mark_synced(fx);  // neither is due
  handle(fx, Command::SyncNow{"a2"});
  fx.engine().tick();
  ASSERT_TRUE(fx.engine().running);
  EXPECT_EQ(fx.engine().running->account, "a2");
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
  // The sync uses the flag up, so one request does not lead to a second run.
  EXPECT_FALSE(fx.engine().runtimes.at("a2").requested);
}

TEST(RefreshStorage, SendsTheStorageUseOfEveryAccount) {
  Bisync fx(2);
  handle(fx, Command::RefreshStorage{});
  std::vector<std::string> accounts;
  const auto events = fx.drain();
  for (const auto* use : all<Event::StorageUse>(events)) accounts.push_back(use->account);
  EXPECT_THAT(accounts, ::testing::UnorderedElementsAre("a1", "a2"));
}

}  // namespace
}  // namespace commands_tests
