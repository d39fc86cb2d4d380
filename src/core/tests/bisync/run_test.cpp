// Whole bisync runs through the engine against a real rclone daemon and real folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "bisync_fixture.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace bisync_tests {
namespace {

using snapshot_kind = wrenharbor_core::snapshot::ChangeKind;
using ::testing::Contains;
using ::testing::HasSubstr;

// Joins the batches of a run in the order they came. The changes are copied, so the result does
// not depend on the events staying alive.
std::vector<wrenharbor_core::snapshot::FileChange> changes_of(const std::vector<Event>& events) {
  std::vector<wrenharbor_core::snapshot::FileChange> out;
  for (const auto* batch : all<Event::SyncChanges>(events)) out.insert(out.end(), batch->changes.begin(), batch->changes.end());
  return out;
}

// Path and kind must match in the same entry. Further or repeated entries go unnoticed here, so a
// test that needs the exact set has to check the count or compare changes_of() itself.
bool has_change(const std::vector<Event>& events, const std::string& path, snapshot_kind kind) {
  const auto changes = changes_of(events);
  return std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.path == path && c.kind == kind; });
}

// Three runs that build on each other: a resync that joins both sides, an ordinary run with every
// kind of change, and one with nothing to do. Each needs the lists that the run before it left.
TEST(BisyncRun, FirstResyncThenOrdinaryRunsCarryEveryKindOfChangeBothWays) {
  Bisync fx;
  write_file(fx.local() / "here-old.txt", "here");
  // Only this computer has the file at first. The resync puts it online as well, so the later edit
  // is a change to a file known on both sides and not a new file.
  write_file(fx.local() / "shared.txt", "v1");
  write_file(fx.cloud() / "cloud-old.txt", "cloud");

  auto first = fx.until_sync_ends();
  ASSERT_TRUE(ended(first)->success) << ended(first)->text;
  const auto progress = all<Event::SyncProgress>(first);
  ASSERT_FALSE(progress.empty());
  // The first progress text tells which kind of run the engine chose: this one for a resync,
  // "Checking for changes…" for an ordinary run.
  EXPECT_EQ(progress.front()->status, "Preparing a full sync…");
  // A successful resync has to clear the flag. Otherwise the next run would be a resync too, and
  // that copies deleted files back instead of passing the deletions on.
  EXPECT_FALSE(fx.account().needs_resync);
  EXPECT_EQ(read_file(fx.cloud() / "here-old.txt"), "here");
  EXPECT_EQ(read_file(fx.local() / "cloud-old.txt"), "cloud");
  // The engine's session name is the one rclone uses for its work files.
  EXPECT_TRUE(fs::exists(fx.work_dir() / (fx.session() + ".path1.lst")));
  EXPECT_TRUE(fs::exists(fx.work_dir() / (fx.session() + ".path2.lst")));

  // New, changed and deleted on each side; one deletion per side (rclone's remote-control
  // bisync refuses any deletion unless a limit is given).
  write_file(fx.local() / "here-new.txt", "new here");
  write_file(fx.cloud() / "cloud-new.txt", "new online");
  write_file(fx.local() / "shared.txt", "v2 from here");
  // A fixed time far from that of the first write, so the edit shows by its time as well as by its
  // size, however quickly the test runs.
  set_mtime(fx.local() / "shared.txt", 1900000000);
  fs::remove(fx.local() / "here-old.txt");
  fs::remove(fx.cloud() / "cloud-old.txt");

  auto second = fx.sync();
  const auto* end = ended(second);
  ASSERT_TRUE(end->success) << end->text << "\n" << joined(messages(second));
  EXPECT_EQ(all<Event::SyncProgress>(second).front()->status, "Checking for changes…");
  EXPECT_EQ(read_file(fx.cloud() / "here-new.txt"), "new here");
  EXPECT_EQ(read_file(fx.local() / "cloud-new.txt"), "new online");
  EXPECT_EQ(read_file(fx.cloud() / "shared.txt"), "v2 from here");
  EXPECT_FALSE(fs::exists(fx.cloud() / "here-old.txt"));
  EXPECT_FALSE(fs::exists(fx.local() / "cloud-old.txt"));
  EXPECT_TRUE(has_change(second, "here-new.txt", snapshot_kind::Uploaded));
  EXPECT_TRUE(has_change(second, "cloud-new.txt", snapshot_kind::Downloaded));
  EXPECT_TRUE(has_change(second, "shared.txt", snapshot_kind::Uploaded));
  EXPECT_TRUE(has_change(second, "here-old.txt", snapshot_kind::DeletedOnline));
  EXPECT_TRUE(has_change(second, "cloud-old.txt", snapshot_kind::DeletedHere));
  // Two new files, one edited file and two deletions make five.
  EXPECT_EQ(end->text, "The sync is complete. 5 files changed.");

  auto third = fx.sync();
  EXPECT_TRUE(ended(third)->success);
  EXPECT_EQ(ended(third)->text, "The sync is complete. Nothing changed.");
  // The list of changes has to agree with the text, so a run that only lists both sides may not
  // report files.
  EXPECT_TRUE(changes_of(third).empty());
}

// An ordinary run's walk of this computer's folder goes on while the job lists both sides,
// and holds for the folder before the job since bisync had not written its new lists when
// it ended: the file that the job downloads is not in it. Lists that an earlier, stopped
// run left behind are not this job's.
TEST(BisyncRun, TheWalkDuringTheJobsListingIsTheFolderBeforeTheJob) {
  // The sizes tell the states apart: here.txt grows from 4 to 11 bytes before the run, while
  // online.txt has 6 bytes here until the job brings the edited version of 13.
  Bisync fx;
  write_file(fx.local() / "here.txt", "here");
  write_file(fx.cloud() / "online.txt", "online");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  // These have the names under which the job will write its own new lists. If their mere presence
  // counted, the walk would be marked as raced although the job had not got that far.
  for (const char* side : {"path1", "path2"})
    write_file(fx.work_dir() / (fx.session() + "." + side + ".lst-new"), "# left by a run that was stopped\n");
  write_file(fx.local() / "here.txt", "edited here");
  set_mtime(fx.local() / "here.txt", 1900000000);
  write_file(fx.cloud() / "online.txt", "edited online");
  set_mtime(fx.cloud() / "online.txt", 1900000001);
  write_file(fx.cloud() / "came.txt", "new online");

  fx.runtime().requested = true;
  // One tick has to start the job and finish the walk, because the checks below read the state of
  // the run before anything ticks again. The reference to running looks into the engine, so it is
  // of use only until the run ends.
  fx.engine().tick();
  const auto& running = fx.engine().running;
  ASSERT_TRUE(running && running->job_id != 0);
  EXPECT_FALSE(running->walk_raced);
  ASSERT_TRUE(running->snapshot);
  // The local edit was made before the tick, so the walk has its new size. The next two checks
  // show that nothing from the job got in: online.txt still has its old size and came.txt is
  // absent.
  EXPECT_EQ(running->snapshot->files.at("here.txt").size, std::string("edited here").size());
  EXPECT_EQ(running->snapshot->files.at("online.txt").size, std::string("online").size());
  EXPECT_FALSE(running->snapshot->files.contains("came.txt"));

  const auto events = fx.until_sync_ends();
  const auto* end = ended(events);
  ASSERT_TRUE(end->success) << end->text;
  EXPECT_EQ(read_file(fx.local() / "came.txt"), "new online");
  // Compares the exact set, so a fourth change or a wrong direction fails. A walk that already
  // held the downloaded files could not show them as changes.
  EXPECT_THAT(changes_of(events), ::testing::UnorderedElementsAre(
                                      wrenharbor_core::snapshot::FileChange{"here.txt", snapshot_kind::Uploaded},
                                      wrenharbor_core::snapshot::FileChange{"online.txt", snapshot_kind::Downloaded},
                                      wrenharbor_core::snapshot::FileChange{"came.txt", snapshot_kind::Downloaded}));
  EXPECT_EQ(end->text, "The sync is complete. 3 files changed.");
}

// Both sides edit the same file between two runs. The provider alone decides whether one version
// keeps the name or both become numbered copies.
TEST(BisyncRun, ConflictCopiesKeepTheirSide) {
  struct Case {
    std::string provider;
    std::vector<std::string> copies;  // expected names next to (or instead of) the original
    bool original_kept;
  };
  // "newer" keeps the newer file and numbers the loser; "none" keeps both as numbered copies.
  for (const Case& c : {Case{"onedrive", {"report.conflict1.txt"}, true},
                        Case{"mega", {"report.conflict1.txt", "report.conflict2.txt"}, false}}) {
    SCOPED_TRACE(c.provider);
    Bisync fx(1, c.provider);
    write_file(fx.local() / "report.txt", "base");
    // Unchanged company for report.txt. Without it the one edited file would be every file of the
    // folder, and the rule for that case, tested further below, would mix into this one.
    for (int i = 0; i < 6; ++i) write_file(fx.local() / ("other" + std::to_string(i) + ".txt"), "same");
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);

    write_file(fx.local() / "report.txt", "changed here");
    // The version here is given the older time, 1800000000 against 1900000000 online, so "newer"
    // has a clear winner and the loser is known to be the file on this computer.
    set_mtime(fx.local() / "report.txt", 1800000000);
    write_file(fx.cloud() / "report.txt", "changed online, longer");
    set_mtime(fx.cloud() / "report.txt", 1900000000);
    auto run = fx.sync();
    ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
    for (const auto& name : c.copies) EXPECT_TRUE(fs::exists(fx.local() / name)) << name;
    // With "none" both versions are renamed, so no file is left under the original name.
    EXPECT_EQ(fs::exists(fx.local() / "report.txt"), c.original_kept);

    const auto& conflicts = fx.account().conflicts;
    // Copies are grouped by their original: two numbered files of report.txt are still one
    // conflict.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].path, "report.txt");
    ASSERT_FALSE(conflicts[0].copies.empty());
    if (c.provider == "onedrive") {
      // The online file is newer and wins; the copy holds this computer's version.
      ASSERT_EQ(conflicts[0].copies.size(), 1u);
      EXPECT_EQ(conflicts[0].copies[0].path, "report.conflict1.txt");
      EXPECT_EQ(read_file(fx.local() / "report.conflict1.txt"), "changed here");
      EXPECT_EQ(read_file(fx.local() / "report.txt"), "changed online, longer");
      ASSERT_TRUE(conflicts[0].copies[0].from.has_value());
      EXPECT_EQ(*conflicts[0].copies[0].from, wrenharbor_core::conflicts::Side::Here);
    } else {
      // The numbers follow the sides and not the times: 1 is the version from here, although it is
      // the older one, and 2 is the online version.
      EXPECT_EQ(read_file(fx.local() / "report.conflict1.txt"), "changed here");
      EXPECT_EQ(read_file(fx.local() / "report.conflict2.txt"), "changed online, longer");
      ASSERT_EQ(conflicts[0].copies.size(), 2u);
      // Each numbered copy keeps the side its version came from.
      for (const auto& copy : conflicts[0].copies) {
        SCOPED_TRACE(copy.path);
        ASSERT_TRUE(copy.from.has_value());
        EXPECT_EQ(*copy.from, copy.path == "report.conflict2.txt" ? wrenharbor_core::conflicts::Side::Online
                                                                  : wrenharbor_core::conflicts::Side::Here);
      }
    }
    // The copies must exist online too. If they stayed on one side, the next run would find them
    // as new files.
    for (const auto& copy : conflicts[0].copies) EXPECT_TRUE(fs::exists(fx.cloud() / copy.path)) << copy.path;
  }
}

// bisync refuses a run in which every file of one side changed. With a single file that is an
// ordinary edit, so the engine has to let it through, while for eight files the refusal must
// stand. The two sizes do not show where between them the limit lies.
TEST(BisyncRun, EditingEveryFileOfATinyFolderSyncsButNotOfALargeOne) {
  for (int files : {1, 8}) {
    SCOPED_TRACE(files);
    Bisync fx;
    for (int i = 0; i < files; ++i) write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "v1");
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    // Not one file may be left as it was: with seven of eight changed, bisync would not see the
    // whole side as changed and the second case would test nothing.
    for (int i = 0; i < files; ++i) {
      write_file(fx.local() / ("f" + std::to_string(i) + ".txt"), "version two");
      set_mtime(fx.local() / ("f" + std::to_string(i) + ".txt"), 1900000000);
    }
    auto run = fx.sync();
    if (files == 1) {
      ASSERT_TRUE(ended(run)->success) << ended(run)->text;
      EXPECT_EQ(read_file(fx.cloud() / "f0.txt"), "version two");
    } else {
      // Every file of a larger folder changing at once is what a program encrypting them
      // does: nothing travels, and the user is told what to do.
      EXPECT_FALSE(ended(run)->success);
      EXPECT_THAT(ended(run)->text, HasSubstr("every file on one side changed since the last sync"));
      // The online file still has its first content, which shows that the run stopped before it
      // copied anything and not halfway.
      EXPECT_EQ(read_file(fx.cloud() / "f0.txt"), "v1");
    }
    // Holds after both outcomes. Leave to force is good for one run at most; if it stayed set, a
    // later change of all files would pass unchecked.
    EXPECT_FALSE(fx.runtime().force_next);
  }
}

TEST(BisyncRun, PlaceholdersAreNeverUploadedAndUnsyncedFoldersSurvive) {
  Bisync fx;
  write_file(fx.cloud() / "Docs" / "online.txt", "online only");
  write_file(fx.local() / "Private" / "mine.txt", "stays here");
  // Entered before the first run, so that run already treats Docs as online only and leaves
  // placeholders there instead of the files.
  fx.account().online_only.insert("Docs");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);

  // The folder that is only online got placeholders, and they did not travel back.
  EXPECT_TRUE(fs::exists(fx.local() / "Docs" / "online.txt.wrenharbor"));
  // The placeholder stands in for the file and does not lie beside it: "online.txt.wrenharbor"
  // exists while "online.txt" does not.
  EXPECT_FALSE(fs::exists(fx.local() / "Docs" / "online.txt"));
  EXPECT_FALSE(fs::exists(fx.cloud() / "Docs" / "online.txt.wrenharbor"));
  // A folder the account does not sync is neither uploaded nor deleted.
  EXPECT_FALSE(fs::exists(fx.cloud() / "Private"));
  EXPECT_EQ(read_file(fx.local() / "Private" / "mine.txt"), "stays here");

  // A placeholder outside any online-only folder must be held back as well, so the rule has to go
  // by the ending of the name. The placeholders of the first run are also on disk by now, and this
  // ordinary run could take them for new files.
  write_file(fx.local() / "top.wrenharbor", "");
  auto second = fx.sync();
  ASSERT_TRUE(ended(second)->success) << ended(second)->text;
  EXPECT_FALSE(fs::exists(fx.cloud() / "top.wrenharbor"));
  EXPECT_FALSE(fs::exists(fx.cloud() / "Docs" / "online.txt.wrenharbor"));
  // The real file must survive as well. It is absent here under its own name, and bisync would
  // read that as a deletion if the folder were not kept out of the comparison.
  EXPECT_EQ(read_file(fx.cloud() / "Docs" / "online.txt"), "online only");
  EXPECT_EQ(read_file(fx.local() / "Private" / "mine.txt"), "stays here");
}

// The lists of the last sync lie in the work folder, and an ordinary bisync cannot run without
// them. The engine has to notice the loss itself and turn this run into a resync, or each later
// run would fail in the same way.
TEST(BisyncRun, AMissingWorkFolderLeadsToOneResyncNotEndlessFailures) {
  Bisync fx;
  write_file(fx.local() / "a.txt", "a");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  fs::remove_all(fx.work_dir());

  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text;
  EXPECT_THAT(messages(run), Contains(HasSubstr("because the lists of the last sync are missing")));
  EXPECT_EQ(all<Event::SyncProgress>(run).front()->status, "Preparing a full sync…");
  // The resync has written new lists, so the run after it must be an ordinary one again.
  auto next = fx.sync();
  EXPECT_TRUE(ended(next)->success) << ended(next)->text;
  EXPECT_EQ(all<Event::SyncProgress>(next).front()->status, "Checking for changes…");
}

// bisync does not accept an ordinary run after its filters file has changed, since the old lists
// were made under other rules. Pinning a folder changes those rules, so the engine must choose a
// resync by itself and say why.
TEST(BisyncRun, ChangedSyncRulesMakeAResync) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  // Put online only after the first run, so it can reach this computer only through the second
  // one, under the new rules.
  write_file(fx.cloud() / "Music" / "song.txt", "la");
  fx.account().pinned.insert("Music");
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text;
  EXPECT_THAT(messages(run), Contains("info: The sync rules changed, so this sync compares all files again. It deletes nothing."));
  EXPECT_EQ(read_file(fx.local() / "Music" / "song.txt"), "la");
}

// The folder goes missing after a good first sync, when there are lists to compare with. The run
// has to fail before it can take the absence of the files for their deletion.
TEST(BisyncRun, AMissingLocalFolderIsAnErrorOfAnOrdinaryRun) {
  Bisync fx;
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  fs::remove_all(fx.local());
  auto run = fx.sync();
  const auto* end = ended(run);
  EXPECT_FALSE(end->success);
  EXPECT_THAT(end->text, HasSubstr("is missing. If you moved or renamed it"));
  // The engine may not create the folder again: an empty one in its place would look as if
  // everything in it had been deleted here.
  EXPECT_FALSE(fs::exists(fx.local()));
  EXPECT_FALSE(fx.runtime().last_ok);
  // The time is kept although the run failed, so only last_ok tells whether the last run went
  // well.
  EXPECT_TRUE(fx.runtime().last_sync.has_value());
}

}  // namespace
}  // namespace bisync_tests

namespace bisync_tests {
namespace {

// An account whose online side has no hashes (crypt over a folder, names kept): bisync
// cannot tell a downloaded file from a new one on both sides unless the engine enters the
// download in its listings.
TEST(BisyncRun, AFileDownloadedBetweenRunsIsNoChangeForTheNextRun) {
  // The remote of the fixture is replaced by a crypt remote with the same name, so the account
  // goes on using "a1" without knowing of the change. The folder that was the online side now
  // holds the encrypted data.
  Bisync fx;
  auto& client = fx.engine().rclone.client();
  const fs::path raw = fx.cloud();
  ASSERT_TRUE(client.call("config/delete", {{"name", "a1"}}));
  auto created = client.call("config/create", {{"name", "a1"},
                                                {"type", "crypt"},
                                                {"parameters",
                                                 {{"remote", raw.string()},
                                                  {"password", "not-a-secret-test-password"},
                                                  {"filename_encryption", "off"},
                                                  {"directory_name_encryption", "false"}}},
                                                {"opt", {{"obscure", true}, {"nonInteractive", true}}}});
  ASSERT_TRUE(created) << created.error().render();
  // The crypt remote already starts at that folder, so a path on top of it would lead to a folder
  // below it.
  fx.account().remote_path = "";
  auto info = client.call("operations/fsinfo", {{"fs", "a1:"}});
  ASSERT_TRUE(info);
  // The test rests on this. With hashes on the online side, bisync could see that both files are
  // equal, and the test would pass even if the listings lacked the download.
  ASSERT_TRUE((*info)["Hashes"].empty()) << info->dump();

  // The file goes in through the daemon, from a folder outside both sides, because crypt could not
  // read a plain file written straight into the raw folder.
  const fs::path source = fx.home().path() / "source";
  write_file(source / "report.txt", "the online report");
  ASSERT_TRUE(client.call("operations/copyfile", {{"srcFs", source.string()},
                                                  {"srcRemote", "report.txt"},
                                                  {"dstFs", "a1:"},
                                                  {"dstRemote", "Docs/report.txt"}}));
  write_file(fx.local() / "top.txt", "top");
  fx.account().online_only.insert("Docs");
  auto first = fx.until_sync_ends();
  ASSERT_TRUE(ended(first)->success) << ended(first)->text << "\n" << joined(messages(first));
  ASSERT_TRUE(fs::exists(fx.local() / "Docs" / "report.txt.wrenharbor"));

  auto started = fx.engine().start_download(fx.account(), "Docs/report.txt", false);
  ASSERT_TRUE(started) << started.error().render();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Only the downloads are polled and not the whole engine, so no sync can start in between. The
  // check after the loop tells a finished download from a deadline that passed.
  while (!fx.engine().downloads.empty() && std::chrono::steady_clock::now() < deadline) {
    fx.engine().poll_downloads();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(fx.engine().downloads.empty());
  ASSERT_EQ(read_file(fx.local() / "Docs" / "report.txt"), "the online report");
  // The download waits here for the next run, which enters it in the lists of both sides and, if
  // it succeeds, empties the store.
  ASSERT_EQ(fx.runtime().downloaded_lines.size(), 1u);
  ASSERT_TRUE(fx.runtime().snapshot.has_value());
  // Discards what the download reported, so the events below belong to the sync alone.
  fx.drain();

  auto next = fx.sync();
  // The run started from listings that held the download (rclone keeps them as "-old").
  for (const char* side : {"path1", "path2"}) {
    const fs::path old_listing = listings::listing_file(fx.work_dir(), fx.session(), side).string() + "-old";
    EXPECT_TRUE(listings::entry(old_listing, "Docs/report.txt")) << side;
  }
  ASSERT_TRUE(ended(next)->success) << ended(next)->text << "\n" << joined(messages(next));
  EXPECT_TRUE(fx.runtime().downloaded_lines.empty());
  // Without the entries the file would be new on both sides, and with no hash to prove them equal
  // bisync would keep both as a conflict. The raw name ends in ".bin" because crypt adds that when
  // it leaves names unencrypted.
  EXPECT_FALSE(fs::exists(fx.local() / "Docs" / "report.conflict1.txt"));
  EXPECT_FALSE(fs::exists(raw / "Docs" / "report.conflict1.txt.bin"));
  EXPECT_EQ(ended(next)->text, "The sync is complete. Nothing changed.");
  // Passes when there are no changes, and otherwise reports each one with its path and kind, which
  // a bare check for an empty list would not show.
  for (const auto& change : changes_of(next)) ADD_FAILURE() << change.path << " " << static_cast<int>(change.kind);
}

}  // namespace
}  // namespace bisync_tests
