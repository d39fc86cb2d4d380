// The keep states of folders: keep, online-only, free-up, files on demand for the account
// folder itself, and folders that stay only on this computer.
#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// "Docs" online-only with one placeholder, "Other" neither kept nor online-only with a
// stray placeholder, and "Fresh" a new local folder that the watch reports.
void folders_with_placeholders(Bisync& fx) {
  // The sets are assigned as a whole, not added to, because one fixture serves several cases and
  // an earlier one may have moved Docs from online-only to pinned.
  auto& account = fx.account();
  account.online_only = {"Docs"};
  account.pinned.clear();
  account.pending_pin.clear();
  account.pending_unpin.clear();
  for (const char* placeholder : {"Docs/x.txt.wrenharbor", "Other/y.txt.wrenharbor"})
    write_file(fx.local() / placeholder, "");
  fs::create_directories(fx.local() / "Fresh");
  ondemand::OnDemand record;
  // The record uses the real file names, so Docs/x.txt here stands for Docs/x.txt.wrenharbor on
  // disk. The two have to agree for the checks on removal to mean something.
  record.open_folders = {"Docs", "Other"};
  record.online_files = {"Docs/x.txt", "Other/y.txt"};
  save_record("a1", record);
  // The cases expect one NewFolders event apiece, so what an earlier case reported is forgotten
  // here.
  fx.engine().runtimes.at("a1").reported_folders.reset();
}

// SetKeep drops placeholders on the spot, without a sync, and just for a folder that leaves
// online-only. Marking the account synced and draining come before the command, so that the events
// and the sync time checked afterwards are its own doing.
TEST(SetKeep, KeepingAnOnlineOnlyFolderRemovesItsPlaceholdersAndLeavesTheSyncTime) {
  struct Case {
    std::string name;
    std::string folder;
    bool keep;
    // Covers both the placeholder on disk and its entry in the record, which must go or stay
    // together.
    bool docs_placeholder_stays;
    bool pinned;
  };
  const std::vector<Case> cases = {
      {"an online-only folder kept", "Docs", true, false, true},
      {"an online-only folder not kept", "Docs", false, true, false},
      {"a folder that was not online-only kept", "Other", true, true, false},
  };
  Bisync fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folders_with_placeholders(fx);
    mark_synced(fx);
    fx.drain();

    handle(fx, Command::SetKeep{"a1", c.folder, c.keep});
    const auto events = fx.drain();
    EXPECT_GE(settings_events(events), 1u);
    EXPECT_FALSE(cleared(fx, "a1"));
    EXPECT_EQ(fx.account().pinned.contains(c.folder), c.pinned);
    EXPECT_EQ(saved_account(saved_settings(), "a1").pinned.contains(c.folder), c.pinned);
    EXPECT_EQ(fs::exists(fx.local() / "Docs/x.txt.wrenharbor"), c.docs_placeholder_stays);
    EXPECT_EQ(load_record("a1").online_files.contains("Docs/x.txt"), c.docs_placeholder_stays);
    // The placeholder in Other outlives even the case that keeps Other, since that folder was not
    // online-only.
    EXPECT_TRUE(fs::exists(fx.local() / "Other/y.txt.wrenharbor"));
    // The local folders are checked at once.
    const auto folders = all<Event::NewFolders>(events);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_THAT(folders[0]->folders, Contains("Fresh"));
  }
}

// Work is turned down because Work/Inner below it is kept, while Kept itself may go on demand. A
// refused folder leaves no trace: no save, no report, no folder check, and the sync time stays.
TEST(SetOnlineOnly, ChangesSaveCheckTheFoldersAndMakeTheAccountDue) {
  struct Case {
    std::string name;
    std::string folder;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"a folder that is not kept", "Photos", true},
      {"a kept folder", "Kept", true},
      {"a folder above a kept one", "Work", false},
      {"an unsafe path", "../outside", false},
  };
  Bisync fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& account = fx.account();
    account.online_only.clear();
    account.pending_free.clear();
    account.pinned = {"Kept", "Work/Inner"};
    fx.engine().runtimes.at("a1").reported_folders.reset();
    mark_synced(fx);
    fx.drain();

    handle(fx, Command::SetOnlineOnly{"a1", c.folder});
    const auto events = fx.drain();
    EXPECT_EQ(fx.account().online_only.contains(c.folder), c.changes);
    EXPECT_EQ(cleared(fx, "a1"), c.changes);
    if (c.changes) {
      EXPECT_GE(settings_events(events), 1u);
      EXPECT_EQ(all<Event::NewFolders>(events).size(), 1u);
      EXPECT_TRUE(saved_account(saved_settings(), "a1").online_only.contains(c.folder));
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

// The cases build on each other, as online_only and pending_free are not reset between them. Docs
// is queued first, Docs/Old is still added although its parent is queued, and the second Docs is
// already in the set and causes neither a save nor a sync.
TEST(FreeUpFolder, QueuesOnlyWhatHasFilesOnDemand) {
  struct Case {
    std::string name;
    std::string folder;
    bool queued;
  };
  const std::vector<Case> cases = {
      {"an online-only folder", "Docs", true},
      {"a folder below it", "Docs/Old", true},
      {"the same folder again", "Docs", false},
      {"a kept folder", "Kept", false},
  };
  Bisync fx;
  fx.account().online_only = {"Docs"};
  fx.account().pinned = {"Kept"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark_synced(fx);
    fx.drain();
    handle(fx, Command::FreeUpFolder{"a1", c.folder});
    const auto events = fx.drain();
    EXPECT_EQ(settings_events(events), c.queued ? 1u : 0u);
    EXPECT_THAT(reports(events), IsEmpty());
    EXPECT_EQ(cleared(fx, "a1"), c.queued);
    if (c.queued) {
      EXPECT_TRUE(saved_account(saved_settings(), "a1").pending_free.contains(c.folder));
    }
  }
  EXPECT_EQ(fx.account().pending_free, (settings::PathSet{"Docs", "Docs/Old"}));
}

// Goes through on, on again and off with one account, so the steps depend on their order.
TEST(SetRootOnDemand, TurningItOffRemovesOnlyTheTopLevelPlaceholders) {
  Bisync fx;
  mark_synced(fx);
  handle(fx, Command::SetRootOnDemand{"a1", true});
  auto events = fx.drain();
  EXPECT_EQ(settings_events(events), 1u);
  EXPECT_TRUE(fx.account().root_on_demand);
  EXPECT_TRUE(cleared(fx, "a1"));

  // The same value again changes nothing.
  mark_synced(fx);
  handle(fx, Command::SetRootOnDemand{"a1", true});
  EXPECT_TRUE(fx.drain().empty());
  EXPECT_FALSE(cleared(fx, "a1"));

  // Docs is online-only in its own right, so its placeholder is still wanted once the account
  // folder stops being on demand.
  fx.account().online_only = {"Docs"};
  write_file(fx.local() / "top.txt.wrenharbor", "");
  write_file(fx.local() / "Docs/inner.txt.wrenharbor", "");
  ondemand::OnDemand record;
  record.open_folders = {"Docs"};
  record.online_files = {"top.txt", "Docs/inner.txt"};
  save_record("a1", record);
  handle(fx, Command::SetRootOnDemand{"a1", false});
  events = fx.drain();
  EXPECT_EQ(settings_events(events), 1u);
  EXPECT_THAT(reports(events), IsEmpty());
  EXPECT_FALSE(fx.account().root_on_demand);
  EXPECT_FALSE(saved_account(saved_settings(), "a1").root_on_demand);
  // The repeated command left the time from the second mark_synced in place, so it is this change
  // that cleared it.
  EXPECT_TRUE(cleared(fx, "a1"));
  EXPECT_FALSE(fs::exists(fx.local() / "top.txt.wrenharbor"));
  EXPECT_TRUE(fs::exists(fx.local() / "Docs/inner.txt.wrenharbor"));
  EXPECT_EQ(load_record("a1").online_files, (std::set<std::string>{"Docs/inner.txt"}));
}

// The accepted case has to come last: local_only is not reset in the loop, and the refused cases
// expect it to be empty. Refusals are silent, with neither a save nor a report.
TEST(KeepLocalOnly, TakesOnlyASafeTopLevelNameOfAnExistingAccount) {
  struct Case {
    std::string account;
    std::string folder;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"a1", "a/b", false}, {"a1", "..", false},  {"a1", ".", false},       {"a1", "", false},
      {"a1", "/New", false}, {"nobody", "New", false}, {"a1", "New", true},
  };
  Bisync fx;
  // The folder exists on disk, so the folder check would list it as new if the command did not
  // take it out.
  fs::create_directories(fx.local() / "New");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + ": " + c.folder);
    fx.engine().runtimes.at("a1").reported_folders.reset();
    fx.drain();
    handle(fx, Command::KeepLocalOnly{c.account, c.folder});
    const auto events = fx.drain();
    if (!c.kept) {
      EXPECT_TRUE(events.empty());
      EXPECT_THAT(fx.account().local_only, IsEmpty());
      continue;
    }
    EXPECT_EQ(fx.account().local_only, settings::PathSet{"New"});
    EXPECT_EQ(saved_account(saved_settings(), "a1").local_only, settings::PathSet{"New"});
    const auto folders = all<Event::NewFolders>(events);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_THAT(folders[0]->folders, IsEmpty());  // "New" is no longer new
  }
}

}  // namespace
}  // namespace commands_tests
