// The Account tab against a real engine: rename, the folder change through the dialog queue
// with the engine's checks, the local-only folders, and sign-out both ways with real files.
#include <gtest/gtest.h>

#include "account_fixture.hpp"

namespace account_test {
namespace {

// A folder dialog that answers each request with the next of the given answers.
void answer_folder_dialogs(App& app, std::vector<vetra_dialogs::Answer> answers,
                           std::shared_ptr<std::vector<vetra_dialogs::Request>> asked) {
  // Shared, so that copies of the presenter take from one queue. There must be an answer for each
  // request that comes: the front of an empty queue is undefined.
  auto queue = std::make_shared<std::vector<vetra_dialogs::Answer>>(std::move(answers));
  app.dialogs.presenter = [queue, asked](const vetra_dialogs::Request& request) {
    asked->push_back(request);
    vetra_dialogs::Answer next = queue->front();
    queue->erase(queue->begin());
    return next;
  };
}

// The answer of a user who picked exactly one folder.
vetra_dialogs::Answer chosen(const fs::path& folder) { return {vetra_dialogs::Answer::Paths{{folder}}}; }

TEST(AccountTab, RenameSendsTheTypedNameAndIsRefusedWhenEmptyOrUnchanged) {
  AccountPage fx({{"a1", "Account 1", ""}});
  fx.app().account_tab = 1;
  // The page has to be drawn first: the checks below expect the rename state to be filled with the
  // account's current name by then.
  fx.wait_for("text field", "Name");
  ASSERT_TRUE(fx.app().rename);
  EXPECT_EQ(fx.app().rename->second, "Account 1");
  struct Case {
    std::string typed;
    bool enabled;
  };
  // Blanks at the ends do not count: "  Account 1  " is the current name again and is refused, and
  // "   " is empty. The accepted case comes last because its text is the one that the click below
  // sends; "Holiday photos " is saved without its last blank.
  for (const Case& c : {Case{"Account 1", false}, Case{"   ", false}, Case{"", false}, Case{"  Account 1  ", false},
                        Case{"Holiday photos ", true}}) {
    SCOPED_TRACE("typed \"" + c.typed + "\"");
    // Set in the state that the text field edits, with no key presses; the frame after it draws
    // the button for the new text.
    fx.app().rename->second = c.typed;
    fx.frame();
    EXPECT_EQ(!has_word(find("button", "Rename"), "disabled"), c.enabled);
  }
  fx.click("button", "Rename");
  ASSERT_TRUE(fx.until([&] { return fx.account("a1")->name == "Holiday photos"; }));
  EXPECT_EQ(fx.account("a1")->local_dir, fx.local("a1"));  // the folder stays
  // Draws the page with the new name, which now equals the typed text, so there is nothing left to
  // rename.
  fx.frame();
  EXPECT_TRUE(has_word(find("button", "Rename"), "disabled"));
}

TEST(AccountTab, TheFolderChangeGoesThroughTheEnginesChecksAndEachRefusalIsShown) {
  AccountPage fx({{"a1", "Account 1", ""}, {"a2", "Account 2", ""}});
  // The first sync has to end before the clicks, since "Change…" is disabled while this account
  // syncs.
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  fx.app().account_tab = 1;
  const fs::path moved = fx.home() / "Elsewhere" / "Files";
  fs::create_directories(moved);
  struct Case {
    std::string name;
    fs::path folder;
    std::string message;  // empty: accepted
  };
  // The accepted folder stays last: the refused cases compare the account's folder with the one it
  // started with, which would fail after a successful move.
  const std::vector<Case> cases = {
      {"the home folder", fx.home(), "Select a folder inside your home folder"},
      {"inside another account's folder", fx.local("a2") / "inner", "A different account syncs"},
      {"a folder holding the settings", fx.home() / "config", "holds the Wrenharbor settings folder"},
      {"the settings folder itself", fx.settings_dir() / "sub", "Select a folder outside the Wrenharbor settings folder."},
      {"a folder of its own", moved, ""},
  };
  std::vector<vetra_dialogs::Answer> answers;
  // Answers are used up in order, so the answer at index i belongs to the case at index i.
  for (const auto& c : cases) answers.push_back(chosen(c.folder));
  auto asked = std::make_shared<std::vector<vetra_dialogs::Request>>();
  answer_folder_dialogs(fx.app(), answers, asked);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    fx.click("button", "Change…");
    // One click must ask exactly once: after the first case the count is 1, after the fifth it is
    // 5.
    ASSERT_EQ(asked->size(), i + 1);
    const auto& dialog = std::get<vetra_dialogs::FileDialog>(asked->back().value);
    EXPECT_EQ(dialog.kind, vetra_dialogs::FileDialogKind::PickFolder);
    // The dialog is expected to open at the folder that the account uses now.
    EXPECT_EQ(dialog.directory, fx.account("a1")->local_dir);
    if (c.message.empty()) {
      ASSERT_TRUE(fx.until([&] { return fx.account("a1")->local_dir == c.folder; }));
      fx.frame();
      EXPECT_TRUE(find("text", "~/Elsewhere/Files"));
    } else {
      EXPECT_NE(fx.wait_for_entry(c.message), "");
      EXPECT_EQ(fx.account("a1")->local_dir, fx.local("a1"));  // nothing moved
      // Empties the list, so that the wait of the next round cannot be met by an entry from this
      // one.
      fx.app().activity.clear();
    }
  }
}

TEST(AccountTab, AFolderKeptOnlyHereGoesBackToTheSyncWithItsButton) {
  // The file is made before the engine starts, so the folder already has content when the engine
  // first reads the account.
  AccountPage fx({{"a1", "Account 1", "local_only = [\"Drafts\"]\n"}}, [](const AccountPage& page) {
    wrenharbor_testing::write_file(page.local("a1") / "Drafts/idea.txt", "idea");
  });
  fx.app().account_tab = 1;
  fx.wait_for("text", "Drafts");
  EXPECT_TRUE(find("text", "Only on this computer. This folder does not sync."));
  fx.click("button", "Sync");
  // The setting changes first and the upload follows with a sync, which is why the second wait
  // gets more time.
  ASSERT_TRUE(fx.until([&] { return fx.account("a1")->local_only.empty(); }));
  ASSERT_TRUE(fx.until([&] { return fs::exists(fx.cloud("a1") / "Drafts/idea.txt"); }, 60s));
  fx.frame();
  EXPECT_FALSE(find("text", "Only on this computer. This folder does not sync."));
}

TEST(SignOut, KeepingTheFolderRemovesTheAccountAndLeavesItsFiles) {
  AccountPage fx({{"a1", "Account 1", ""}, {"a2", "Account 2", ""}});
  // Written to the account's folder so that the end of the test can prove that signing out left
  // the content alone.
  wrenharbor_testing::write_file(fx.local("a1") / "mine.txt", "stays");
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  fx.app().account_tab = 1;
  fx.click("button", "Sign out…");
  fx.wait_for("dialog", "");
  EXPECT_TRUE(has_word(find("radio button", "Keep the folder on this computer"), "selected"));
  // Cancel closes it; opened again, the choice starts at "keep".
  fx.click("radio button", "Move the folder to the Trash");
  // Shows that the choice really changed before "Cancel"; without this, finding "keep" on
  // reopening would prove nothing.
  EXPECT_TRUE(fx.app().sign_out->trash);
  fx.click("button", "Cancel");
  EXPECT_FALSE(fx.app().sign_out);
  fx.click("button", "Sign out…");
  ASSERT_TRUE(fx.app().sign_out);
  EXPECT_FALSE(fx.app().sign_out->trash);

  // The two blanks pick the dialog's button with the icon. The page's own "Sign out…" ends
  // differently and does not match.
  fx.click("button", "  Sign out");
  ASSERT_TRUE(fx.until([&] { return fx.account("a1") == nullptr; }));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.local("a1") / "mine.txt"), "stays");
  // A trashed folder would lie here under its own name, "a1".
  EXPECT_FALSE(fs::exists(fx.trash() / "a1"));
  fx.wait_for_entry("You signed out of \"Account 1\"");
}

TEST(SignOut, MovingToTheTrashSyncsOneLastTimeThenTrashesTheFolderWithTheFoldersItShowed) {
  AccountPage fx({{"a1", "Account 1", ""}, {"a2", "Account 2", ""}});
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  // A change since the last sync, and a hidden folder with a file that exists only here.
  wrenharbor_testing::write_file(fx.local("a1") / "late.txt", "late");
  // The dialog is expected to name this folder and not late.txt, which the last sync still sends
  // online.
  wrenharbor_testing::write_file(fx.local("a1") / ".notes/n.txt", "n");
  fx.app().account_tab = 1;
  fx.click("button", "Sign out…");
  fx.click("radio button", "Move the folder to the Trash");
  fx.wait_for("text", "These folders are only on this computer. They go to the Trash too: .notes.");
  fx.click("button", "  Sign out");
  // The dialog closes on the click, while the engine still has its last sync and the move to the
  // Trash ahead.
  EXPECT_FALSE(fx.app().sign_out);
  ASSERT_TRUE(fx.until([&] { return fx.account("a1") == nullptr; }, 60s));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.cloud("a1") / "late.txt"), "late");  // the last sync sent it
  EXPECT_FALSE(fs::exists(fx.local("a1")));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.trash() / "a1" / "late.txt"), "late");
  // The hidden folder was not sent online, so its copy in the Trash is the one that has to
  // survive.
  EXPECT_EQ(wrenharbor_testing::read_file(fx.trash() / "a1" / ".notes/n.txt"), "n");
  EXPECT_TRUE(fx.account("a2"));
}

TEST(SignOut, AFolderMadeAfterTheDialogOpenedMakesTheEngineRefuseAndTheWindowSaysSo) {
  AccountPage fx({{"a1", "Account 1", ""}, {"a2", "Account 2", ""}});
  ASSERT_TRUE(fx.until([&] { return fx.app().last_sync.contains("a1"); }, 60s));
  fx.app().account_tab = 1;
  fx.click("button", "Sign out…");
  fx.click("radio button", "Move the folder to the Trash");
  EXPECT_FALSE(find("text", "These folders are only on this computer. They go to the Trash too:"));
  // Made while the dialog is open: the dialog's list does not hold it.
  wrenharbor_testing::write_file(fx.local("a1") / ".secret/key.txt", "k");
  fx.click("button", "  Sign out");
  // The engine compares the folders sent with the command with those it finds itself. ".secret" is
  // missing from the command, so it refuses and names the folder in its message.
  const std::string refusal = fx.wait_for_entry("the sign-out window did not show them", 60s);
  EXPECT_NE(refusal.find(".secret"), std::string::npos) << refusal;
  // A refusal must leave everything as it was: the account is still there, the file is in its
  // place and the Trash has no folder of this account.
  EXPECT_TRUE(fx.account("a1"));
  EXPECT_EQ(wrenharbor_testing::read_file(fx.local("a1") / ".secret/key.txt"), "k");
  EXPECT_FALSE(fs::exists(fx.trash() / "a1"));
}

}  // namespace
}  // namespace account_test
