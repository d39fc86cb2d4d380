// The notice cards in headless frames: the deleted placeholders answered both ways against a
// real engine with real files, and the other cards' texts, lists and commands with events fed in.

#include <gtest/gtest.h>

#include <variant>

#include "pages_fixture.hpp"
#include "ui/icons.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"

namespace {

using namespace pages_test;
using namespace std::chrono_literals;
using shell_test::account;
using shell_test::settings_event;
using shell_test::Wired;
namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
namespace icons = wrenharbor::icons;
using wrenharbor_testing::write_file;

// An account "a1" (OneDrive, a `type = local` remote) whose folder "Docs" is online only: the
// user deleted the placeholder of "Docs/gone.txt" and kept that of "Docs/kept.txt". The account
// waits for its folders to be chosen, so the engine starts no sync of its own meanwhile.
struct DeletedPlaceholders {
  // Members are built in the order they are declared, so `home` must stay above `local` and
  // `cloud`, whose paths come from it. The reverse order at the end destroys `app` before the
  // folders it works in.
  shell_test::Home home;
  fs::path local = home.dir / "local" / "a1";
  fs::path cloud = home.dir / "cloud" / "a1";
  HeadlessFrame headless{ImVec2(980, 1400)};
  std::unique_ptr<App> app;

  // Lays out the whole state on disk first and spawns the engine last, so whatever it reads at its
  // start is already there.
  DeletedPlaceholders() {
    // A `type = local` remote reads the account's remote path from the daemon's working folder.
    fs::current_path("/");
    // Both files exist online, but only "kept.txt" gets a placeholder below. The missing one for
    // "gone.txt" is the deletion that the card asks about.
    write_file(cloud / "Docs" / "gone.txt", "online");
    write_file(cloud / "Docs" / "kept.txt", "online");
    write_file(local / "Docs" / "kept.txt.wrenharbor", "");
    // `substr(1)` drops the leading slash: "/tmp/x/cloud/a1" is written as "tmp/x/cloud/a1", which
    // leads back to the same folder only from "/". The deletion is already listed in
    // `pending_deletes`, so the tests need not wait for the engine to notice it.
    write_file(home.settings_dir() / "settings.toml",
               "check_updates = false\n\n[[accounts]]\nid = \"a1\"\nname = \"Work\"\nprovider = \"onedrive\"\n"
               "local_dir = \"" + local.string() + "\"\nremote_path = \"" + cloud.string().substr(1) +
                   "\"\nonline_only = [\"Docs\"]\npending_deletes = [\"Docs/gone.txt\"]\nneeds_resync = false\n"
                   "awaiting_selection = true\n");
    write_file(home.settings_dir() / "rclone.conf", wrenharbor_testing::local_remotes_config({"a1"}));
    // The record names both files as online, in agreement with the cloud folder; "gone.txt" is in
    // it although its placeholder is no longer on disk.
    wrenharbor_core::ondemand::OnDemand record;
    record.open_folders = {"Docs"};
    record.online_files = {"Docs/gone.txt", "Docs/kept.txt"};
    EXPECT_TRUE(record.save(wrenharbor_core::ondemand::OnDemand::file(home.settings_dir(), "a1")));
    // The engine's callback and the App share this one object, so the engine wakes the same App
    // that reads its events.
    auto wake = std::make_shared<wrenharbor::wake::Wake>();
    app = std::make_unique<App>(engine::spawn(wrenharbor::wake::Wake::callback(wake), wrenharbor_testing::rclone_program(),
                                              wrenharbor_testing::loopback_env()),
                                wake);
    app->shown = true;
  }
  // The engine is shut down while the working folder is still "/" and the files still exist,
  // because the members are destroyed only after this body has run.
  ~DeletedPlaceholders() {
    app->engine.shutdown();
    fs::current_path(cwd);
  }
  // Although it is declared below the constructor, this is initialised before the constructor's
  // body runs, so it holds the folder from before the change to "/".
  fs::path cwd = fs::current_path();

  // Draws a frame about every 20 ms until the condition holds or 30 seconds have passed. The extra
  // frame at the end makes the record show the state that met the condition, and the condition is
  // then asked once more, so one that held only for a moment gives false.
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      headless.run(*app);
      std::this_thread::sleep_for(20ms);
    }
    headless.run(*app);
    return done();
  }
  // Null until the first settings arrive. The pointer leads into the App's current settings, so
  // ask again after each frame instead of keeping it.
  const wrenharbor_core::settings::Account* account() const {
    return app->settings ? app->settings->account("a1") : nullptr;
  }
  // False both before the settings arrive and after the question is answered. A test must
  // therefore see it true once before it waits for it to turn false, or that wait would end at
  // once.
  bool pending() const { return account() != nullptr && !account()->pending_deletes.empty(); }
};

TEST(DeletesCard, DeleteOnlineDeletesTheFileOnlineAndTheCardGoes) {
  DeletedPlaceholders fx;
  ASSERT_TRUE(fx.frames_until([&] { return fx.pending(); }));
  EXPECT_TRUE(drawn("heading", "1 placeholder deleted in Work"));
  EXPECT_TRUE(drawn("text", "Docs/gone.txt"));
  click(fx.headless, *fx.app, find("button", "Delete online"));
  // Waits for the two effects together, since the settings and the file online need not change in
  // the same frame.
  const bool done = fx.frames_until([&] { return !fx.pending() && !fs::exists(fx.cloud / "Docs" / "gone.txt"); });
  ASSERT_TRUE(done) << fx.pending();
  // Only the path listed in `pending_deletes` may go; its neighbour in the same online-only folder
  // shows that the folder itself was not deleted.
  EXPECT_TRUE(fs::exists(fx.cloud / "Docs" / "kept.txt"));
  EXPECT_FALSE(drawn("heading", "1 placeholder deleted in Work"));
}

TEST(DeletesCard, KeepOnlineKeepsTheFileOnlineAndTheCardGoes) {
  DeletedPlaceholders fx;
  ASSERT_TRUE(fx.frames_until([&] { return fx.pending(); }));
  click(fx.headless, *fx.app, find("button", "Keep online"));
  ASSERT_TRUE(fx.frames_until([&] { return !fx.pending(); }));
  EXPECT_TRUE(fs::exists(fx.cloud / "Docs" / "gone.txt"));
  EXPECT_FALSE(drawn("heading", "1 placeholder deleted in Work"));
  // The entry is waited for on its own, because it may arrive later than the settings that emptied
  // the list.
  ASSERT_TRUE(fx.frames_until([&] { return !fx.app->activity.empty(); }));
  EXPECT_EQ(fx.app->activity.front().text, "The files stay online. Their placeholders come back at the next sync.");
}

// An App with the accounts fed in, drawn on a window tall enough for every card.
struct Fed {
  HeadlessFrame headless{ImVec2(980, 3000)};
  Wired wired;
  // Bound to the App that `wired` owns, so `wired` must be declared above it.
  App& app = *wired.app;
  // Feeds the accounts as one settings event and runs two frames; each frame makes the record
  // anew, so the tests read that of the second.
  void show(std::vector<wrenharbor_core::settings::Account> accounts) {
    wired.feed(settings_event(std::move(accounts)));
    headless.run(app);
    headless.run(app);
  }
};

TEST(DeletesCard, ListsFivePathsInOrderAndTellsWhetherTheProviderHasATrash) {
  struct Case {
    const char* provider;
    std::size_t paths;
    bool trash;
  };
  // The path counts lie around the limit of five: 5 fits exactly, 6 leaves "and 1 more" and 7
  // leaves "and 2 more". The unknown provider shows that the card promises no trash when it knows
  // of none.
  for (const Case& c : {Case{"onedrive", 5, true}, Case{"dropbox", 6, true}, Case{"sftp", 7, false},
                        Case{"no-such-provider", 1, false}}) {
    SCOPED_TRACE(c.provider);
    Fed fed;
    auto a = account("a", "Work");
    a.provider = c.provider;
    // Made in another order than they are listed.
    for (std::size_t i = c.paths; i > 0; --i) a.pending_deletes.insert("f" + std::to_string(i) + ".txt");
    fed.show({a});
    // Checks both sides of the limit: with 7 paths, f1 to f5 must be drawn, f6 and f7 must not.
    for (std::size_t i = 1; i <= c.paths; ++i) EXPECT_EQ(drawn("text", "f" + std::to_string(i) + ".txt"), i <= 5) << i;
    // With a single path there is no "f2.txt" to compare with.
    if (c.paths > 1) {
      EXPECT_LT(find("text", "f1.txt").min.y, find("text", "f2.txt").min.y);
    }
    // The line may appear only above five paths. At exactly five the label looked for is "and 0
    // more", and with one path the unsigned difference wraps to a huge number; neither may be
    // drawn.
    EXPECT_EQ(drawn("text", "and " + std::to_string(c.paths - 5) + " more"), c.paths > 5);
    const std::string label(wrenharbor_core::providers::provider_label(c.provider));
    const std::string trash = "The files are still online. Do you want to delete them online too? " + label +
                              " keeps deleted files in its trash for some days.";
    const std::string none = "The files are still online. Do you want to delete them online too? " + label +
                             " has no trash: you cannot get the files back.";
    EXPECT_TRUE(drawn("text", c.trash ? trash : none));
  }
}

TEST(NewFoldersCard, SyncAndDoNotSyncSendTheirCommandsAndTheRowsStayUntilTheEngineAnswers) {
  Fed fed;
  auto a = account("a", "Photos");
  a.provider = "dropbox";
  // The folders are fed ahead of the settings that first name account "a", and the card must still
  // find the account's name for its heading.
  fed.wired.feed(engine::Event{engine::Event::NewFolders{"a", {"Holiday", "Scans"}}});
  fed.show({a});
  EXPECT_TRUE(drawn("heading", "2 new folders in Photos"));
  const auto syncs = find_all("button", with_glyph(icons::UPLOAD, "Sync"));
  const auto keeps = find_all("button", "Do not sync");
  ASSERT_EQ(syncs.size(), 2u);
  ASSERT_EQ(keeps.size(), 2u);
  // Takes out what was sent so far, so that the count below covers the two clicks alone.
  fed.wired.sent();
  // Both buttons come from the record made before the first click. The second click still hits its
  // target because the rows stay where they are until the engine answers.
  click(fed.headless, fed.app, syncs[0]);
  click(fed.headless, fed.app, keeps[1]);
  const auto sent = fed.wired.sent();
  ASSERT_EQ(sent.size(), 2u);
  // The first row's "Sync" becomes `SetKeep` with `keep` true, while "Do not sync" on the second
  // row is a different command, `KeepLocalOnly`, and not `SetKeep` with false.
  const auto* keep = std::get_if<engine::Command::SetKeep>(&sent[0].value);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->account, "a");
  EXPECT_EQ(keep->folder, "Holiday");
  EXPECT_TRUE(keep->keep);
  const auto* local = std::get_if<engine::Command::KeepLocalOnly>(&sent[1].value);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->account, "a");
  EXPECT_EQ(local->folder, "Scans");
  // No answer has been fed yet, so the click alone must not have removed the row.
  EXPECT_TRUE(drawn("text", "Holiday"));
  // The engine's next list takes the folders away; an empty list shows no card.
  fed.wired.feed(engine::Event{engine::Event::NewFolders{"a", {}}});
  fed.headless.run(fed.app);
  EXPECT_FALSE(drawn("heading", "2 new folders in Photos"));
  EXPECT_FALSE(drawn("text", "Holiday"));
}

TEST(ConflictsCard, ListsThreeConflictsAndResolveOpensTheDialogOfItsAccount) {
  // Three conflicts fill the card exactly; the fourth checks that the rest is counted and not
  // listed.
  for (std::size_t count : {3u, 4u}) {
    SCOPED_TRACE(count);
    Fed fed;
    auto a = account("a", "Photos");
    for (const char* path : {"Albums/beach.jpg", "notes.txt", "Scans/2026/passport.pdf", "late.txt"}) {
      // Stops before "late.txt" when the count is 3, so that path exists only in the run with 4.
      if (a.conflicts.size() == count) break;
      a.conflicts.push_back(wrenharbor_core::conflicts::Conflict{path, {}});
    }
    // Account "b" stands first and has no conflicts, so opening the dialog for "a" proves that the
    // button uses its card's account and not the first in the settings.
    fed.show({account("b"), a});
    EXPECT_TRUE(drawn("text", std::to_string(count) + " conflicts in Photos"));
    EXPECT_TRUE(drawn("text", "beach.jpg"));
    // A path is drawn in two texts, its last part and the folder before it:
    // "Scans/2026/passport.pdf" gives "passport.pdf" and "Scans/2026".
    EXPECT_TRUE(drawn("text", "Albums"));
    EXPECT_TRUE(drawn("text", "passport.pdf"));
    EXPECT_TRUE(drawn("text", "Scans/2026"));
    EXPECT_TRUE(drawn("text", "notes.txt"));  // no folder of its own
    EXPECT_FALSE(drawn("text", "late.txt"));
    EXPECT_EQ(drawn("text", "and 1 more"), count == 4);
    // No dialog is open (an open one would cover the card); the click opens the one of "a".
    EXPECT_FALSE(fed.app.conflicts_for);
    click(fed.headless, fed.app, find("button", "Resolve conflicts"));
    EXPECT_EQ(fed.app.conflicts_for, "a");
    EXPECT_TRUE(drawn("text", "Choose the version to keep"));
  }
}

TEST(UpdateCard, DownloadOpensOnlyAWebPageAndNotNowPutsTheOfferAway) {
  shell_test::StandInOpener opener;
  Fed fed;
  fed.wired.feed(engine::Event{engine::Event::UpdateAvailable{{"0.29.0", "https://example.org/releases/0.29.0"}}});
  fed.show({account("a")});
  EXPECT_TRUE(drawn("heading", "Wrenharbor 0.29.0 is available"));
  click(fed.headless, fed.app, find("button", with_glyph(icons::DOWNLOAD, "Download")));
  // Waits for the call to be noted, as the opener need not have run by the time the click's frames
  // end.
  EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{"https://example.org/releases/0.29.0|"});
  EXPECT_TRUE(fed.app.update);  // the offer stays

  // An address that is no web page is never handed to the opener.
  fed.app.update = wrenharbor_core::update::Update{"0.29.1", "file:///etc/passwd"};
  fed.headless.run(fed.app);
  click(fed.headless, fed.app, find("button", with_glyph(icons::DOWNLOAD, "Download")));
  // Nothing signals that a call did not happen, so the test gives a wrong one time to show up. The
  // single call counted next is the earlier web page.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(opener.calls().size(), 1u);
  ASSERT_FALSE(fed.app.activity.empty());
  // The refusal is not silent: it leaves an error in the activity.
  EXPECT_EQ(fed.app.activity.front().kind, wrenharbor::EntryKind::Error);

  click(fed.headless, fed.app, find("button", "Not now"));
  EXPECT_FALSE(fed.app.update);
  EXPECT_FALSE(drawn("heading", "Wrenharbor 0.29.1 is available"));
}

TEST(DownloadsCard, EachDownloadShowsItsNameSizeAndProgress) {
  Fed fed;
  // Three kinds of total: a known one, none at all, and zero with 10 bytes already received, where
  // a plain division would have no usable result.
  fed.wired.feed(engine::Event{engine::Event::Downloads{{{"a", "Albums/Summer/beach.jpg", 2'000'000, 8'000'000},
                                                         {"a", "notes.txt", 512, std::nullopt},
                                                         {"a", "empty.bin", 10, 0}}}});
  fed.show({account("a")});
  EXPECT_TRUE(drawn("heading", "Downloading 3 files"));
  // Only the last part of "Albums/Summer/beach.jpg" is the name on the card.
  EXPECT_TRUE(drawn("text", "beach.jpg"));
  EXPECT_TRUE(drawn("text", "notes.txt"));
  namespace i18n = wrenharbor_core::i18n;
  EXPECT_TRUE(drawn("text", i18n::bytes(2'000'000) + " of " + i18n::bytes(8'000'000)));
  // Without a total the text is the received size alone, with no "of".
  EXPECT_TRUE(drawn("text", i18n::bytes(512)));
  // The states are gathered in drawing order, which is the order of the downloads in the event:
  // 2,000,000 of 8,000,000 is 25%, no total is indeterminate, and 10 of 0 is 100%.
  std::vector<std::string> bars;
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == "progress bar") bars.push_back(d.state);
  // After the status card's own bar (none while nothing syncs): 25 %, moving, capped at 100 %.
  EXPECT_EQ(bars, (std::vector<std::string>{"25%", "indeterminate", "100%"}));
}

}  // namespace
