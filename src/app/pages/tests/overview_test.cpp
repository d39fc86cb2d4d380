// The overview in headless frames, with events fed into the App: the status card, the account
// rows' texts and buttons, the order of the notice cards, the recent activity, the appearance.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "pages/overview.hpp"
#include "pages/short_path.hpp"
#include "pages_fixture.hpp"
#include "populated.hpp"
#include "ui/icons.hpp"

namespace {

using namespace pages_test;
using shell_test::account;
using shell_test::settings_event;
using shell_test::Wired;
using wrenharbor::Page;
using wrenharbor::Status;
namespace icons = wrenharbor::icons;
namespace pages = wrenharbor::pages;

// The recorded label of a button with an icon holds the glyph too, so the tests look for the glyph
// and the words together.
const std::string sync_now = with_glyph(icons::REFRESH_CW, "Sync now");

// The status is handed to `status_text` directly, so the App only has to supply what the line adds
// to it: the queue and the time of the last sync.
TEST(StatusText, EachStateOfAnAccountHasItsLine) {
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a")}));
  wired.frame();
  struct Case {
    const char* name;
    Status status;
    std::function<void()> setup;
    std::string text;
  };
  // Waiting in the queue wins over both a failure and being up to date, so a queued account shows
  // the waiting line and not its old error.
  const Case cases[] = {
      {"starting", {Status::Starting, {}, {}}, [] {}, "Starting…"},
      {"syncing", {Status::Syncing, "3 of 9 files", 0.3f}, [] {}, "Syncing · 3 of 9 files"},
      {"failed", {Status::Error, "the disk is full", {}}, [] {}, "the disk is full"},
      {"failed and queued", {Status::Error, "the disk is full", {}}, [&] { app.queued.insert("a"); },
       "The sync starts after the sync that runs now."},
      {"choosing", {Status::ChooseFolders, {}, {}}, [] {}, "Choose the folders for this computer."},
      {"signed out", {Status::SignInAgain, {}, {}}, [] {}, "Sign in again. The sync waits."},
      {"never synced", {Status::UpToDate, {}, {}}, [] {}, "Waiting for the first sync."},
      {"synced", {Status::UpToDate, {}, {}}, [&] { app.last_sync["a"] = "09:41"; }, "Up to date · last sync at 09:41"},
      {"up to date and queued", {Status::UpToDate, {}, {}}, [&] { app.queued.insert("a"); },
       "The sync starts after the sync that runs now."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one App. Without this, the "a" queued by "failed and queued" would still be
    // there for "never synced", which would then show the waiting line.
    app.queued.clear();
    app.last_sync.clear();
    c.setup();
    EXPECT_EQ(pages::status_text(app, "a", c.status), c.text);
  }
}

// Six accounts in every state while "run" syncs; "later" waits behind it.
struct EveryState {
  Wired wired;
  App& app = *wired.app;
  HeadlessFrame headless;
  // Builds the state in two steps: the events go in through a frame, then errors, sync times and
  // the queue are written into the App by hand. Two more frames bring the result into the record.
  EveryState() {
    auto choosing = account("choosing");
    choosing.awaiting_selection = true;
    auto refused = account("refused");
    refused.needs_sign_in = true;
    wired.feed(settings_event({account("run"), account("idle"), account("later"), account("failed"), choosing, refused}));
    // One progress event gives "run" both its text and the 0.4 that the status card's bar shows as
    // "40%".
    wired.feed(engine::Event{engine::Event::SyncProgress{"run", "2 of 5 files", {}, 0.4f}});
    headless.run(app);
    // The first settings open the page of the account that waits for its folders; this state
    // is looked at on the overview.
    app.page = Page{};
    // Set after the frame that took in the settings, so that the account is already known to the
    // App when its error is written.
    app.errors["failed"] = "the disk is full";
    app.last_sync["idle"] = "08:15";
    app.queued.insert("later");
    headless.run(app);
    headless.run(app);
  }
};

TEST(Overview, WhileASyncRunsOnlyAccountsThatAreUpToDateOrFailedAndNotQueuedCanSyncNow) {
  EveryState s;
  EXPECT_EQ(s.app.status().kind, Status::Syncing);
  // The status card's button first, then one per account in settings order.
  const auto buttons = find_all("button", sync_now);
  // Six accounts and the status card make seven buttons; a row keeps its button when it cannot
  // sync, only disabled.
  ASSERT_EQ(buttons.size(), 7u);
  // The status card's button is disabled while a sync runs, even though two of the accounts may
  // still ask for one.
  EXPECT_TRUE(disabled(buttons[0]));
  // Runs in step with `ids`. "idle" and "failed" may sync because a running sync only makes them
  // wait; "later" waits already, and the last two need the user first.
  const bool enabled[] = {false, true, false, true, false, false};
  const char* ids[] = {"run", "idle", "later", "failed", "choosing", "refused"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(ids[i]);
    // Index 0 is the status card, so account i has button i + 1: "idle", at 1, is `buttons[2]`.
    EXPECT_EQ(!disabled(buttons[i + 1]), enabled[i]);
    // Asks the rule itself as well, so the button and `can_sync_now` cannot drift apart.
    EXPECT_EQ(pages::can_sync_now(s.app, s.app.account_status(ids[i]), ids[i]), enabled[i]);
  }
  // The status card shows the running sync and its progress.
  EXPECT_TRUE(drawn("text", "Syncing run"));
  EXPECT_TRUE(drawn("spinner", ""));
  EXPECT_EQ(find("progress bar", "").state, "40%");
  // The rows' second lines.
  EXPECT_TRUE(drawn("text", "Syncing · 2 of 5 files"));
  EXPECT_TRUE(drawn("text", "Up to date · last sync at 08:15"));
  // This line can only come from "later", the one account in the queue.
  EXPECT_TRUE(drawn("text", "The sync starts after the sync that runs now."));
  EXPECT_TRUE(drawn("text", "the disk is full"));
  EXPECT_TRUE(drawn("text", "Choose the folders for this computer."));
  EXPECT_TRUE(drawn("text", "Sign in again. The sync waits."));
}

TEST(Overview, AnAccountsSyncNowWaitsBehindTheRunningSyncAndTheStatusCardSyncsAll) {
  EveryState s;
  // Drops the commands sent while the state was built, so that the next call returns what the
  // click sent.
  s.wired.sent();
  click(s.headless, s.app, find_all("button", sync_now)[2]);  // "idle"
  auto sent = s.wired.sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto* now = std::get_if<engine::Command::SyncNow>(&sent[0].value);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->account, "idle");
  // No answer from the engine has been fed, so the click itself must put the account in the queue.
  EXPECT_TRUE(s.app.queued.contains("idle"));
  // The same index still means "idle", as queueing changes neither the number nor the order of the
  // buttons. Being disabled now keeps a second click from asking twice.
  EXPECT_TRUE(disabled(find_all("button", sync_now)[2]));

}

TEST(Overview, TheStatusCardsSyncNowSyncsEveryAccount) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a"), account("b")}));
  headless.run(app);
  wired.sent();
  // The first match is the status card's button; those of the two accounts come after it.
  click(headless, app, find_all("button", sync_now)[0]);
  const auto sent = wired.sent();
  // One `SyncAll` for both accounts, not one `SyncNow` for each.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<engine::Command::SyncAll>(sent[0].value));
}

TEST(Overview, TheStatusCardSpeaksOfTheAccountThatMattersMost) {
  HeadlessFrame headless;
  struct Case {
    const char* name;
    std::function<void(Wired&)> setup;
    std::string title, text, button;
  };
  // Each case sets up its own App and names the title, text and button that the status card must
  // then show.
  const Case cases[] = {
      {"starting", [](Wired&) {}, "Starting…", "", sync_now},
      {"one account up to date",
       [](Wired& w) { w.feed(settings_event({account("a", "Work")})); }, "Up to date", "Your account is in sync.",
       sync_now},
      {"three accounts up to date",
       [](Wired& w) { w.feed(settings_event({account("a"), account("b"), account("c")})); }, "Up to date",
       "All 3 accounts are in sync.", sync_now},
      {"the first failed account",
       [](Wired& w) {
         // The errors are set for "c" first and "b" second, yet the card must name "Photos", which
         // is "b": what counts is not which error was written first.
         w.feed(settings_event({account("a", "Work"), account("b", "Photos"), account("c", "Music")}));
         w.frame();
         w.app->errors["c"] = "c failed";
         w.app->errors["b"] = "b failed";
       },
       "Sync problem in Photos", "b failed", sync_now},
      {"folders to choose",
       [](Wired& w) {
         // The waiting account is fed after "b", which is up to date, so the card has to pass over
         // the first account to find the one that needs the user.
         auto a = account("a", "Work");
         a.awaiting_selection = true;
         w.feed(settings_event({account("b"), a}));
       },
       "Choose the folders of Work", "Its first sync starts after you choose the folders for this computer.",
       with_glyph(icons::FOLDER, "Choose folders")},
      {"a server key refused",
       [](Wired& w) {
         // An account on "sftp" has no browser sign-in, so its text speaks of the computer's key;
         // the Dropbox case below differs in the provider and gets the other text.
         auto a = account("a", "Server");
         a.provider = "sftp";
         a.needs_sign_in = true;
         w.feed(settings_event({a}));
       },
       "Sign in to Server again",
       "The server does not accept the key of this computer. The sync of this account waits until you sign in again.",
       "Sign in again"},
      {"a browser sign-in ended",
       [](Wired& w) {
         auto a = account("a", "Work");
         a.provider = "dropbox";
         a.needs_sign_in = true;
         w.feed(settings_event({a}));
       },
       "Sign in to Work again",
       "Dropbox ended the sign-in. The sync of this account waits until you sign in again.", "Sign in again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new App for each case keeps errors and settings from one out of the next; only the
    // headless window is shared.
    Wired wired;
    c.setup(wired);
    headless.run(*wired.app);
    // The first settings open the page of an account that waits for its folders.
    wired.app->page = Page{};
    headless.run(*wired.app);
    EXPECT_TRUE(drawn("text", c.title));
    // The starting state has no second line, so its empty text is not looked for.
    if (!c.text.empty()) {
      EXPECT_TRUE(drawn("text", c.text));
    }
    EXPECT_TRUE(drawn("button", c.button));
  }
}

TEST(Overview, ChooseFoldersOpensTheAccountsFoldersAndSignInAgainWaitsForAnyRunningSignIn) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  auto a = account("a", "Work");
  a.awaiting_selection = true;
  wired.feed(settings_event({a}));
  headless.run(app);
  // The first settings opened the account's page; the overview's button opens it again.
  app.page = Page{};
  headless.run(app);
  // Set to another tab first, so that the 0 checked below can only come from the click.
  app.account_tab = 1;
  click(headless, app, find("button", with_glyph(icons::FOLDER, "Choose folders")));
  EXPECT_EQ(app.page, Page::of_account("a"));
  EXPECT_EQ(app.account_tab, 0);

  // The same account moves from waiting for folders to waiting for a sign-in, and the card's
  // button has to follow.
  a.awaiting_selection = false;
  a.needs_sign_in = true;
  app.page = Page{};
  wired.feed(settings_event({a}));
  // The running sign-in belongs to "other", not to "a", so the button must be disabled by a
  // sign-in anywhere.
  app.sign_in.value = wrenharbor_core::signin::SignInStep::Working{"other"};
  headless.run(app);
  EXPECT_TRUE(disabled(find("button", "Sign in again")));
  // With the sign-in cleared, the same button must work again without new settings.
  app.sign_in = {};
  headless.run(app);
  EXPECT_FALSE(disabled(find("button", "Sign in again")));
}

TEST(Overview, TheAccountRowsButtonsOpenTheFoldersAndTheFolderItself) {
  HeadlessFrame headless;
  shell_test::Home home;
  shell_test::StandInOpener opener;
  Wired wired;
  App& app = *wired.app;
  auto work = account("work", "Work");
  work.provider = "onedrive";
  // The folder lies inside the test's home folder and is not made here. That lets the row show it
  // with a tilde and lets the click below prove that it creates the folder.
  work.local_dir = home.dir / "Wrenharbor" / "Work";
  wired.feed(settings_event({work}));
  headless.run(app);
  headless.run(app);
  EXPECT_TRUE(drawn("text", "Work \u00B7 OneDrive"));
  EXPECT_TRUE(drawn("text", "~/Wrenharbor/Work"));
  click(headless, app, find("button", with_glyph(icons::FOLDER_OPEN, "Open")));
  // The folder that does not exist yet is made, then handed to the opener.
  EXPECT_TRUE(fs::is_directory(work.local_dir));
  EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{work.local_dir.string() + "|"});
  // Starts from the other tab, so that "Folders" is seen to choose tab 0 and not just the
  // account's page.
  app.account_tab = 1;
  click(headless, app, find("button", "Folders"));
  EXPECT_EQ(app.page, Page::of_account("work"));
  EXPECT_EQ(app.account_tab, 0);
}

TEST(Overview, NoticeCardsComeInTheirOrderAccountByAccount) {
  HeadlessFrame headless(ImVec2(980, 4000));  // tall enough to draw every card
  shell_test::Home home;
  Wired wired;
  App& app = *wired.app;
  pages_test::populate(wired, home.dir.path());
  headless.run(app);
  headless.run(app);
  // Keeps the headings that start to the right of the 232-point side panel; its own, such as
  // "Accounts", would otherwise be mixed into the list.
  std::vector<std::string> headings;
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == "heading" && d.min.x > 232) headings.push_back(d.label);
  // The whole list is compared, so a missing, extra or misplaced card fails. Those about downloads
  // and the update come before those of single accounts.
  const std::vector<std::string> expected{"Downloading 2 files",
                                          "Wrenharbor 0.29.0 is available",
                                          "6 placeholders deleted in Work",
                                          "2 new folders in Photos",
                                          "Accounts on this computer",
                                          "Recent activity"};
  EXPECT_EQ(headings, expected);
  // The conflicts card of Photos comes after its new folders (its title is a text).
  const Drawn folders = find("heading", "2 new folders in Photos");
  const Drawn conflicts = find("text", "4 conflicts in Photos");
  const Drawn accounts = find("heading", "Accounts on this computer");
  // The conflicts card is missing from the list above, so its place is checked by height: below
  // the new folders and above the accounts.
  EXPECT_LT(folders.min.y, conflicts.min.y);
  EXPECT_LT(conflicts.min.y, accounts.min.y);
}

TEST(Overview, WithoutSettingsTheOverviewShowsStartingAndEmptyCards) {
  HeadlessFrame headless;
  Wired wired;
  headless.run(*wired.app);
  EXPECT_TRUE(drawn("text", "Starting…"));
  // Nothing is syncing yet, so the button is enabled even before any account is known.
  EXPECT_FALSE(disabled(find("button", sync_now)));
  EXPECT_TRUE(drawn("heading", "Accounts on this computer"));
  EXPECT_TRUE(drawn("text", "Nothing yet."));
  // Three cards (status, accounts, recent activity), each named by its title.
  std::size_t cards = 0;
  for (const Drawn& d : wrenharbor::ui::recorded()) cards += d.role == "card" ? 1 : 0;
  // Counting the cards also shows that no notice card is drawn when there is nothing to tell.
  EXPECT_EQ(cards, 3u);
  EXPECT_TRUE(drawn("card", "Accounts on this computer"));
}

TEST(Overview, RecentActivityShowsTheFourNewestAndViewAllOpensTheActivityPage) {
  HeadlessFrame headless(ImVec2(980, 2000));
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a", "Work")}));
  // Fed from oldest to newest, so "entry 6" is the latest.
  for (int i = 1; i <= 6; ++i) wired.feed(engine::Event{engine::Event::Info{"entry " + std::to_string(i), "a"}});
  headless.run(app);
  headless.run(app);
  // Four of six are shown: entries 3 to 6 must be drawn, 1 and 2 must not.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(drawn("text", "entry " + std::to_string(i)), i > 2) << i;
  click(headless, app, find("link", "View all"));
  EXPECT_EQ(app.page, Page{Page::Activity});
}

TEST(Overview, TheAppearanceButtonCyclesSystemLightDark) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  headless.run(app);
  // The value starts at 0 and goes up by one with each click. After 2 it returns to 0, and the
  // fourth click shows that the round begins again.
  for (std::uint8_t expected : {1, 2, 0, 1}) {
    click(headless, app, find("button", "Change the appearance"));
    EXPECT_EQ(app.appearance, expected);
  }
}

TEST(ShortPath, TheHomeFolderIsWrittenAsATilde) {
  shell_test::Env env;
  env.set("HOME", "/home/u");
  EXPECT_EQ(pages::short_path("/home/u/Wrenharbor/Work"), "~/Wrenharbor/Work");
  // The home folder itself becomes "~/", with the slash, and not a bare tilde.
  EXPECT_EQ(pages::short_path("/home/u"), "~/");
  // "/home/u2" begins with the same letters as "/home/u" but is another folder, so the match must
  // end at a whole path part.
  EXPECT_EQ(pages::short_path("/home/u2/x"), "/home/u2/x");
  EXPECT_EQ(pages::short_path("/srv/data"), "/srv/data");
  // The byte 0xff is not valid UTF-8; it is drawn as the replacement character and the rest of the
  // name is kept.
  EXPECT_EQ(pages::short_path(std::string("/home/u/bad\xff.txt")), "~/bad\uFFFD.txt");
  // A slash at the end of HOME must not change the result: still "~/Docs", neither "~Docs" nor
  // "~//Docs".
  env.set("HOME", "/home/u/");
  EXPECT_EQ(pages::short_path("/home/u/Docs"), "~/Docs");
  // Without HOME there is nothing to shorten, so the path comes back whole.
  env.unset("HOME");
  EXPECT_EQ(pages::short_path("/home/u/Docs"), "/home/u/Docs");
}

}  // namespace
