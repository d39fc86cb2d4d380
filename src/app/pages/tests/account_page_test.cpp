// The account page in headless frames of the whole window, fed with the engine's events: what
// each keep state shows, the tabs and the header, the cards' enabled states, the folder dialog's
// queue and the sign-out dialog while the account syncs.
#include <gtest/gtest.h>

#include <string>

#include "pages/sign_in_again.hpp"
#include "pages/short_path.hpp"
#include "pages_fixture.hpp"
#include "shell/tests/headless_frame.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/record.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace shell_test;
using wrenharbor::Page;
using wrenharbor::ui::Drawn;
using wrenharbor_core::settings::Account;
namespace i18n = wrenharbor_core::i18n;

// The label needs to match at its end, so an icon glyph before the text can be left out, and an
// empty label matches any widget of the role. The first match in recorded order wins. The pointer
// leads into the record, so copy the widget if it is needed after more frames.
const Drawn* find(std::string_view role, std::string_view label) {
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == role && d.label.ends_with(label)) return &d;
  return nullptr;
}
// Pads the state and the word with blanks so that whole words match: "selected" is found in
// "selected disabled" but not in "unselected". A null widget counts as not having the word.
bool has_word(const Drawn* d, std::string_view word) {
  return d != nullptr && (" " + d->state + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

// The window with one account's page, fed by the test.
struct Page_ {
  // The order of the fields matters: the home folder is made first and removed last, and `app`
  // refers into `wired`, so it must follow it.
  Home home;
  HeadlessFrame headless{ImVec2(980, 1100)};
  Wired wired;
  App& app = *wired.app;

  // Needs at least one account, because the first one's page is opened. The accounts are taken by
  // value, so the folders set here do not reach the caller's own copies.
  explicit Page_(std::vector<Account> accounts) {
    // The folder is named after the account's name, not its id: "Work" gives Wrenharbor/Work in
    // the home folder, which the header shows as ~/Wrenharbor/Work. The path is set but the folder
    // is not made.
    for (auto& a : accounts) a.local_dir = home.dir / "Wrenharbor" / a.name;
    wired.feed(settings_event(accounts));
    // One frame takes in the settings before the page names an account from them; two more then
    // draw that page.
    headless.run(app);
    app.page = Page::of_account(accounts.front().id);
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) headless.run(app);
  }
  void click(const Drawn* widget) {
    // A missing widget fails the test, but the assertion returns from this helper alone, so the
    // test body runs on.
    ASSERT_NE(widget, nullptr);
    pages_test::click(headless, app, *widget);
  }
  // Points at the widget long enough for its tooltip; the tooltip's text, or "".
  std::string hover_text(const Drawn* widget) {
    if (widget == nullptr) return "";
    ImGui::GetIO().MousePos = ImVec2((widget->min.x + widget->max.x) / 2, (widget->min.y + widget->max.y) / 2);
    frames(40);
    std::string text;
    // Reads the record of the last hovered frame; if several tooltips were recorded, the last one
    // counts.
    for (const auto& d : wrenharbor::ui::recorded())
      if (d.role == "tooltip") text = d.label;
    // Parks the pointer far outside the display, so that the next frame hovers nothing.
    ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
    return text;
  }
  // Plays the engine's answer to a folder request, for the account whose page is open at this
  // moment. The path "" is the root, and the names are the direct children of the path.
  void list(std::string path, std::vector<std::string> names) {
    wired.feed(engine::Event{engine::Event::FolderListing{app.page.account, std::move(path), std::move(names)}});
    frames(2);
  }
  // Picks one kind out of the commands that `wired.sent()` hands over. The tests count on a
  // command being handed over once, so a second call shows what was sent since the first; commands
  // of other kinds in the same batch are passed over.
  template <class Kind>
  std::vector<Kind> sent() {
    std::vector<Kind> out;
    for (const auto& command : wired.sent())
      if (const auto* k = command.template get<Kind>()) out.push_back(*k);
    return out;
  }
};

TEST(FolderRows, EachKeepStateShowsItsChoiceNoteAndReason) {
  Account a = account("a1", "Work");
  // The lists overlap on purpose. "Leaving" is pinned and waits to be unpinned, so its row must
  // already show Off; "Freed" is on demand and waits to be freed; "Holder" has a pinned folder
  // below it; "Plain" is in no list.
  a.pinned = {"Kept", "Leaving", "Holder", "Holder/Sub"};
  a.pending_unpin = {"Leaving"};
  a.pending_pin = {"Coming"};
  a.online_only = {"Cloud", "Freed"};
  a.pending_free = {"Freed"};
  Page_ page({a});
  page.list("", {"Kept", "Leaving", "Coming", "Cloud", "Freed", "Plain", "Holder"});
  // Both folders are opened before their children are listed, so that the rows "Inner" and "Deep"
  // are drawn. These two are in no list of the account, so their state has to come from the
  // parent.
  page.app.trees["a1"].expanded = {"Kept", "Cloud"};
  page.list("Kept", {"Inner"});
  page.list("Cloud", {"Deep"});
  page.frames(2);

  // What one row must show. "Off" follows `control_enabled` alone, while "On demand" needs both
  // flags: "Coming" has true and false, so "Off" can be clicked and "On demand" cannot.
  struct Case {
    const char* row;
    const char* selected;
    const char* note;          // "" for none
    bool control_enabled;
    bool on_demand_enabled;
    const char* on_demand_hint;
  };
  // Must outlive `cases`, which keep bare pointers to its characters.
  const std::string placeholders = "The files show as placeholders. A file downloads when you open its placeholder.";
  const std::vector<Case> cases = {
      {"Kept", "On", "", true, true, placeholders.c_str()},
      {"Inner", "On", "", false, false, "A parent folder syncs, so this folder syncs too"},
      {"Leaving", "Off", "Removed at next sync", true, false, "You can select this after the next sync."},
      {"Coming", "On", "Downloads at next sync", true, false, "You can select this after the next sync."},
      // The chosen segment of an on-demand folder cannot be chosen again.
      {"Cloud", "On demand", "", true, false, placeholders.c_str()},
      {"Deep", "On demand", "", false, false, "A parent folder has files on demand, so this folder has them too"},
      {"Freed", "On demand", "Frees space at next sync", true, false, placeholders.c_str()},
      {"Plain", "Off", "", true, true, placeholders.c_str()},
      {"Holder", "On", "", true, false, "A folder in this folder syncs. Set that folder to Off first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::string name(c.row);
    EXPECT_TRUE(has_word(find("radio button", name + ": " + c.selected), "selected"));
    const Drawn* row = find("tree item", name);
    ASSERT_NE(row, nullptr);
    const bool tall = *c.note != '\0';
    // A note adds a second line to the row: "Leaving" has one and is 52 high, "Kept" has none and
    // is 40.
    EXPECT_FLOAT_EQ(row->max.y - row->min.y, tall ? 52 : 40);
    if (tall) {
      EXPECT_TRUE(find("text", c.note));
    }
    const Drawn* on_demand = find("radio button", name + ": On demand");
    EXPECT_EQ(!has_word(on_demand, "disabled"), c.control_enabled && c.on_demand_enabled);
    EXPECT_EQ(!has_word(find("radio button", name + ": Off"), "disabled"), c.control_enabled);
    // Stays last in the round: hovering runs 40 frames, after which `row` and `on_demand` may lead
    // into a record that is gone. The tooltip is expected on a disabled choice too, because there
    // it gives the reason.
    EXPECT_EQ(page.hover_text(on_demand), c.on_demand_hint);
  }
  // While the account syncs, a queued free-up is under way.
  page.wired.feed(engine::Event{engine::Event::SyncProgress{"a1", "Syncing", {}, std::nullopt}});
  page.frames(2);
  EXPECT_TRUE(find("text", "Freeing up space…"));
  EXPECT_FALSE(find("text", "Frees space at next sync"));
}

TEST(FolderRows, TheRootRowHasTwoChoicesAndSendsOnlyRootCommands) {
  Page_ page({account("a1", "Work")});
  // Several frames have run by now, so a count of 1 shows that the page does not repeat its
  // request while it waits for the answer.
  ASSERT_EQ(page.sent<engine::Command::ListFolder>().size(), 1u);  // the root, once
  // An empty listing is an answer too: the page must say that there are no folders rather than go
  // on loading.
  page.list("", {});
  EXPECT_TRUE(find("text", "This account has no folders."));
  EXPECT_FALSE(find("radio button", "Files in the root: Off"));
  EXPECT_TRUE(has_word(find("radio button", "Files in the root: On"), "selected"));
  page.click(find("radio button", "Files in the root: On demand"));
  const auto sent = page.sent<engine::Command::SetRootOnDemand>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].on);
  // A listing that never answers leaves the loading row.
  page.app.trees["a1"].nodes.erase("");
  // With the root's node gone, the page has to ask again. The first request was handed over above,
  // so the 1 counted next is the new one.
  page.frames(2);
  EXPECT_EQ(page.sent<engine::Command::ListFolder>().size(), 1u);
  // No listing is fed this time. The loading row is looked for after these further frames, not
  // right after the request.
  page.frames(30);
  EXPECT_TRUE(find("text", "Loading…"));
}

TEST(AccountHeader, TheReloadIsOnlyOnTheFoldersTabAndTheSignOutDialogClosesOnEscapeOrAClickOutside) {
  Page_ page({account("a1", "Work")});
  EXPECT_TRUE(find("button", "Reload the folder list"));
  EXPECT_TRUE(find("text", "OneDrive · ~/Wrenharbor/Work"));
  // The tabs are recorded as buttons, so "Account" here is the tab's name, and tab 1 is the one
  // that it opens.
  page.click(find("button", "Account"));
  EXPECT_EQ(page.app.account_tab, 1);
  EXPECT_FALSE(find("button", "Reload the folder list"));
  page.app.sign_out = wrenharbor::SignOut{"a1", {}, false};
  page.frames(1);
  ASSERT_TRUE(find("dialog", ""));
  // Escape is the modal's own close request.
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = 300;  // a key index of this test's own; no backend maps keys here
  // The key is down for one frame and up in the next, which the toolkit takes as a single press.
  io.KeysDown[300] = true;
  page.frames(1);
  io.KeysDown[300] = false;
  page.frames(1);
  EXPECT_FALSE(page.app.sign_out);
  // The second round has the Trash chosen, so that closing is also tried with the choice that
  // would move files.
  page.app.sign_out = wrenharbor::SignOut{"a1", {}, true};
  page.frames(2);
  // A made-up widget of 2 by 2 in the window's corner. The click goes to its middle, (5, 5), which
  // the dialog does not cover.
  const Drawn outside{"", "", "", ImVec2(4, 4), ImVec2(6, 6)};
  page.click(&outside);
  EXPECT_FALSE(page.app.sign_out);
  // Closing the dialog in either way must not count as consent.
  EXPECT_TRUE(page.sent<engine::Command::SignOutAccount>().empty());
}

TEST(AccountHeader, TheFirstSyncCardStartsTheSyncAndOpensTheOverview) {
  Account a = account("a1", "Work");
  a.awaiting_selection = true;
  Page_ page({a});
  EXPECT_TRUE(find("heading", "Choose the folders for this computer"));
  page.click(find("button", "Start sync"));
  EXPECT_EQ(page.sent<engine::Command::StartAfterSelection>().size(), 1u);
  EXPECT_EQ(page.app.page.kind, Page::Overview);
}

TEST(AccountHeader, TheSignInAgainCardShowsForThisAccountsOwnSignInOnly) {
  using wrenharbor_core::signin::SignInStep;
  Account a = account("a1", "Work");
  Account b = account("b1", "Photos");
  Page_ page({a, b});
  // A reference into the window's current settings. It serves until the new settings are fed
  // below.
  const Account& shown = *page.app.settings->account("a1");
  // The rule is asked directly here, with no frame between the changes of state, so the controller
  // cannot alter what the test has set.
  EXPECT_FALSE(wrenharbor::pages::sign_in_again_due(page.app, shown));
  page.app.sign_in = SignInStep{SignInStep::Working{"b1"}};
  EXPECT_FALSE(wrenharbor::pages::sign_in_again_due(page.app, shown));  // another account's sign-in
  page.app.sign_in = SignInStep{SignInStep::Working{"a1"}};
  EXPECT_TRUE(wrenharbor::pages::sign_in_again_due(page.app, shown));
  // Ends the sign-in first, so that the next answer can come from the form alone. The last field
  // of the form is the account it belongs to.
  page.app.sign_in = SignInStep{};
  page.app.keys_form = wrenharbor::PasswordForm{"s3", "", "", "", "", "", "a1"};
  EXPECT_TRUE(wrenharbor::pages::sign_in_again_due(page.app, shown));
  page.app.keys_form.reset();
  page.app.password_form = wrenharbor::PasswordForm{"sftp", "", "", "", "", "", "b1"};
  EXPECT_FALSE(wrenharbor::pages::sign_in_again_due(page.app, shown));
  page.app.password_form.reset();
  // The page draws the card between the tabs and the tab's body while it is due.
  page.frames(1);
  EXPECT_FALSE(find("heading", "Sign in again"));
  a.needs_sign_in = true;
  // The constructor of `Page_` set the folders on its own copies, so they are copied back here;
  // otherwise the new settings would change the folders as well as the flag. This has to happen
  // before the feed, which brings new settings in place of those `shown` refers to.
  a.local_dir = shown.local_dir;
  b.local_dir = page.app.settings->account("b1")->local_dir;
  page.wired.feed(settings_event({a, b}));
  page.frames(2);
  const Drawn* card = find("heading", "Sign in again");
  const Drawn* tabs = find("button", "Account");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(tabs, nullptr);
  // The y axis grows downwards, so the card lies below the tabs. The root row checked next shows
  // that the tab's body is still drawn with it.
  EXPECT_GT(card->min.y, tabs->max.y);
  EXPECT_TRUE(find("tree item", "Files in the root"));
}

TEST(AccountCards, EnabledStatesFollowTheSyncTheSignInAndTheStorage) {
  using wrenharbor_core::signin::SignInStep;
  Page_ page({account("a1", "Work"), account("b1", "Photos")});
  page.app.account_tab = 1;
  page.frames(2);
  EXPECT_TRUE(find("text", "Reading the storage use…"));
  // A total of 0 is the edge case of the share: the bar must read 0% instead of dividing by zero.
  page.wired.feed(engine::Event{engine::Event::StorageUse{"a1", 0ULL, 0ULL}});
  page.frames(2);
  EXPECT_TRUE(find("text", "0 B of 0 B used on OneDrive."));
  const Drawn* bar = find("progress bar", "");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->state, "0%");
  // Missing numbers differ from zeros: the provider gave no figures, so the card says that and
  // shows no amount.
  page.wired.feed(engine::Event{engine::Event::StorageUse{"a1", std::nullopt, std::nullopt}});
  page.frames(2);
  EXPECT_TRUE(find("text", "OneDrive does not report the storage use."));

  // Another account syncs: full resync and "Change…" stay enabled; this one queued waits.
  page.wired.feed(engine::Event{engine::Event::SyncEnded{"a1", "The sync is complete. Nothing changed.", true}});
  page.wired.feed(engine::Event{engine::Event::SyncProgress{"b1", "Syncing", {}, std::nullopt}});
  page.frames(2);
  EXPECT_FALSE(has_word(find("button", "Run full resync"), "disabled"));
  EXPECT_FALSE(has_word(find("button", "Change…"), "disabled"));
  // With "b1" busy, the click puts "a1" into the queue. The button is then disabled, so it cannot
  // be clicked again while the account waits. The two blanks in the label belong to buttons with
  // an icon.
  page.click(find("button", "  Sync now"));
  EXPECT_TRUE(page.app.queued.contains("a1"));
  EXPECT_TRUE(find("text", "The sync starts after the sync that runs now."));
  EXPECT_TRUE(has_word(find("button", "  Sync now"), "disabled"));
  // This account syncs: both disabled; "Sign out…" stays available.
  page.wired.feed(engine::Event{engine::Event::SyncProgress{"a1", "Syncing", {}, std::nullopt}});
  page.frames(2);
  EXPECT_TRUE(has_word(find("button", "Run full resync"), "disabled"));
  EXPECT_TRUE(has_word(find("button", "Change…"), "disabled"));
  EXPECT_FALSE(has_word(find("button", "Sign out…"), "disabled"));
  // Any sign-in, for any account, disables "Sign in again".
  EXPECT_FALSE(has_word(find("button", "Sign in again"), "disabled"));
  // The same state does not make the card due for "a1" in the header test: the card follows the
  // account's own sign-in, the button follows any.
  page.app.sign_in = SignInStep{SignInStep::Working{"b1"}};
  page.frames(1);
  EXPECT_TRUE(has_word(find("button", "Sign in again"), "disabled"));
}

TEST(AccountCards, SignInAgainOpensTheFormOfPasswordProvidersAndAsksTheEngineForBrowserOnes) {
  Account sftp = account("s1", "Server");
  sftp.provider = "sftp";
  Page_ page({account("a1", "Work"), sftp});
  page.app.account_tab = 1;
  page.frames(2);
  page.click(find("button", "Sign in again"));
  // Taking the commands here also clears the way for the check below, which must see none from the
  // second account.
  ASSERT_EQ(page.sent<engine::Command::SignInAgain>().size(), 1u);
  EXPECT_FALSE(page.app.password_form);
  page.app.page = Page::of_account("s1");
  // A form left half filled for a different provider. Opening the password form has to drop it, so
  // that the two are not open together.
  page.app.field_form = std::pair<std::string, std::string>("nextcloud", "half typed");
  page.frames(2);
  page.click(find("button", "Sign in again"));
  EXPECT_TRUE(page.sent<engine::Command::SignInAgain>().empty());
  ASSERT_TRUE(page.app.password_form);
  EXPECT_EQ(page.app.password_form->account, "s1");
  EXPECT_EQ(page.app.password_form->folder, "");
  EXPECT_FALSE(page.app.field_form);
}

TEST(FolderCard, ChangeQueuesOneDialogAndOpenMakesTheFolderAgain) {
  // Made before the window, so that it is in place when "Open" is clicked at the end.
  StandInOpener opener;
  Page_ page({account("a1", "Work")});
  page.app.account_tab = 1;
  page.frames(2);
  int asked = 0;
  // Stands in for the system's folder dialog: counts the requests, checks their kind and answers
  // that the user cancelled.
  page.app.dialogs.presenter = [&asked](const vetra_dialogs::Request& request) {
    ++asked;
    EXPECT_EQ(std::get<vetra_dialogs::FileDialog>(request.value).kind, vetra_dialogs::FileDialogKind::PickFolder);
    return vetra_dialogs::Answer{vetra_dialogs::Answer::Cancelled{}};
  };
  const Drawn* change = find("button", "Change…");
  ASSERT_NE(change, nullptr);
  // Copied, because its position is needed again after frames that record anew.
  const Drawn button = *change;
  page.click(&button);
  EXPECT_EQ(asked, 1);
  // A click while a request still waits to be shown queues none of its own.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((button.min.x + button.max.x) / 2, (button.min.y + button.max.y) / 2);
  page.frames(1);
  io.MouseDown[0] = true;
  page.frames(1);
  // Queued between the press and the release. The button acts on the release, so at that moment a
  // request already waits. `asked` goes from 1 to 2 for this entry; 3 would mean that the click
  // had queued one more.
  page.app.dialogs.pending.emplace_back(
      vetra_dialogs::Request{vetra_dialogs::FileDialog(vetra_dialogs::FileDialogKind::PickFolder)}, "a1");
  io.MouseDown[0] = false;
  page.frames(1);
  io.MousePos = ImVec2(-1000, -1000);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(page.app.dialogs.pending.empty());
  // Cancelled: nothing changes and nothing is said.
  EXPECT_TRUE(page.sent<engine::Command::EditAccount>().empty());
  EXPECT_TRUE(page.app.activity.empty());

  const fs::path folder = page.app.settings->account("a1")->local_dir;
  // The fixture named this folder without making it, so if it exists after the click, "Open" has
  // made it.
  ASSERT_FALSE(fs::exists(folder));
  page.click(find("button", "  Open"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{folder.string() + "|"});
}

TEST(SignOutDialog, WhileTheAccountSyncsOnlyTheTrashCanBeChosenAndTheListIsAsShown) {
  Account a = account("a1", "Work");
  // "Drafts" is here and among the new folders fed below, and ".hidden" comes with the dialog. The
  // expected list joins the three sources in this order and keeps the repeat: Drafts, Drafts, New,
  // .hidden.
  a.local_only = {"Drafts"};
  Page_ page({a});
  page.wired.feed(engine::Event{engine::Event::NewFolders{"a1", {"Drafts", "New"}}});
  page.wired.feed(engine::Event{engine::Event::SyncProgress{"a1", "Syncing", {}, std::nullopt}});
  page.app.account_tab = 1;
  page.app.sign_out = wrenharbor::SignOut{"a1", {".hidden"}, false};
  page.frames(2);
  EXPECT_TRUE(find("text", "This account syncs now. Wait until the sync is complete."));
  // The dialog opens with "keep" chosen, and that choice has to wait for the running sync.
  // Choosing the Trash below enables the button and brings up the list of folders.
  EXPECT_TRUE(has_word(find("button", "  Sign out"), "disabled"));
  EXPECT_FALSE(find("text", "These folders are only on this computer."));
  page.click(find("radio button", "Move the folder to the Trash"));
  EXPECT_FALSE(find("text", "This account syncs now. Wait until the sync is complete."));
  EXPECT_TRUE(find("text", "These folders are only on this computer. They go to the Trash too: Drafts, Drafts, New, .hidden."));
  page.click(find("button", "  Sign out"));
  const auto sent = page.sent<engine::Command::SignOutAccount>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].account, "a1");
  EXPECT_TRUE(sent[0].move_to_trash);
  // The command must carry the folders just as the dialog listed them, since that list is what the
  // user agreed to.
  EXPECT_EQ(sent[0].folders, (std::vector<fs::path>{"Drafts", "Drafts", "New", ".hidden"}));
  EXPECT_FALSE(page.app.sign_out);
}

// The full resync's button is the text that the deletion stop tells the user to click, in
// every language.
TEST(AccountCards, TheFullResyncButtonIsTheTextTheDeletionStopQuotes) {
  const std::string_view stop =
      "more than half of the files on this computer were deleted since the last sync, so Wrenharbor deleted nothing "
      "online. If you deleted them on purpose, delete them online too, then sync again. To get them back instead, "
      "click \"Run full resync\" in the settings of this account.";
  // Both texts are translated separately, so a change to one translation alone can break the
  // quote; this loop finds the language where it did.
  for (const auto& [code, name] : i18n::languages()) {
    SCOPED_TRACE(code);
    i18n::set_language(code);
    const std::string button(i18n::t("Run full resync"));
    const std::string message(i18n::t(stop));
    EXPECT_NE(message.find(button), std::string::npos) << button << " / " << message;
  }
  // The language is shared by the whole process, and the other tests look for English labels.
  i18n::set_language("en");
}

}  // namespace
