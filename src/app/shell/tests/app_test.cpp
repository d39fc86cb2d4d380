// The application state: the activity list and the statuses.

#include <gtest/gtest.h>

#include <regex>

#include "shell/tray.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using wrenharbor::EntryKind;
using wrenharbor::Status;

// regex_match has to cover the whole text, so "9:05" fails for its single digit and "24:00" for
// its hour.
TEST(NowHhmm, IsTwoDigitsColonTwoDigits) {
  EXPECT_TRUE(std::regex_match(wrenharbor::now_hhmm(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]")));
}

TEST(PushEntry, TheSameEntryAgainOnlyRefreshesTheNewestOne) {
  Wired wired;
  App& app = *wired.app;
  app.push_entry(EntryKind::Info, std::nullopt, "Hello");
  // Both pushes usually fall within the same minute, so the time is overwritten by hand; otherwise
  // a refreshed entry would look the same as an untouched one.
  app.activity.front().time = "00:00";
  app.push_entry(EntryKind::Info, std::nullopt, "Hello");
  ASSERT_EQ(app.activity.size(), 1u);
  EXPECT_NE(app.activity.front().time, "00:00");

  // Anything different in kind, account, text or detail is a new entry.
  app.push_entry(EntryKind::Error, std::nullopt, "Hello");
  app.push_entry(EntryKind::Error, std::string("a"), "Hello");
  app.push_entry(EntryKind::Error, std::string("a"), "Hello", std::string("x"));
  app.push_entry(EntryKind::Error, std::string("a"), "Hello", std::string(""));
  // One entry from the start plus four pushes, each differing from the one just before it in a
  // single field: the kind, the account, then the detail twice. An empty detail is therefore not
  // the same as "x".
  EXPECT_EQ(app.activity.size(), 5u);
  // The same message with another between them is two entries.
  app.push_entry(EntryKind::Info, std::nullopt, "Hello");
  // This equals the very first entry, but a push is compared with the newest entry alone, and that
  // is an error by now.
  EXPECT_EQ(app.activity.size(), 6u);
  EXPECT_EQ(app.activity.front().text, "Hello");
  EXPECT_EQ(app.activity.front().kind, EntryKind::Info);
}

TEST(PushEntry, KeepsTheNewestThousand) {
  Wired wired;
  App& app = *wired.app;
  // The numbers keep the texts distinct, so no push merges into the one before. Of "0" to "1000"
  // the oldest, "0", falls off the back.
  for (int i = 0; i < 1001; ++i) app.push_entry(EntryKind::Info, std::nullopt, std::to_string(i));
  ASSERT_EQ(app.activity.size(), 1000u);
  EXPECT_EQ(app.activity.front().text, "1000");
  EXPECT_EQ(app.activity.back().text, "1");
}

TEST(AccountStatus, FirstMatchingRuleWins) {
  Wired wired;
  App& app = *wired.app;
  // This account meets two rules at once and gets an error below as well, so its status shows
  // which rule is tried first.
  auto both = account("both");
  both.needs_sign_in = true;
  both.awaiting_selection = true;
  auto choose = account("choose");
  choose.awaiting_selection = true;
  wired.feed(settings_event({both, choose, account("plain")}));
  wired.frame();
  app.errors["both"] = "failed";
  app.errors["choose"] = "failed too";

  EXPECT_EQ(app.account_status("both").kind, Status::SignInAgain);
  EXPECT_EQ(app.account_status("choose"), (Status{Status::Error, "failed too", {}}));
  // The error hid the folder choice; with it gone, the flag that was set all along decides.
  app.errors.erase("choose");
  EXPECT_EQ(app.account_status("choose").kind, Status::ChooseFolders);
  EXPECT_EQ(app.account_status("plain").kind, Status::UpToDate);
  EXPECT_EQ(app.account_status("nobody").kind, Status::UpToDate);
  // A running sync outranks even the sign-in, and its text and fraction pass into the status
  // unchanged.
  app.syncing = wrenharbor::Syncing{"both", "3 of 10 files", {}, 0.3f};
  EXPECT_EQ(app.account_status("both"), (Status{Status::Syncing, "3 of 10 files", 0.3f}));
}

TEST(OverallStatus, StartingThenTheMostPressingAccountStatus) {
  Wired wired;
  App& app = *wired.app;
  // No settings have arrived yet. An empty account list is enough to leave this state, as the next
  // check shows.
  EXPECT_EQ(app.status().kind, Status::Starting);
  wired.feed(settings_event({}));
  wired.frame();
  EXPECT_EQ(app.status().kind, Status::UpToDate);

  auto choose = account("choose");
  choose.awaiting_selection = true;
  auto sign_in = account("sign-in");
  sign_in.needs_sign_in = true;
  // The account to sign in comes last, so its status wins by rank and not by position, and
  // pop_back can remove it below.
  wired.feed(settings_event({account("a"), choose, account("b"), sign_in}));
  wired.frame();
  EXPECT_EQ(app.status().kind, Status::SignInAgain);
  // The error of "b" is set first, yet "first" of "a" is expected below: the order in which errors
  // came in does not decide.
  app.errors["b"] = "second";
  app.errors["a"] = "first";
  EXPECT_EQ(app.status().kind, Status::SignInAgain);
  app.syncing = wrenharbor::Syncing{"b", "busy", {}, std::nullopt};
  EXPECT_EQ(app.status(), (Status{Status::Syncing, "busy", std::nullopt}));
  app.syncing.reset();
  app.settings->accounts.pop_back();
  EXPECT_EQ(app.status(), (Status{Status::Error, "first", {}}));
  app.errors.clear();
  EXPECT_EQ(app.status().kind, Status::ChooseFolders);
}

TEST(SyncAccount, QueuesOnlyBehindAnotherAccountsSync) {
  Wired wired;
  App& app = *wired.app;
  app.sync_account("a");
  EXPECT_TRUE(app.queued.empty());
  app.syncing = wrenharbor::Syncing{"a", "", {}, std::nullopt};
  app.sync_account("a");
  EXPECT_TRUE(app.queued.empty());
  app.sync_account("b");
  EXPECT_EQ(app.queued, (std::set<std::string>{"b"}));
  // Each call sends its command at once, also the one that was queued: the queue records who waits
  // and holds nothing back.
  auto sent = wired.sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& command : sent) ASSERT_TRUE(command.get<engine::Command::SyncNow>());
  EXPECT_EQ(sent[2].get<engine::Command::SyncNow>()->account, "b");
}

TEST(AccountName, TheNameOrTheIdItself) {
  Wired wired;
  EXPECT_EQ(wired.app->account_name("x"), "x");
  wired.feed(settings_event({account("x", "Work")}));
  wired.frame();
  EXPECT_EQ(wired.app->account_name("x"), "Work");
  EXPECT_EQ(wired.app->account_name("y"), "y");
}

TEST(TrayState, FollowsTheTableWithDownloadsAndFatalErrors) {
  using wrenharbor::tray::TrayState;
  struct Case {
    Status::Kind status;
    std::size_t downloads;
    TrayState state;
    std::string text;
  };
  // Errors and sign-ins stay problems whatever downloads run, and a sync keeps its own text. In
  // the other states a download makes the tray busy and its count replaces the text, with "file"
  // for one and "files" for more.
  const std::vector<Case> cases = {
      {Status::Starting, 0, TrayState::Neutral, "Starting…"},
      {Status::Starting, 1, TrayState::Busy, "Downloading 1 file"},
      {Status::Syncing, 2, TrayState::Busy, "Syncing…"},
      {Status::Error, 2, TrayState::Problem, "Sync problem"},
      {Status::ChooseFolders, 0, TrayState::Neutral, "Choose your folders"},
      {Status::ChooseFolders, 3, TrayState::Busy, "Downloading 3 files"},
      {Status::SignInAgain, 1, TrayState::Problem, "Sign in again"},
      {Status::UpToDate, 0, TrayState::UpToDate, "Up to date"},
      {Status::UpToDate, 2, TrayState::Busy, "Downloading 2 files"},
  };
  for (const auto& c : cases) {
    auto [state, text] = wrenharbor::tray::state_for(Status{c.status, "", {}}, c.downloads, false);
    EXPECT_EQ(state, c.state) << c.text;
    EXPECT_EQ(text, c.text);
    // A fatal error changes the state alone; the text stays that of the same row without it.
    auto fatal = wrenharbor::tray::state_for(Status{c.status, "", {}}, c.downloads, true);
    EXPECT_EQ(fatal.first, TrayState::Problem);
    EXPECT_EQ(fatal.second, c.text);
  }
}

}  // namespace
