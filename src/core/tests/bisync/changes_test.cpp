// The change list the engine reports at the end of a good run: this computer's changes
// since the last sync, then the run's own, less what the transfer list already told.
// The report is called directly on an engine over a real daemon, with the running sync set
// up as the start of a run leaves it.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bisync_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace bisync_tests {
namespace {

namespace snapshot = wrenharbor_core::snapshot;
namespace i18n = wrenharbor_core::i18n;
using snapshot::ChangeKind;
using snapshot::FileChange;
using snapshot::Snapshot;

const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

// What the transfer list reported and whether an earlier run of this sync already listed
// this computer's changes.
struct RunState {
  std::set<std::string> reported;  // paths in form C
  bool listed = false;
};

// Runs the report as after a good run that started with `before`; the changes it sent.
std::vector<FileChange> report(Bisync& fx, Snapshot before, const RunState& state = {}) {
  engine::RunningSync running;
  running.account = fx.account().id;
  running.snapshot = std::move(before);
  running.reported_paths = state.reported;
  running.changes_reported = state.listed;
  fx.engine().running = std::move(running);
  fx.drain();
  fx.engine().report_changes();
  const auto events = fx.drain();
  EXPECT_THAT(messages(events), ::testing::IsEmpty());
  std::vector<FileChange> out;
  for (const auto* batch : all<Event::SyncChanges>(events)) {
    EXPECT_EQ(batch->account, fx.account().id);
    out.insert(out.end(), batch->changes.begin(), batch->changes.end());
  }
  EXPECT_EQ(fx.engine().running->changed_count, out.size());
  EXPECT_TRUE(fx.engine().running->changes_reported);
  return out;
}

// The snapshot with one more entry, or with the entry's size changed when it is there.
Snapshot with(Snapshot snap, const std::string& path) {
  auto [it, added] = snap.files.try_emplace(path, snapshot::FileEntry{3, 1700000000, 0});
  if (!added) ++it->second.size;
  return snap;
}

Snapshot without(Snapshot snap, const std::string& path) {
  snap.files.erase(path);
  return snap;
}

TEST(SyncChangeList, ADeletionHereIsNoDeletionOnlineWhenItsFolderIsNoLongerSynced) {
  Bisync fx;
  fx.account().pinned = {"Kept", cafe_c};
  write_file(fx.local() / "Kept/stay.txt", "here");
  write_file(fx.local() / "top.txt", "top");
  write_file(fx.local() / "Dropped/still-here.txt", "not synced any more");
  const Snapshot before = Snapshot::take(fx.account());
  ASSERT_EQ(before.files.size(), 2u);

  // The last sync saw these; since then "Dropped" stopped being synced.
  Snapshot stored = with(before, "Kept/stay.txt");
  for (const auto& path : std::vector<std::string>{"Kept/gone.txt", "Dropped/gone.txt", "Dropped/still-here.txt",
                                                  "gone.txt", cafe_d + "/gone.txt"})
    stored = with(stored, path);
  fx.runtime().snapshot = stored;

  const std::vector<FileChange> expected = {
      {cafe_d + "/gone.txt", ChangeKind::DeletedOnline},  // the folder is kept in form C
      {"Kept/gone.txt", ChangeKind::DeletedOnline},
      {"Kept/stay.txt", ChangeKind::Uploaded},
      {"gone.txt", ChangeKind::DeletedOnline},
  };
  EXPECT_EQ(report(fx, before), expected);
}

TEST(SyncChangeList, ASecondRunOfOneSyncListsOnlyTheFilesNewHere) {
  struct Case {
    bool listed;
    std::vector<FileChange> expected;
  };
  const std::vector<Case> cases = {
      {false,
       {{"edited.txt", ChangeKind::Uploaded},
        {"new.txt", ChangeKind::Uploaded},
        {"old.txt", ChangeKind::DeletedOnline},
        {"came.txt", ChangeKind::Downloaded}}},
      // The first run listed the edit and the deletion already; a file new since the last
      // sync is listed again, and the run's own download follows, after this computer's
      // changes.
      {true, {{"new.txt", ChangeKind::Uploaded}, {"came.txt", ChangeKind::Downloaded}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed ? "second run" : "first run");
    Bisync fx;
    write_file(fx.local() / "edited.txt", "edited");
    write_file(fx.local() / "new.txt", "new");
    write_file(fx.local() / "same.txt", "same");
    write_file(fx.local() / "came.txt", "downloaded by the run");
    const Snapshot before = without(Snapshot::take(fx.account()), "came.txt");
    fx.runtime().snapshot = with(with(without(before, "new.txt"), "edited.txt"), "old.txt");
    EXPECT_EQ(report(fx, before, {.listed = c.listed}), c.expected);
  }
}

TEST(SyncChangeList, WithoutAMatchingStoredSnapshotOnlyTheRunsChangesAreListed) {
  struct Case {
    std::string name;
    bool stored;
    std::string remote;       // empty: the account's id
    std::string local_dir;    // empty: the account's folder
    bool matches;
  };
  const std::vector<Case> cases = {
      {"no stored snapshot", false, "", "", false},
      {"another account", true, "a2", "", false},
      {"the id in other letters", true, "A1", "", false},
      {"another folder", true, "", "/elsewhere", false},
      {"the folder with a trailing slash", true, "", "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bisync fx;
    write_file(fx.local() / "edited.txt", "edited");
    write_file(fx.local() / "came.txt", "downloaded by the run");
    write_file(fx.local() / "left.txt", "removed by the run");
    const Snapshot before = without(Snapshot::take(fx.account()), "came.txt");
    fs::remove(fx.local() / "left.txt");
    if (c.stored) {
      Snapshot stored = with(with(before, "edited.txt"), "old.txt");
      if (!c.remote.empty()) stored.remote = c.remote;
      if (c.local_dir == "/") {
        stored.local_dir = fx.local().string() + "/";
      } else if (!c.local_dir.empty()) {
        stored.local_dir = c.local_dir;
      }
      fx.runtime().snapshot = stored;
    } else {
      fx.runtime().snapshot.reset();
    }

    std::vector<FileChange> expected;
    if (c.matches) expected = {{"edited.txt", ChangeKind::Uploaded}, {"old.txt", ChangeKind::DeletedOnline}};
    expected.push_back({"came.txt", ChangeKind::Downloaded});
    expected.push_back({"left.txt", ChangeKind::DeletedHere});
    EXPECT_EQ(report(fx, before), expected);

    // Either way the folder as it is now becomes the stored snapshot, in memory at once and
    // on disk once the end of the sync was told.
    const Snapshot now = Snapshot::take(fx.account());
    EXPECT_EQ(fx.runtime().snapshot, now);
    fx.engine().save_snapshot(fx.account().id);
    EXPECT_EQ(Snapshot::load(settings::Settings::snapshot_file(fx.account().id)), now);
  }
}

TEST(SyncChangeList, DeletionsStayWhenTheTransferListReportedTheirPaths) {
  Bisync fx;
  write_file(fx.local() / "up.txt", "edited here");
  write_file(fx.local() / "fresh.txt", "downloaded, not reported");
  write_file(fx.local() / "came.txt", "downloaded and reported");
  write_file(fx.local() / (cafe_d + ".txt"), "downloaded and reported in form C");
  write_file(fx.local() / "gone-here.txt", "deleted online");
  Snapshot before = Snapshot::take(fx.account());
  for (const auto& path : std::vector<std::string>{"fresh.txt", "came.txt", cafe_d + ".txt"})
    before = without(before, path);
  fs::remove(fx.local() / "gone-here.txt");
  fx.runtime().snapshot = with(with(before, "up.txt"), "gone-online.txt");

  RunState state;
  state.reported = {"up.txt", "came.txt", cafe_c + ".txt", "gone-here.txt", "gone-online.txt"};
  const std::vector<FileChange> expected = {
      {"gone-online.txt", ChangeKind::DeletedOnline},
      {"fresh.txt", ChangeKind::Downloaded},
      {"gone-here.txt", ChangeKind::DeletedHere},
  };
  EXPECT_EQ(report(fx, before, state), expected);
}

// rclone keeps only its last hundred or so finished transfers, so a first sync that sends
// thousands of files cannot be told from the transfer list alone. Every file counts once,
// in the list and in the end message.
TEST(SyncChangeList, AFirstSyncOfThousandsOfFilesReportsEveryFileOnce) {
  Bisync fx;
  constexpr int here = 3000;
  constexpr int online = 200;
  for (int i = 0; i < 30; ++i) fx.account().pinned.insert("Folder " + std::to_string(i));
  fx.account().pinned.insert("Online");
  for (int i = 0; i < here; ++i)
    write_file(fx.local() / ("Folder " + std::to_string(i % 30)) / ("up-" + std::to_string(i) + ".txt"), "here");
  for (int i = 0; i < online; ++i)
    write_file(fx.cloud() / "Online" / ("down-" + std::to_string(i) + ".txt"), "online");

  const auto events = fx.sync();
  const auto* end = ended(events);
  ASSERT_NE(end, nullptr);
  ASSERT_TRUE(end->success) << end->text;
  std::map<std::string, int> seen;
  std::size_t uploads = 0;
  std::size_t downloads = 0;
  for (const auto* batch : all<Event::SyncChanges>(events))
    for (const auto& change : batch->changes) {
      ++seen[change.path];
      if (change.kind == ChangeKind::Uploaded) ++uploads;
      if (change.kind == ChangeKind::Downloaded) ++downloads;
    }
  EXPECT_EQ(uploads, static_cast<std::size_t>(here));
  EXPECT_EQ(downloads, static_cast<std::size_t>(online));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(here + online));
  for (const auto& [path, times] : seen) EXPECT_EQ(times, 1) << path;
  EXPECT_EQ(end->text, i18n::tn(here + online, "The sync is complete. {n} file changed.",
                                "The sync is complete. {n} files changed."));
}

// A sync as the engine's own loop runs it: woken by writes to the daemon's log, which it
// looks at between the ticks, and the tick when it is due. `read_ahead` counts the ticks that found the folder after
// the run being read while the job's end was awaited.
std::vector<Event> sync_in_loop(Bisync& fx, int& read_ahead) {
  fx.runtime().requested = true;
  engine::Engine& engine = fx.engine();
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline) {
    fx.wait_as_the_loop(engine.loop_wait());
    if (!engine.tick_due()) continue;
    if (engine.running && engine.running->reading_ahead.valid()) ++read_ahead;
    engine.last_tick = std::chrono::steady_clock::now();
    engine.tick();
    bool ended = false;
    for (auto& event : fx.drain()) {
      ended = ended || event.get<Event::SyncEnded>() != nullptr;
      seen.push_back(std::move(event));
    }
    if (ended && !engine.running) return seen;
  }
  throw std::runtime_error("no sync ended in time");
}

// After each good run the stored snapshot is the folder as a whole walk reads it, though
// only the run's start walks it: the end reads again what rclone's listing of this
// computer's side tells apart, through downloads, deletions on both sides, a conflict,
// files outside the synced folders and junk.
//
// Run once with the ticks alone, and once as the engine's loop runs, where the folder is read
// while the job ends.
TEST(SyncChangeList, TheSnapshotAfterEachRunIsTheFolderAsAWalkReadsIt) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "as the loop runs" : "ticked");
    int read_ahead = 0;
    Bisync fx;
    const auto sync = [&] { return loop ? sync_in_loop(fx, read_ahead) : fx.sync(); };
    fx.account().pinned = {"Kept"};
    write_file(fx.local() / "top.txt", "top");
    write_file(fx.local() / "Kept" / "a.txt", "a");
    write_file(fx.local() / "Kept" / "b.txt", "b");
    write_file(fx.local() / "Kept" / ".DS_Store", "junk");
    write_file(fx.local() / "Other" / "x.txt", "not synced");
    write_file(fx.cloud() / "Kept" / "c.txt", "c online");
    write_file(fx.cloud() / "Kept" / "d.txt", "d online");
    const auto stored_is_folder = [&] {
      ASSERT_TRUE(fx.runtime().snapshot);
      EXPECT_EQ(*fx.runtime().snapshot, Snapshot::take(fx.account()));
      EXPECT_EQ(Snapshot::load(settings::Settings::snapshot_file(fx.account().id)), Snapshot::take(fx.account()));
    };
    const auto changes_of = [](const std::vector<Event>& events) {
      std::set<std::pair<std::string, ChangeKind>> out;
      for (const auto* batch : all<Event::SyncChanges>(events))
        for (const auto& change : batch->changes) out.emplace(change.path, change.kind);
      return out;
    };
    using Changes = std::set<std::pair<std::string, ChangeKind>>;

    auto events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success);
    EXPECT_EQ(changes_of(events), (Changes{{"Kept/a.txt", ChangeKind::Uploaded},
                                           {"Kept/b.txt", ChangeKind::Uploaded},
                                           {"Kept/c.txt", ChangeKind::Downloaded},
                                           {"Kept/d.txt", ChangeKind::Downloaded},
                                           {"top.txt", ChangeKind::Uploaded}}));
    stored_is_folder();

    write_file(fx.cloud() / "Kept" / "c.txt", "c changed online");
    set_mtime(fx.cloud() / "Kept" / "c.txt", 1900000000);
    fs::remove(fx.cloud() / "Kept" / "d.txt");
    write_file(fx.cloud() / "Kept" / "New" / "e.txt", "e online");
    write_file(fx.local() / "Kept" / "a.txt", "a changed here");
    fs::remove(fx.local() / "Kept" / "b.txt");
    write_file(fx.local() / "Other" / "y.txt", "not synced either");
    events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success) << joined(messages(events));
    EXPECT_EQ(changes_of(events), (Changes{{"Kept/a.txt", ChangeKind::Uploaded},
                                           {"Kept/b.txt", ChangeKind::DeletedOnline},
                                           {"Kept/c.txt", ChangeKind::Downloaded},
                                           {"Kept/d.txt", ChangeKind::DeletedHere},
                                           {"Kept/New/e.txt", ChangeKind::Downloaded}}));
    stored_is_folder();

    write_file(fx.local() / "top.txt", "top changed here");
    set_mtime(fx.local() / "top.txt", 1800000000);
    write_file(fx.cloud() / "top.txt", "top changed online, later");
    set_mtime(fx.cloud() / "top.txt", 1900000000);
    events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success) << joined(messages(events));
    EXPECT_TRUE(fs::exists(fx.local() / "top.conflict1.txt"));
    stored_is_folder();

    events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success) << joined(messages(events));
    EXPECT_EQ(ended(events)->text, "The sync is complete. Nothing changed.");
    stored_is_folder();

    // A run that changed nothing leaves the file as it was; one that went missing is written
    // again.
    const fs::path file = settings::Settings::snapshot_file(fx.account().id);
    struct stat written {};
    ASSERT_EQ(::stat(file.c_str(), &written), 0);
    events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success) << joined(messages(events));
    struct stat kept {};
    ASSERT_EQ(::stat(file.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_ino, written.st_ino);
    EXPECT_EQ(kept.st_mtim.tv_nsec, written.st_mtim.tv_nsec);
    fs::remove(file);
    events = sync();
    ASSERT_TRUE(ended(events) && ended(events)->success) << joined(messages(events));
    stored_is_folder();
    if (loop) {
      EXPECT_GT(read_ahead, 0);
    }
  }
}

}  // namespace
}  // namespace bisync_tests
