// The controller folding engine events into the App.

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/open.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using engine::Event;
using wrenharbor::EntryKind;
using wrenharbor::Page;
using wrenharbor_core::snapshot::ChangeKind;
using wrenharbor_core::snapshot::FileChange;

TEST(Events, ASyncOfTwoHundredFiftyChangesShowsTwoHundredAndACountOfTheRest) {
  Wired wired;
  std::vector<FileChange> changes;
  for (int i = 0; i < 250; ++i) changes.push_back(FileChange{"dir/sub/file" + std::to_string(i), ChangeKind::Uploaded});
  // The first change lies in the top folder and has another kind, which shows both how a path
  // without a folder is split and that the order of the list is kept.
  changes[0] = FileChange{"top.txt", ChangeKind::Conflicted};
  wired.feed(Event{Event::SyncChanges{"a", changes}});
  wired.frame();
  const auto& activity = wired.app->activity;
  // 200 changes plus one summary for the remaining 50. The first change ends up at the front and
  // the summary behind them all, at index 200.
  ASSERT_EQ(activity.size(), 201u);
  EXPECT_EQ(activity[0].text, "top.txt");
  // A file in the top folder has an empty detail, while the summary, which names no file, has none
  // at all.
  EXPECT_EQ(activity[0].detail, "");
  EXPECT_EQ(activity[0].kind, EntryKind::Conflicted);
  EXPECT_EQ(activity[0].account, "a");
  EXPECT_EQ(activity[1].text, "file1");
  EXPECT_EQ(activity[1].detail, "dir/sub");
  EXPECT_EQ(activity[1].kind, EntryKind::Uploaded);
  EXPECT_EQ(activity[199].text, "file199");
  EXPECT_EQ(activity[200].kind, EntryKind::Info);
  EXPECT_EQ(activity[200].text, "50 more files changed.");
  EXPECT_FALSE(activity[200].detail);
}

TEST(Events, SyncProgressAndEndKeepTheRunningSyncQueueErrorsAndLastSync) {
  Wired wired;
  App& app = *wired.app;
  // Both accounts wait at first; progress of "a" shows that its turn has come and takes it off the
  // queue, leaving "b".
  app.queued = {"a", "b"};
  wired.feed(Event{Event::SyncProgress{"a", "1 of 2 files", {engine::Transfer{"x", true, 0.5f}}, 0.5f}});
  wired.frame();
  ASSERT_TRUE(app.syncing);
  EXPECT_EQ(app.syncing->text, "1 of 2 files");
  EXPECT_EQ(app.syncing->transfers.size(), 1u);
  EXPECT_EQ(app.queued, (std::set<std::string>{"b"}));

  // The end of another account's sync leaves the running one.
  wired.feed(Event{Event::SyncEnded{"b", "Cannot reach the server", false}});
  wired.frame();
  EXPECT_TRUE(app.syncing);
  // An end takes its account off the queue even when no progress of that account was seen, as for
  // "b" here.
  EXPECT_TRUE(app.queued.empty());
  EXPECT_EQ(app.errors.at("b"), "Cannot reach the server");
  EXPECT_EQ(app.activity.front().kind, EntryKind::Error);

  // Both ends are folded by one frame, in the order they were fed, so the entry of "b" is the
  // newest afterwards.
  wired.feed(Event{Event::SyncEnded{"a", "Up to date", true}});
  wired.feed(Event{Event::SyncEnded{"b", "Synced", true}});
  wired.frame();
  EXPECT_FALSE(app.syncing);
  // The successful end of "b" removed the error its failed sync had left.
  EXPECT_TRUE(app.errors.empty());
  EXPECT_EQ(app.last_sync.size(), 2u);
  EXPECT_EQ(app.activity.front().kind, EntryKind::Synced);
  EXPECT_EQ(app.activity.front().text, "Synced");
}

TEST(Events, AnErrorWithoutAccountWhileAddingAlsoGoesToTheAddAccountPage) {
  Wired wired;
  App& app = *wired.app;
  // Nobody is adding an account yet, so this error goes to the activity list alone.
  wired.feed(Event{Event::Error{"Not now", std::nullopt}});
  wired.frame();
  EXPECT_FALSE(app.add_error);
  EXPECT_EQ(app.activity.size(), 1u);

  app.adding = true;
  wired.feed(Event{Event::Error{"Wrong password", std::nullopt}});
  // An error that names an account does not replace the message on the page, although it comes
  // later. The list gets both, which makes three entries with the one from before.
  wired.feed(Event{Event::Error{"Of an account", std::string("a")}});
  wired.frame();
  EXPECT_FALSE(app.adding);
  EXPECT_EQ(app.add_error, "Wrong password");
  EXPECT_EQ(app.activity.size(), 3u);

  // A new step of adding clears it; a step of signing in again does not.
  using wrenharbor_core::signin::SignInStep;
  // The step carries an account id, which marks it as signing in again and not as adding.
  wired.feed(Event{Event::SignIn{SignInStep{SignInStep::Working{std::string("a")}}}});
  wired.frame();
  EXPECT_EQ(app.add_error, "Wrong password");
  app.answer = "typed";
  // Without an account id the step belongs to adding. The typed answer survives the question and
  // is emptied only when the sign-in becomes idle.
  wired.feed(Event{Event::SignIn{SignInStep{SignInStep::Question{"name", "help", "", std::nullopt}}}});
  wired.frame();
  EXPECT_FALSE(app.add_error);
  EXPECT_EQ(app.answer, "typed");
  wired.feed(Event{Event::SignIn{SignInStep{SignInStep::Idle{}}}});
  wired.frame();
  EXPECT_EQ(app.answer, "");
  EXPECT_TRUE(app.sign_in.is_idle());
}

TEST(Events, TheFirstSettingsOpenAnAccountThatWaitsForItsFoldersLaterOnlyANewAccount) {
  Wired wired;
  App& app = *wired.app;
  auto waiting = account("w", "Waiting");
  waiting.awaiting_selection = true;
  wrenharbor_core::settings::Settings first;
  first.sync_interval_minutes = 25;
  // The waiting account is second in the list, so its page opens because of its flag and not
  // because of its position.
  first.accounts = {account("a"), waiting};
  // Left over from an earlier attempt: settings that bring a new account end the adding and clear
  // its error.
  app.adding = true;
  app.add_error = "old";
  wired.feed(Event{Event::SettingsChanged{first}});
  wired.frame();
  EXPECT_EQ(app.page, Page::of_account("w"));
  EXPECT_EQ(app.interval, 25u);
  EXPECT_FALSE(app.adding);
  EXPECT_FALSE(app.add_error);

  // A rename opens nothing; the interval being edited is not overwritten.
  app.page = Page{Page::Settings};
  // Differs from both the stored 25 and the 30 that comes next, so an overwrite from either would
  // show.
  app.interval = 7;
  auto renamed = first;
  renamed.accounts[0].name = "Renamed";
  renamed.sync_interval_minutes = 30;
  wired.feed(Event{Event::SettingsChanged{renamed}});
  wired.frame();
  EXPECT_EQ(app.page, Page{Page::Settings});
  EXPECT_EQ(app.interval, 7u);

  // A new account opens its page on its first tab.
  app.account_tab = 2;
  // Built from the settings sent last, so the id "n" is the only difference that can open a page.
  auto added = renamed;
  added.accounts.push_back(account("n"));
  wired.feed(Event{Event::SettingsChanged{added}});
  wired.frame();
  EXPECT_EQ(app.page, Page::of_account("n"));
  EXPECT_EQ(app.account_tab, 0);
}

TEST(Events, AnAccountThatIsGoneTakesItsStateAndPageAlong) {
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({account("a"), account("b")}));
  wired.frame();
  // The subscript alone creates an empty tree, which is enough to see it removed.
  app.trees["b"];
  app.storage["b"] = {1, 2};
  // A second account's use is stored as well, to show that only the entry of the missing account
  // goes.
  app.storage["a"] = {3, 4};
  app.storage_unknown.insert("b");
  app.new_folders["b"] = {"x"};
  app.errors["b"] = "e";
  app.last_sync["b"] = "10:00";
  app.queued.insert("b");
  // The last field is the account being signed in again. This form belongs to "b" and must close
  // with it.
  app.password_form = wrenharbor::PasswordForm{"icloud", "", "", "", "", "", std::string("b")};
  app.keys_form = wrenharbor::PasswordForm{"s3", "", "", "", "", "", std::nullopt};
  app.page = Page::of_account("b");

  // "b" is dropped simply by its absence from the new list; no event says that it was removed.
  wired.feed(settings_event({account("a")}));
  wired.frame();
  EXPECT_TRUE(app.trees.empty());
  EXPECT_EQ(app.storage.size(), 1u);
  EXPECT_TRUE(app.storage_unknown.empty());
  EXPECT_TRUE(app.new_folders.empty());
  EXPECT_TRUE(app.errors.empty());
  EXPECT_EQ(app.last_sync.size(), 1u);  // kept, as the queue is
  EXPECT_EQ(app.queued.size(), 1u);
  EXPECT_FALSE(app.password_form);
  EXPECT_TRUE(app.keys_form);  // adding an account: no account id
  EXPECT_EQ(app.page, Page{});
}

TEST(Events, ReportsLandInTheirFields) {
  Wired wired;
  App& app = *wired.app;
  wired.feed(Event{Event::RcloneVersion{"v1.75.0", "/usr/bin/rclone"}});
  wired.feed(Event{Event::FolderListing{"a", "", std::vector<std::string>{"Docs", "Pics"}}});
  // A failed listing is kept as a node of its own with the reason, beside the listed top folder of
  // the same account.
  wired.feed(Event{Event::FolderListing{"a", "Docs", std::unexpected(std::string("gone"))}});
  wired.feed(Event{Event::StorageUse{"a", 5, 10}});
  wired.feed(Event{Event::StorageUse{"b", 5, 10}});
  // The use of "b" was known a moment ago. The report without numbers takes it out of the known
  // ones and puts it among the unknown, so an account is not in both.
  wired.feed(Event{Event::StorageUse{"b", std::nullopt, std::nullopt}});
  wired.feed(Event{Event::NewFolders{"a", {"New"}}});
  wired.feed(Event{Event::UpdateAvailable{{"9.9.9", "https://example.invalid/r"}}});
  wired.feed(Event{Event::Downloads{{engine::DownloadProgress{"a", "f.txt", 3, 9}}}});
  wired.feed(Event{Event::Info{"Note", std::string("a")}});
  wired.feed(Event{Event::Fatal{"Broken"}});
  wired.frame();
  EXPECT_EQ(app.rclone, (std::pair<std::string, fs::path>{"v1.75.0", "/usr/bin/rclone"}));
  EXPECT_EQ(app.trees["a"].nodes.at(""), (wrenharbor::DirNode{wrenharbor::DirNode::Listed{{"Docs", "Pics"}}}));
  EXPECT_EQ(app.trees["a"].nodes.at("Docs"), (wrenharbor::DirNode{wrenharbor::DirNode::Failed{"gone"}}));
  EXPECT_EQ(app.storage, (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{{"a", {5, 10}}}));
  EXPECT_EQ(app.storage_unknown, (std::set<std::string>{"b"}));
  EXPECT_EQ(app.new_folders["a"], (std::vector<std::string>{"New"}));
  EXPECT_EQ(app.update->version, "9.9.9");
  EXPECT_EQ(app.downloads.size(), 1u);
  // The fatal error came after this note, yet the note is still the newest entry: a fatal error
  // goes to its own field and not to the list.
  EXPECT_EQ(app.activity.front().text, "Note");
  EXPECT_EQ(app.fatal, "Broken");
}

TEST(Events, ASignInPageAndAnOpenedFileGoToTheOpenerAndAnythingElseIsRefused) {
  // Declared before the application state, so it is destroyed after it and is in place for every
  // opening of this test.
  StandInOpener opener;
  Wired wired;
  using wrenharbor_core::signin::SignInStep;
  wired.feed(Event{Event::SignIn{SignInStep{SignInStep::InBrowser{std::nullopt, "https://127.0.0.1:53682/auth"}}}});
  wired.feed(Event{Event::OpenFile{"a", "/home/u/Wrenharbor/a/report.pdf"}});
  wired.frame();
  auto calls = opener.wait_for(2);
  // The two openings may be recorded in either order, so they are sorted before the comparison.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"/home/u/Wrenharbor/a/report.pdf|", "https://127.0.0.1:53682/auth|"}));
  EXPECT_TRUE(wired.app->activity.empty());

  // A "page address" that is an option or another kind of address never reaches the opener.
  for (std::string bad : {"--help", "-x", "file:///etc/passwd", "javascript:alert(1)", "relative/path", "http://", ""}) {
    wired.feed(Event{Event::SignIn{SignInStep{SignInStep::InBrowser{std::nullopt, bad}}}});
    wired.frame();
    ASSERT_FALSE(wired.app->activity.empty()) << bad;
    EXPECT_EQ(wired.app->activity.front().kind, EntryKind::Error);
    EXPECT_NE(wired.app->activity.front().text.find("Wrenharbor does not open"), std::string::npos);
    // Emptied each round, so the next address has to produce an entry of its own; an entry left
    // over would satisfy the checks.
    wired.app->activity.clear();
  }
  // Leaves time for an opening that was started by mistake to be recorded; without the pause the
  // count could be taken too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(opener.calls().size(), 2u);
}

TEST(MayOpen, AbsolutePathsAndWebAddressesOnly) {
  EXPECT_TRUE(wrenharbor::may_open("/"));
  // The dash is harmless here because the path begins with a slash, so no program can take it for
  // an option.
  EXPECT_TRUE(wrenharbor::may_open("/home/u/-x"));
  // The scheme is compared without regard to case.
  EXPECT_TRUE(wrenharbor::may_open("HTTPS://Example.org/"));
  EXPECT_TRUE(wrenharbor::may_open("http://127.0.0.1:9/x"));
  EXPECT_FALSE(wrenharbor::may_open("ftp://example.org/"));
  EXPECT_FALSE(wrenharbor::may_open("https:/x"));
  // The explicit length keeps the zero byte and the "b" behind it in the view. Without it the view
  // would end at "/a", an ordinary absolute path.
  EXPECT_FALSE(wrenharbor::may_open(std::string_view("/a\0b", 4)));
  EXPECT_FALSE(wrenharbor::may_open("~/x"));
}

}  // namespace
