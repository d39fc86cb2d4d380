// Renaming an account, moving its folder, signing out and listing online folders.
#include "../sftp_server.hpp"
#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// The cases share one account and run in order, so each starts from the name that the one before
// it left: the blank name keeps "Work" from the second case. Spaces and tabs around a typed name
// are cut off.
TEST(EditAccount, TheSameFolderRenamesOnlyAndAlwaysSaves) {
  struct Case {
    std::string name;
    std::string typed_name;
    std::string folder_suffix;  // appended to the account's folder
    std::string expected_name;
  };
  const std::vector<Case> cases = {
      {"a new name, the folder with a trailing slash", "  Holiday photos \t", "/", "Holiday photos"},
      {"a new name, the folder as it is", "Work", "", "Work"},
      {"a blank name", "   ", "", "Work"},
      {"the same name", "Work", "//", "Work"},
  };
  Bisync fx;
  const fs::path folder = fx.local();
  // Cleared first, so that a folder wrongly taken for a new one would show as a full sync being
  // asked for.
  fx.account().needs_resync = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.drain();
    handle(fx, Command::EditAccount{"a1", c.typed_name, fs::path(folder.string() + c.folder_suffix)});
    const auto events = fx.drain();
    // One settings event comes even in the last case, where neither the name nor the folder
    // changes.
    EXPECT_EQ(settings_events(events), 1u);
    EXPECT_THAT(reports(events), IsEmpty());
    EXPECT_EQ(fx.account().name, c.expected_name);
    // The folder is kept without the typed slashes. A path with a trailing slash does not compare
    // equal to the same path without one, so this check would fail if the text were stored as
    // typed.
    EXPECT_EQ(fx.account().local_dir, folder);
    EXPECT_FALSE(fx.account().needs_resync);
    EXPECT_EQ(saved_account(saved_settings(), "a1").name, c.expected_name);
  }
}

// Syncs once for real, moves the account to another folder and checks that all state tied to the
// old folder is gone, in memory and on disk, while the old folder's files and the online copy
// remain.
TEST(EditAccount, ANewFolderStartsAfreshWithAFullSync) {
  Bisync fx(2);
  write_file(fx.local() / "kept.txt", "x");
  // Puts kept.txt online, from where the last step of the test fetches it into the new folder.
  ASSERT_TRUE(ended(fx.sync())->success);
  // Taken before the move, because the checks afterwards look for the files of the old session by
  // name.
  const std::string old_session = fx.session();
  // These three must exist now, or the later checks that they are gone would prove nothing.
  ASSERT_TRUE(fs::exists(fx.work_dir() / (old_session + ".path1.lst")));
  ASSERT_TRUE(fs::exists(settings::Settings::snapshot_file("a1")));
  ASSERT_TRUE(fx.runtime().snapshot);
  fs::create_directories(fx.local() / "Mine");
  // "Mine" is a folder of the old place only, so the entry must not survive the move.
  fx.account().local_only = {"Mine"};
  ASSERT_FALSE(fx.account().needs_resync);
  const fs::path old_folder = fx.local();
  const fs::path new_folder = fx.home().path() / "Elsewhere";
  // Made before the edit, so the report about "Fresh" has to come from looking into the new folder
  // and not from a later change in it.
  fs::create_directories(new_folder / "Fresh");
  mark_synced(fx);
  fx.drain();

  handle(fx, Command::EditAccount{"a1", "Account 1", new_folder});
  const auto events = fx.drain();
  EXPECT_THAT(reports(events), Contains("info a1: The folder of this account is now " + new_folder.string() + "."));
  EXPECT_THAT(reports(events), Contains(HasSubstr("\"Fresh\" is a new folder on this computer.")));  // watched at once
  EXPECT_GE(settings_events(events), 1u);
  EXPECT_EQ(fx.account().local_dir, new_folder);
  EXPECT_THAT(fx.account().local_only, IsEmpty());
  EXPECT_TRUE(fx.account().needs_resync);
  EXPECT_FALSE(fx.runtime().snapshot);
  EXPECT_FALSE(fs::exists(settings::Settings::snapshot_file("a1")));
  // The listings describe the old folder. Bisync takes a file that is in its listing but not in
  // the folder for a deleted one, so with them kept.txt would count as deleted in the new folder
  // and could be removed online.
  EXPECT_FALSE(fs::exists(fx.work_dir() / (old_session + ".path1.lst")));
  EXPECT_FALSE(fs::exists(fx.work_dir() / (old_session + ".path2.lst")));
  EXPECT_EQ(read_file(old_folder / "kept.txt"), "x");  // the old folder itself stays as it is
  const auto saved = saved_account(saved_settings(), "a1");
  EXPECT_EQ(saved.local_dir, new_folder);
  EXPECT_TRUE(saved.needs_resync);
  // The account's next sync fills the new folder from online.
  fx.engine().runtimes.at("a1").requested = true;
  // As a full sync it merges the two sides, so a file that is only online is copied down.
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
  EXPECT_EQ(read_file(new_folder / "kept.txt"), "x");
}

// Starts a sync of one account, tries to move that account's folder, then moves the other
// account's folder while the sync still runs.
TEST(EditAccount, ANewFolderWaitsForTheAccountsOwnSyncOnly) {
  Bisync fx(2);
  auto& e = fx.engine();
  fx.runtime(0).requested = true;
  e.tick();
  ASSERT_TRUE(e.running);
  // The test does not rely on which account the tick picks; it reads the running one and uses the
  // other as the counterpart.
  const std::string syncing = e.running->account;
  const std::string other = syncing == "a1" ? "a2" : "a1";
  const fs::path syncing_folder = e.settings.account(syncing)->local_dir;
  // Read from disk before the edit, to tell the name in memory from the saved one afterwards.
  const std::string saved_name = saved_account(saved_settings(), syncing).name;
  fx.drain();

  handle(fx, Command::EditAccount{syncing, "Renamed", fx.home().path() / "Moved"});
  auto events = fx.drain();
  EXPECT_THAT(reports(events), ElementsAre("error -: Wait until the sync is complete, then change the folder."));
  EXPECT_EQ(settings_events(events), 0u);
  EXPECT_EQ(e.settings.account(syncing)->local_dir, syncing_folder);
  EXPECT_EQ(e.settings.account(syncing)->name, "Renamed");  // in memory only, until the next save
  EXPECT_EQ(saved_account(saved_settings(), syncing).name, saved_name);

  const fs::path other_folder = fx.home().path() / "Other place";
  // Passes the account's present name, so that only the folder changes.
  handle(fx, Command::EditAccount{other, e.settings.account(other)->name, other_folder});
  events = fx.drain();
  EXPECT_THAT(reports(events), Contains("info " + other + ": The folder of this account is now " + other_folder.string() + "."));
  EXPECT_EQ(e.settings.account(other)->local_dir, other_folder);
  // The move of the other account must not disturb the sync that was running: it still ends with
  // success.
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
}

// Each folder here breaks a rule for the place of an account's folder. The refusal must come as a
// single error, with no settings event and with the old folder kept, which the next case relies on
// because the fixture is shared.
TEST(EditAccount, AFolderThatTheCheckRefusesChangesNothingOnDisk) {
  Bisync fx(2);
  const fs::path own = fx.local(0);
  const fs::path others = fx.local(1);
  const std::string id = fx.account(0).id;
  struct Case {
    std::string name;
    fs::path folder;
    std::string refusal;
  };
  // Folders inside a forbidden one are refused like the folder itself. The "inner" folder is never
  // created here, so the check has to work on the path and not on what exists on disk.
  const std::vector<Case> cases = {
      {"the other account's folder", others, "A different account syncs"},
      {"inside the other account's folder", others / "inner", "A different account syncs"},
      {"the home folder itself", fx.home().path(), "Select a folder inside your home folder, not"},
      {"the root", "/", "Select a folder inside your home folder, not"},
      {"the settings folder", fx.settings_dir() / "sync", "Select a folder outside the Wrenharbor settings folder."},
      {"a relative path", "sync/elsewhere", "Select a full folder path."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx.drain();
    // Passes the present name again, which leaves the folder as the only thing to refuse.
    handle(fx, Command::EditAccount{id, fx.account(0).name, c.folder});
    const auto events = fx.drain();
    const auto texts = reports(events);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_THAT(texts[0], ::testing::StartsWith("error -: "));
    EXPECT_THAT(texts[0], HasSubstr(c.refusal));
    EXPECT_EQ(settings_events(events), 0u);
    EXPECT_EQ(fx.account(0).local_dir, own);
  }
}

TEST(EditAccount, AnUnknownAccountIsIgnored) {
  Bisync fx;
  handle(fx, Command::EditAccount{"nobody", "Name", fx.home().path() / "x"});
  // An error text would be an event too, so an empty drain means that the command passes in
  // silence.
  EXPECT_TRUE(fx.drain().empty());
}

// The last value of the command chooses the Trash. With false nothing is lost locally, so the
// account can go at once even though it needs a sign-in; with true, the next test shows the
// refusal.
TEST(SignOut, WithoutTheTrashTheAccountGoesAndItsFolderStays) {
  Bisync fx;
  const fs::path local = fx.local();
  write_file(local / "mine.txt", "mine");
  fx.account().needs_sign_in = true;  // no last sync is needed
  handle(fx, Command::SignOutAccount{"a1", {}, false});
  EXPECT_TRUE(fx.engine().settings.accounts.empty());
  EXPECT_THAT(reports(fx.drain()), Contains("info -: You signed out of \"Account 1\". Its folder " + local.string() +
                                            " stays on this computer."));
  EXPECT_EQ(read_file(local / "mine.txt"), "mine");
  // The account must be gone from the saved settings too, or it would return when they are loaded
  // again.
  EXPECT_TRUE(saved_settings().accounts.empty());
}

// Follows three accounts: a3 is refused, a1 is accepted and then replaced, and a2 goes through its
// last sync, the sign-out and the move of its folder.
TEST(SignOut, WithTheTrashAnAccountThatSyncedBeforeSyncsOnceMoreFirst) {
  Bisync fx(3);
  auto& e = fx.engine();
  const fs::path a2_folder = e.settings.account("a2")->local_dir;
  const fs::path a2_cloud = fx.cloud(1);
  // Exists only on this computer. It must be online before the folder goes, which the last line
  // checks.
  write_file(a2_folder / "last words.txt", "bye");
  mark_synced(fx);

  // Needing a new sign-in, it cannot sync: it is refused.
  e.settings.account("a3")->needs_sign_in = true;
  handle(fx, Command::SignOutAccount{"a3", {}, true});
  EXPECT_THAT(reports(fx.drain()),
              ElementsAre("error -: Sign in to \"Account 3\" again first: the last sync before the sign-out needs it. "
                          "Or keep the folder on this computer when you sign out."));
  // The refusal leaves nothing behind: no account waits for a last sync, and a3 stays.
  EXPECT_FALSE(e.priority);
  EXPECT_TRUE(e.settings.account("a3"));

  handle(fx, Command::SignOutAccount{"a1", {"/x/first"}, true});
  EXPECT_EQ(e.priority, "a1");
  // A second one replaces the first: one account at a time waits for its last sync.
  handle(fx, Command::SignOutAccount{"a2", {a2_folder / "Only here"}, true});
  EXPECT_EQ(e.priority, "a2");
  // The folders of the first command are replaced along with its account; "/x/first" must not be
  // left to act on when a2 signs out.
  EXPECT_EQ(e.sign_out_folders, std::vector<fs::path>{a2_folder / "Only here"});
  const auto events = fx.drain();
  EXPECT_THAT(reports(events),
              ElementsAre("info a1: Wrenharbor syncs \"Account 1\" one last time. Then it signs out and moves the folder to the Trash.",
                          "info a2: Wrenharbor syncs \"Account 2\" one last time. Then it signs out and moves the folder to the Trash."));
  // Waiting for the last sync is no change of the settings, and all three accounts are still
  // there.
  EXPECT_EQ(settings_events(events), 0u);
  EXPECT_TRUE(cleared(fx, "a1"));
  EXPECT_TRUE(cleared(fx, "a2"));
  EXPECT_EQ(e.settings.accounts.size(), 3u);

  // The tick syncs the priority account first; its end signs it out.
  e.runtimes.at("a1").requested = true;
  // a1 has asked for a sync as well, yet the run that ends first is a2's: the priority goes before
  // a request.
  auto run = fx.until_sync_ends();
  EXPECT_EQ(ended(run)->account, "a2");
  EXPECT_TRUE(ended(run)->success);
  EXPECT_FALSE(e.settings.account("a2"));
  // The folder may go only after a successful run; the online copy below shows that the late file
  // got there first.
  EXPECT_FALSE(fs::exists(a2_folder));
  EXPECT_EQ(read_file(a2_cloud / "last words.txt"), "bye");
}

// An account that never synced has no online copy of its files, so only the content of the folder
// decides: a file keeps the account and the folder, while an empty or missing folder lets the
// account go at once.
TEST(SignOut, WithTheTrashAnAccountThatNeverSyncedGoesAtOnceOnlyWithAnEmptyFolder) {
  struct Case {
    std::string name;
    bool needs_sign_in;
    std::string folder;  // "file", "empty" or "missing"
    bool signed_out;
  };
  const std::vector<Case> cases = {
      {"a file in the folder", false, "file", false},
      {"a hidden file in the folder", false, "hidden", false},
      {"an empty folder", false, "empty", true},
      {"no folder", false, "missing", true},
      {"needs a sign-in, a file in the folder", true, "file", false},
      {"needs a sign-in, an empty folder", true, "empty", true},
      {"needs a sign-in, no folder", true, "missing", true},
  };
  // One account for each case, so a sign-out in one does not affect the next: case 0 uses a1, case
  // 6 uses a7.
  Bisync fx(cases.size());
  auto& e = fx.engine();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string id = "a" + std::to_string(i + 1);
    settings::Account& account = *e.settings.account(id);
    account.awaiting_selection = true;
    // The mark makes no difference here, unlike for an account that synced before: no last sync is
    // planned, so no sign-in is needed for it.
    account.needs_sign_in = c.needs_sign_in;
    // The folder and the name are copied because the sign-out can remove the account, after which
    // the reference above must not be used.
    const fs::path folder = account.local_dir;
    const std::string name = account.name;
    if (c.folder == "file") write_file(folder / "draft.txt", "only here");
    // A hidden file counts as content as well; a check that skipped names with a leading dot would
    // take this folder for an empty one.
    if (c.folder == "hidden") write_file(folder / ".notes", "only here");
    if (c.folder == "missing") fs::remove_all(folder);
    fx.drain();

    handle(fx, Command::SignOutAccount{id, {}, true});
    const auto texts = reports(fx.drain());
    // In neither outcome does the account wait for a last sync: it is gone already or it was
    // refused.
    EXPECT_FALSE(e.priority);
    if (c.signed_out) {
      EXPECT_FALSE(e.settings.account(id));
      EXPECT_FALSE(fs::exists(folder));
      const std::string where = c.folder == "missing" ? " stays on this computer." : " is in the Trash.";
      EXPECT_THAT(texts, Contains("info -: You signed out of \"" + name + "\". Its folder " + folder.string() + where));
    } else {
      EXPECT_TRUE(e.settings.account(id));
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_THAT(texts, ElementsAre("error -: \"" + name + "\" never synced, so the files in " + folder.string() +
                                     " are not online. Wrenharbor keeps the folder. Keep the folder on this computer "
                                     "when you sign out."));
    }
  }
}

// Neither with nor without the Trash does an unknown id give an event or touch the account that
// exists.
TEST(SignOut, AnUnknownAccountIsIgnored) {
  Bisync fx;
  handle(fx, Command::SignOutAccount{"nobody", {}, true});
  handle(fx, Command::SignOutAccount{"nobody", {}, false});
  EXPECT_TRUE(fx.drain().empty());
  EXPECT_EQ(fx.engine().settings.accounts.size(), 1u);
}

// Asks for folders at several depths and expects one answer for each question, also when it is an
// error. An unknown account gets an answer here, while the edit and sign-out commands ignore one.
TEST(ListFolder, AnswersWithTheSortedFoldersOrTheError) {
  Bisync fx;
  // "b" is created before "A", and a file lies beside them. The top level must give "A", "b":
  // sorted, without c.txt and without the deeper folders, just as "b" gives only "inner".
  for (const char* folder : {"b", "A", "b/inner", "b/inner/deeper"}) fs::create_directories(fx.cloud() / folder);
  write_file(fx.cloud() / "c.txt", "a file");
  struct Case {
    std::string account;
    std::string path;
    // None means that an error is expected. An empty list is a success: the folder exists and has
    // no folders in it.
    std::optional<std::vector<std::string>> folders;
    std::string error;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"a1", "", std::vector<std::string>{"A", "b"}, ""},
      {"a1", "b", std::vector<std::string>{"inner"}, ""},
      {"a1", "A", std::vector<std::string>{}, ""},
      {"a1", "missing", std::nullopt, "directory not found"},
      {"nobody", "", std::nullopt, "This account does not exist any more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + ":" + c.path);
    handle(fx, Command::ListFolder{c.account, c.path});
    const auto events = fx.drain();
    ASSERT_EQ(events.size(), 1u);
    const auto* listing = events[0].get<Event::FolderListing>();
    ASSERT_TRUE(listing);
    // The answer repeats the account and the path of the question, which tells the asker what it
    // belongs to, even when the account does not exist.
    EXPECT_EQ(listing->account, c.account);
    EXPECT_EQ(listing->path, c.path);
    if (c.folders) {
      ASSERT_TRUE(listing->result.has_value()) << listing->result.error();
      EXPECT_EQ(*listing->result, *c.folders);
    } else {
      ASSERT_FALSE(listing->result.has_value());
      EXPECT_THAT(listing->result.error(), HasSubstr(c.error));
    }
  }
  EXPECT_FALSE(fx.account().needs_sign_in);  // a missing folder is no expired sign-in
}

// Points the account's remote at a local SFTP server with a password that it refuses, then lists a
// folder. Unlike a missing folder, this failure must set the mark for a new sign-in.
TEST(ListFolder, RefusedCredentialsMarkTheAccountForANewSignIn) {
  Bisync fx(1, "sftp");
  test_servers::SftpServer server(fx.cloud());
  auto& client = fx.engine().rclone.client();
  // rclone expects a password in a remote's configuration in its obscured form. With plain text
  // the call could fail while reading the password, before the server had a chance to refuse it.
  auto obscured = client.call("core/obscure", {{"clear", "not the password"}});
  ASSERT_TRUE(obscured) << obscured.error().render();
  (void)client.call("config/delete", {{"name", "a1"}});
  // Replaces the fixture's remote under the same name, so the account a1 uses it without any other
  // change. With nonInteractive set, rclone does not wait for answers to questions, and shell_type
  // "none" tells it that the server offers no shell to run commands in.
  auto created = client.call("config/create", {{"name", "a1"},
                                                {"type", "sftp"},
                                                {"parameters",
                                                 {{"host", "127.0.0.1"},
                                                  {"port", std::to_string(server.port())},
                                                  {"user", "tester"},
                                                  {"pass", (*obscured)["obscured"]},
                                                  {"shell_type", "none"}}},
                                                {"opt", {{"nonInteractive", true}}}});
  ASSERT_TRUE(created) << created.error().render();
  fx.account().remote_path = "";
  fx.drain();

  handle(fx, Command::ListFolder{"a1", ""});
  const auto events = fx.drain();
  const auto listings = all<Event::FolderListing>(events);
  // The refusal also brings a report, so the listing is picked out by its type instead of being
  // the only event.
  ASSERT_EQ(listings.size(), 1u);
  ASSERT_FALSE(listings[0]->result.has_value());
  EXPECT_THAT(listings[0]->result.error(), HasSubstr("unable to authenticate"));
  EXPECT_TRUE(fx.account().needs_sign_in);
  EXPECT_THAT(reports(events), Contains("error a1: The server of \"Account 1\" does not accept the key of this computer. "
                                        "Sign in again to continue the sync."));
  // The listing is the last event: the window sees the mark before the answer.
  EXPECT_TRUE(events.back().get<Event::FolderListing>());
}

}  // namespace
}  // namespace commands_tests
