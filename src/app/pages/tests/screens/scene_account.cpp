// Scenes of the account page: the Folders tab with a tree three levels deep in every keep
// state, the first-sync card, the sign-in-again card in its place, the Account tab, and the
// sign-out dialog over it.

#include "../populated.hpp"
#include "scenes.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

using pages_screens::Stage;
namespace engine = wrenharbor_core::engine;
using Event = engine::Event;

// The work account of the populated window, with folders in each state and its tree listed.
void account_with_tree(Stage& stage) {
  // Start from the populated window and then send changed settings over it. Both lists come from
  // three_accounts, so the second settings event differs from the first only in the fields set
  // below.
  pages_test::populate(stage.wired, stage.home);
  auto accounts = pages_test::three_accounts(stage.home);
  auto& work = accounts.front();
  work.pinned = {"Projects"};
  work.online_only = {"Music", "Videos"};
  work.pending_pin = {"Team"};
  // "Old" is in both pinned and pending_unpin: still a kept folder, with its release waiting. It
  // is inserted after the assignment to pinned above, which would otherwise replace it.
  work.pinned.insert("Old");
  work.pending_unpin = {"Old"};
  // "Videos" is online-only with its freeing still pending, while "Music" is online-only with
  // nothing pending. "Archive", listed below, is in none of these sets.
  work.pending_free = {"Videos"};
  work.local_only = {"Drafts"};
  // A real file in an on-demand folder: its row offers "Keep only online".
  wrenharbor_testing::write_file(work.local_dir / "Music" / "song.mp3", "la");
  stage.wired.feed(shell_test::settings_event(accounts));
  // Paths are relative to the account's root, with "" for the root itself. Each call answers for
  // one folder and names its direct children only, so a deeper level needs a call of its own.
  auto listed = [&](std::string path, std::vector<std::string> names) {
    stage.wired.feed(Event{Event::FolderListing{"work", std::move(path), std::move(names)}});
  };
  listed("", {"Projects", "Music", "Team", "Videos", "Old", "Archive"});
  listed("Projects", {"Drawings", "Site photos"});
  listed("Projects/Drawings", {"2026", "2027"});
  // An empty list is an answer too: this folder was listed and has no subfolders.
  // "Projects/Drawings/2027" gets no listing at all.
  listed("Projects/Drawings/2026", {});
  // A listing carries either names or an error text. This one carries the error, which is why it
  // can't go through the helper.
  stage.wired.feed(Event{Event::FolderListing{"work", "Archive", std::unexpected(std::string("directory not found"))}});
  // Run the controller so that the App takes in the settings and listings before its tree and page
  // are set by hand.
  stage.wired.frame();
  // Each path opened here was answered above, with names, an empty list or an error, so no open
  // row depends on a reply from an engine.
  stage.app.trees["work"].expanded = {"Projects", "Projects/Drawings", "Projects/Drawings/2026", "Archive"};
  stage.app.page = wrenharbor::Page::of_account("work");
}

// The constant exists so that add_scene runs at static initialisation; the setup itself runs
// later, once per language and theme, each time on a fresh App. The string is both the
// command-line name and the start of the file name, as in account-folders-en-light.png.
const bool folders = pages_screens::add_scene("account-folders", [](Stage& stage) {
  account_with_tree(stage);
  stage.app.account_tab = 0;
});

const bool folders_lower = pages_screens::add_scene("account-folders-lower", [](Stage& stage) {
  account_with_tree(stage);
  stage.app.account_tab = 0;
  // The page scrolls one notch a frame: 6 notches make 11 frames, with the wheel turned in frames
  // 2 to 7 and the rest left for settling.
  stage.wheel = 6;
});

const bool first_sync = pages_screens::add_scene("account-first-sync", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  auto accounts = pages_test::three_accounts(stage.home);
  // Index 2 is "server" in the order of three_accounts; the listing and the page below use that id
  // and must change with it.
  accounts[2].awaiting_selection = true;
  stage.wired.feed(shell_test::settings_event(accounts));
  stage.wired.feed(Event{Event::FolderListing{"server", "", std::vector<std::string>{"Backups", "Documents", "Media"}}});
  stage.wired.frame();
  stage.app.page = wrenharbor::Page::of_account("server");
  stage.app.account_tab = 0;
});

const bool sign_in_again = pages_screens::add_scene("account-sign-in-again", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  auto accounts = pages_test::three_accounts(stage.home);
  accounts[1].needs_sign_in = true;
  stage.wired.feed(shell_test::settings_event(accounts));
  stage.wired.feed(Event{Event::FolderListing{"photos", "", std::vector<std::string>{"Albums", "Scans"}}});
  stage.wired.frame();
  stage.app.page = wrenharbor::Page::of_account("photos");
  stage.app.account_tab = 0;
});

const bool settings = pages_screens::add_scene("account-settings", [](Stage& stage) {
  account_with_tree(stage);
  stage.app.account_tab = 1;
  // account_with_tree leaves the page on "work", so this has to come after it.
  stage.app.page = wrenharbor::Page::of_account("photos");
});

const bool settings_lower = pages_screens::add_scene("account-settings-lower", [](Stage& stage) {
  account_with_tree(stage);
  stage.app.account_tab = 1;
  stage.wheel = 8;
});

const bool sign_out = pages_screens::add_scene("account-sign-out", [](Stage& stage) {
  account_with_tree(stage);
  stage.app.account_tab = 1;
  // The page stays on "work", so the dialog lies over the Account tab of the same account it signs
  // out.
  stage.app.sign_out = wrenharbor::SignOut{"work", {".notes"}, true};
});

}  // namespace
