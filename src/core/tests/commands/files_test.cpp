// Files handed over by the file manager (free up, download, open) and the answer to the
// notice about deleted placeholders, against a real rclone daemon.
#include "commands_fixture.hpp"

namespace commands_tests {
namespace {

// This tail starts with the quote that closes the path, so an expectation puts the opening quote
// and the path before it: "info a1: \"Folder" plus this text gives the whole report on "Folder".
constexpr const char* not_on_demand =
    "\" stays on this computer, because its folder does not have files on demand. Set the folder to On demand first.";

TEST(FreeUpFiles, QueuesFilesWithFilesOnDemandAndReportsEveryOtherPath) {
  Bisync fx;
  auto& account = fx.account();
  // With this flag only files directly in the account folder can be freed up: "top.txt" is queued
  // below, while "Folder/f.txt" is reported. "Docs" gets files on demand through `online_only`,
  // and the pinned "Kept" has none.
  account.root_on_demand = true;
  account.online_only = {"Docs"};
  account.pinned = {"Kept"};
  const fs::path local = fx.local();
  for (const char* file : {"top.txt", "Docs/a.txt", "Kept/k.txt", "Folder/f.txt"}) write_file(local / file, "x");
  write_file(local / "Docs/p.txt.wrenharbor", "");
  const fs::path outside = fx.home().path() / "elsewhere.txt";
  write_file(outside, "x");
  // The check of `cleared` at the end needs a sync time to be set first; on a runtime that never
  // synced it would pass whatever the command does.
  mark_synced(fx);
  // Drops the events of the setup, so that the reports and the count of settings events below
  // belong to the command alone.
  fx.drain();

  // Seven paths give two queued files and four reports, which keep the order of the paths. The
  // remaining one, the placeholder "Docs/p.txt.wrenharbor", is neither queued nor reported: its
  // file takes no space here that could be freed.
  handle(fx, Command::FreeUpFiles{{local / "top.txt", local / "Kept/k.txt", outside, local / "Docs/a.txt",
                                   local / "Docs/p.txt.wrenharbor", local / "Folder", local / "Folder/f.txt"}});
  const auto events = fx.drain();
  EXPECT_THAT(reports(events),
              ElementsAre("info a1: \"Kept/k.txt" + std::string(not_on_demand),
                          "error -: " + outside.string() + ": this file is not in the folder of an account",
                          "info a1: \"Folder" + std::string(not_on_demand),  // a top-level folder is no file
                          "info a1: \"Folder/f.txt" + std::string(not_on_demand)));
  EXPECT_EQ(settings_events(events), 1u);  // once, after the last path
  EXPECT_TRUE(events.back().get<Event::SettingsChanged>());
  EXPECT_EQ(fx.account().pending_free, (settings::PathSet{"Docs/a.txt", "top.txt"}));
  // The queue must be on disk as well as in memory, or it would be lost when the engine restarts
  // before the files are freed.
  EXPECT_EQ(saved_account(saved_settings(), "a1").pending_free, (settings::PathSet{"Docs/a.txt", "top.txt"}));
  EXPECT_TRUE(cleared(fx, "a1"));
}

// Of the two paths one is refused and the other is a duplicate in the queue. Neither changes the
// settings, so there is no settings event and the time of the last sync stays. The duplicate is
// passed over without a report.
TEST(FreeUpFiles, NothingQueuedSavesNothing) {
  Bisync fx;
  const fs::path local = fx.local();
  write_file(local / "top.txt", "x");  // the account folder itself has no files on demand
  fx.account().online_only = {"Docs"};
  fx.account().pending_free = {"Docs/a.txt"};
  write_file(local / "Docs/a.txt", "x");
  mark_synced(fx);
  fx.drain();
  handle(fx, Command::FreeUpFiles{{local / "top.txt", local / "Docs/a.txt"}});  // the second is queued already
  const auto events = fx.drain();
  EXPECT_THAT(reports(events), ElementsAre("info a1: \"top.txt" + std::string(not_on_demand)));
  EXPECT_EQ(settings_events(events), 0u);
  EXPECT_FALSE(cleared(fx, "a1"));
}

// "Docs" online-only: one online-only file with its placeholder, one closed folder.
void docs_with_placeholders(Bisync& fx) {
  // Settings, cloud, local folder and record must agree here, because the commands look at more
  // than the name of a file: an empty file with the placeholder suffix counts only when the record
  // lists its path too.
  fx.account().online_only = {"Docs"};
  write_file(fx.cloud() / "Docs/report.txt", "the report");
  write_file(fx.cloud() / "Docs/Sub/s.txt", "inside");
  // An empty folder inside the closed one, so that opening "Docs/Sub" has to make a placeholder
  // for a folder as well as for a file.
  fs::create_directories(fx.cloud() / "Docs/Sub/Inner");
  write_file(fx.local() / "Docs/report.txt.wrenharbor", "");
  write_file(fx.local() / "Docs/Sub.wrenharbor", "");
  ondemand::OnDemand record;
  // Paths in the record are relative to the account folder and leave out the placeholder suffix:
  // "Docs/report.txt.wrenharbor" on disk is "Docs/report.txt" here. What lies inside the closed
  // "Docs/Sub" is not listed until that folder is opened.
  record.open_folders = {"Docs"};
  record.online_files = {"Docs/report.txt"};
  record.closed_folders = {"Docs/Sub"};
  save_record("a1", record);
}

TEST(DownloadFiles, DownloadsOnlyPlaceholdersOfOnlineOnlyFiles) {
  Bisync fx;
  docs_with_placeholders(fx);
  const fs::path local = fx.local();
  write_file(local / "Docs/done.txt", "already here");
  // Looks like a placeholder, empty and with the suffix, but the record does not know it, so it is
  // reported and not downloaded.
  write_file(local / "Docs/unknown.txt.wrenharbor", "");
  write_file(local / "Docs/full.txt.wrenharbor", "a file with content is no placeholder");
  const fs::path outside = fx.home().path() / "x.txt.wrenharbor";
  write_file(outside, "");
  fx.drain();

  // Six paths give one download and three refusals. "Docs/done.txt" and "Docs/full.txt.wrenharbor"
  // are ordinary files with their content here already, and are passed over without a report.
  handle(fx, Command::DownloadFiles{{local / "Docs/done.txt", local / "Docs/report.txt.wrenharbor",
                                     local / "Docs/Sub.wrenharbor", local / "Docs/unknown.txt.wrenharbor",
                                     local / "Docs/full.txt.wrenharbor", outside}});
  EXPECT_THAT(reports(fx.drain()),
              ElementsAre("info a1: Downloading \"Docs/report.txt\"…",
                          "info a1: \"Docs/Sub\" is a folder. To download all its files, set it to On in Wrenharbor.",
                          "error -: " + (local / "Docs/unknown.txt.wrenharbor").string() +
                              ": this is not a placeholder of Wrenharbor",
                          "error -: " + outside.string() + ": this file is not in the folder of an account"));
  // The command only starts the download and returns. The file arrives, and its placeholder goes,
  // while `finish_downloads` polls, so the checks on the disk must come after that call.
  ASSERT_EQ(fx.engine().downloads.size(), 1u);
  // This flag is what tells the two commands apart: with false the finished download sends no
  // `OpenFile` event, with true, as `OpenPlaceholder` sets it, it sends one.
  EXPECT_FALSE(fx.engine().downloads[0].open);
  const auto done = finish_downloads(fx);
  EXPECT_TRUE(all<Event::OpenFile>(done).empty());
  EXPECT_EQ(read_file(local / "Docs/report.txt"), "the report");
  EXPECT_FALSE(fs::exists(local / "Docs/report.txt.wrenharbor"));
  EXPECT_TRUE(fs::exists(local / "Docs/Sub.wrenharbor"));  // the folder stays closed
  EXPECT_EQ(read_file(local / "Docs/done.txt"), "already here");
}

TEST(DownloadFiles, AnUnreadableRecordIsReportedForEachPath) {
  Bisync fx;
  docs_with_placeholders(fx);
  // Must come after `docs_with_placeholders`, which saves a readable record to the same path.
  write_file(ondemand::OnDemand::file("a1"), "{ not json");
  const fs::path placeholder = fx.local() / "Docs/report.txt.wrenharbor";
  fx.drain();
  // The same path twice must give two reports: the failure is told for each path, not once for the
  // command. The reports carry "-" in place of the account, although the file lies in the folder
  // of "a1".
  handle(fx, Command::DownloadFiles{{placeholder, placeholder}});
  const auto texts = reports(fx.drain());
  ASSERT_EQ(texts.size(), 2u);
  for (const auto& text : texts)
    EXPECT_THAT(text, ::testing::StartsWith("error -: " + placeholder.string() +
                                            ": cannot read the list of the files that are only online: "));
  EXPECT_TRUE(fx.engine().downloads.empty());
}

TEST(OpenPlaceholder, AClosedFolderOpensIntoItsEntriesAndAFileDownloadsAndOpens) {
  Bisync fx;
  docs_with_placeholders(fx);
  const fs::path local = fx.local();
  fx.drain();

  // A folder is opened within `handle` itself, so its `OpenFile` event is there at once and
  // nothing has to be polled. A file, further down, first needs its download.
  handle(fx, Command::OpenPlaceholder{local / "Docs/Sub.wrenharbor"});
  auto events = fx.drain();
  ASSERT_EQ(events.size(), 1u) << reports(events).size();
  const auto* opened = events[0].get<Event::OpenFile>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->account, "a1");
  EXPECT_EQ(opened->path, local / "Docs/Sub");
  EXPECT_TRUE(fs::is_directory(local / "Docs/Sub"));
  EXPECT_FALSE(fs::exists(local / "Docs/Sub.wrenharbor"));
  EXPECT_TRUE(fs::exists(local / "Docs/Sub/s.txt.wrenharbor"));
  // Opening goes one level deep: "Docs/Sub" becomes a real folder, while "Inner" inside it stays
  // closed and gets a placeholder of its own.
  EXPECT_TRUE(fs::exists(local / "Docs/Sub/Inner.wrenharbor"));
  const auto record = load_record("a1");
  // The record has to follow the disk: "Docs/Sub" moves from the closed to the open folders, and
  // its entries are listed now. A path left in both sets would be open and closed at once.
  EXPECT_TRUE(record.is_open("Docs/Sub"));
  EXPECT_FALSE(record.closed_folders.contains("Docs/Sub"));
  EXPECT_TRUE(record.online_files.contains("Docs/Sub/s.txt"));
  EXPECT_TRUE(record.closed_folders.contains("Docs/Sub/Inner"));
  EXPECT_TRUE(record.ids.contains("Docs/Sub"));
  EXPECT_TRUE(record.ids.contains("Docs/Sub/s.txt"));

  handle(fx, Command::OpenPlaceholder{local / "Docs/report.txt.wrenharbor"});
  ASSERT_EQ(fx.engine().downloads.size(), 1u);
  EXPECT_TRUE(fx.engine().downloads[0].open);
  // Takes away what the start of the download reported, so that `events` holds only what comes
  // from polling.
  fx.drain();
  events = finish_downloads(fx);
  const auto files = all<Event::OpenFile>(events);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->path, local / "Docs/report.txt");
  EXPECT_EQ(read_file(local / "Docs/report.txt"), "the report");
}

TEST(OpenPlaceholder, NestedAccountFoldersAreJudgedByTheFirstAccountInSettingsOrder) {
  struct Case {
    std::string name;
    bool outer_first;
  };
  for (const Case& c : {Case{"the outer account first", true}, Case{"the inner account first", false}}) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, since the swap and the moved folder would otherwise carry
    // over into the next one.
    Bisync fx(2);
    auto& accounts = fx.engine().settings.accounts;
    // Both paths are copied before the swap, so `outer` and `inner` name the same folders in
    // either order of the accounts.
    const fs::path outer = fx.local(0);
    const fs::path inner = outer / "nested";
    accounts[1].local_dir = inner;
    if (!c.outer_first) std::swap(accounts[0], accounts[1]);
    const fs::path placeholder = inner / "f.txt.wrenharbor";
    write_file(placeholder, "");
    fx.drain();
    handle(fx, Command::OpenPlaceholder{placeholder});
    // The first account that holds the path is checked against the others, and refused.
    const fs::path named = c.outer_first ? inner : outer;
    // The placeholder lies in both folders, so the order of the settings decides. With the outer
    // account first, that one is matched and the message names the inner folder as the other
    // account's; with the inner account first it names the outer folder.
    EXPECT_THAT(reports(fx.drain()),
                ElementsAre("error -: Cannot open " + placeholder.string() + ": A different account syncs " +
                            named.string() +
                            ". Each account needs a folder of its own, and one folder must not be inside the other."));
  }
}

// The notice about deleted placeholders: "Docs" online-only with two files, a closed and an
// open folder, all known to the record; the user restored one placeholder meanwhile.
struct Deleted {
  // Each of the five pending paths stands for one case: a file still gone, a file whose
  // placeholder is back, a closed folder, an open folder, and a file the record does not list.
  // Construct it after the fixture, because it keeps a reference to it.
  explicit Deleted(Bisync& fx) : fx(fx) {
    fx.account().online_only = {"Docs"};
    for (const char* file : {"Docs/gone.txt", "Docs/restored.txt", "Docs/Sub/s.txt", "Docs/Open/o.txt", "Docs/unknown.txt"})
      write_file(fx.cloud() / file, "online");
    write_file(fx.local() / "Docs/restored.txt.wrenharbor", "");
    ondemand::OnDemand record;
    // "Docs/Open" is open in the record but has no folder on this computer, which is how a deleted
    // open folder looks.
    record.open_folders = {"Docs", "Docs/Open"};
    record.online_files = {"Docs/gone.txt", "Docs/restored.txt"};
    record.closed_folders = {"Docs/Sub"};
    save_record("a1", record);
    fx.account().pending_deletes = {"Docs/gone.txt", "Docs/restored.txt", "Docs/Sub", "Docs/Open", "Docs/unknown.txt"};
    mark_synced(fx);
    fx.drain();
  }
  bool online(const std::string& path) const { return fs::exists(fx.cloud() / path); }
  Bisync& fx;
};

// Five paths are pending and three are deleted online. "Docs/restored.txt" has its placeholder
// again and "Docs/unknown.txt" is not in the record; both leave the pending list without a report.
TEST(DecideDeletes, DeletingOnlineTakesOnlyWhatIsStillGoneHere) {
  Bisync fx;
  Deleted d(fx);
  handle(fx, Command::DecideDeletes{"a1", true});
  const auto events = fx.drain();
  // The reports come in the byte order of the paths, capitals before small letters, and not in the
  // order in which `Deleted` lists them.
  EXPECT_THAT(reports(events), ElementsAre("info a1: \"Docs/Open\" is deleted online too.",
                                           "info a1: \"Docs/Sub\" is deleted online too.",
                                           "info a1: \"Docs/gone.txt\" is deleted online too."));
  EXPECT_TRUE(events.front().get<Event::SettingsChanged>());  // saved before anything is deleted
  EXPECT_FALSE(d.online("Docs/gone.txt"));
  EXPECT_FALSE(d.online("Docs/Sub"));
  EXPECT_FALSE(d.online("Docs/Open"));
  EXPECT_TRUE(d.online("Docs/restored.txt"));
  EXPECT_TRUE(d.online("Docs/unknown.txt"));  // not a placeholder of the record
  EXPECT_THAT(fx.account().pending_deletes, IsEmpty());
  EXPECT_THAT(saved_account(saved_settings(), "a1").pending_deletes, IsEmpty());
  const auto record = load_record("a1");
  // Deleted paths leave the record too, while the restored file and the open "Docs" stay in it. An
  // entry left behind for a deleted path would describe something that is no longer online.
  EXPECT_EQ(record.online_files, std::set<std::string>{"Docs/restored.txt"});
  EXPECT_THAT(record.closed_folders, IsEmpty());
  EXPECT_EQ(record.open_folders, std::set<std::string>{"Docs"});
  EXPECT_FALSE(cleared(fx, "a1"));
}

TEST(DecideDeletes, KeepingOnlineDeletesNothingAndMakesTheAccountDue) {
  Bisync fx;
  Deleted d(fx);
  const auto before = load_record("a1");
  handle(fx, Command::DecideDeletes{"a1", false});
  const auto events = fx.drain();
  EXPECT_THAT(reports(events),
              ElementsAre("info a1: The files stay online. Their placeholders come back at the next sync."));
  EXPECT_EQ(settings_events(events), 1u);
  EXPECT_THAT(fx.account().pending_deletes, IsEmpty());
  EXPECT_THAT(saved_account(saved_settings(), "a1").pending_deletes, IsEmpty());
  for (const char* path : {"Docs/gone.txt", "Docs/restored.txt", "Docs/Sub", "Docs/Open", "Docs/unknown.txt"})
    EXPECT_TRUE(d.online(path)) << path;
  // The record still lists the missing placeholders, because this answer changes only the
  // settings. Clearing the time of the last sync is what makes the sync that brings them back due.
  EXPECT_EQ(load_record("a1"), before);
  EXPECT_TRUE(cleared(fx, "a1"));
}

TEST(DecideDeletes, AnUnreadableRecordDeletesNothingButThePendingDeletesStayCleared) {
  Bisync fx;
  Deleted d(fx);
  // Written after `Deleted`, whose constructor saves a readable record to the same file.
  write_file(ondemand::OnDemand::file("a1"), "[1, 2");
  handle(fx, Command::DecideDeletes{"a1", true});
  const auto texts = reports(fx.drain());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_THAT(texts[0], ::testing::StartsWith("error a1: Cannot delete the files online: cannot read the list of the "
                                              "files that are only online: "));
  // The pending list is emptied and saved although nothing was deleted, so a failure to read the
  // record does not bring the question back with the same paths.
  EXPECT_THAT(saved_account(saved_settings(), "a1").pending_deletes, IsEmpty());
  for (const char* path : {"Docs/gone.txt", "Docs/Sub", "Docs/Open"}) EXPECT_TRUE(d.online(path)) << path;
  // An unknown account is no error.
  handle(fx, Command::DecideDeletes{"nobody", true});
  EXPECT_TRUE(fx.drain().empty());
}

}  // namespace
}  // namespace commands_tests

namespace commands_tests {
namespace {

TEST(ResolveConflict, WithoutAVersionTheConflictIsForgottenAndEveryCopyStays) {
  Bisync fx;
  write_file(fx.local() / "a.txt", "mine");
  write_file(fx.local() / "a.conflict1.txt", "theirs");
  // The conflict is put into the settings by hand: "a.txt" with one other copy, "a.conflict1.txt".
  // Both files are really on disk, so the test can tell whether the command touches them.
  fx.account().conflicts = {wrenharbor_core::conflicts::Conflict{"a.txt", {{"a.conflict1.txt", std::nullopt}}}};
  mark_synced(fx);
  fx.drain();
  // No version is named, so no copy wins: the conflict leaves the settings in memory and on disk,
  // and neither file is renamed, overwritten or removed.
  handle(fx, Command::ResolveConflict{"a1", "a.txt", std::nullopt});
  const auto events = fx.drain();
  EXPECT_THAT(reports(events), ElementsAre("info a1: Wrenharbor keeps all versions of \"a.txt\"."));
  EXPECT_EQ(settings_events(events), 1u);
  EXPECT_THAT(fx.account().conflicts, IsEmpty());
  EXPECT_THAT(saved_account(saved_settings(), "a1").conflicts, IsEmpty());
  EXPECT_EQ(read_file(fx.local() / "a.txt"), "mine");
  EXPECT_EQ(read_file(fx.local() / "a.conflict1.txt"), "theirs");
  EXPECT_FALSE(cleared(fx, "a1"));  // nothing changed on disk: no sync needed
}

}  // namespace
}  // namespace commands_tests
