// Folder planning, applying changes and detecting what the user did to placeholders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::ondemand;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

// A planner whose disk is a table of kinds (everything else is missing).
struct FakeDisk {
  std::map<std::string, LocalKind> kinds;
  std::set<std::string> synced;
  KindOf kind() const {
    return [this](std::string_view p) {
      auto it = kinds.find(std::string(p));
      return it == kinds.end() ? LocalKind::Missing : it->second;
    };
  }
  WasSynced was_synced() const {
    return [this](std::string_view p) { return synced.contains(std::string(p)); };
  }
};

std::vector<Change> plan(const OnDemand& record, std::string_view folder, const std::vector<Listed>& listing,
                         const FakeDisk& disk) {
  return plan_folder(record, folder, listing, disk.kind(), disk.was_synced());
}

TEST(PlanFolder, DecisionTable) {
  struct Case {
    const char* what;
    bool is_dir;
    int record;  // 0 none, 1 online_files, 2 closed_folders, 3 open_folders
    std::map<std::string, LocalKind> disk;
    bool synced;
    std::optional<Change::Kind> expected;
  };
  const auto F = LocalKind::RealFile;
  const auto D = LocalKind::RealFolder;
  const auto P = LocalKind::PlaceholderFile;
  const std::vector<Case> cases = {
      {"closed folder, all gone", true, 2, {}, false, Change::RestorePlaceholder},
      {"closed folder, placeholder there", true, 2, {{"Docs/x.wrenharbor", P}}, false, std::nullopt},
      {"closed folder, real folder there", true, 2, {{"Docs/x", D}}, false, std::nullopt},
      {"open folder gone", true, 3, {}, false, Change::CloseFolder},
      {"open folder there", true, 3, {{"Docs/x", D}}, false, std::nullopt},
      {"unknown folder, real here", true, 0, {{"Docs/x", D}}, false, Change::MarkFolderOpen},
      {"unknown folder, nothing here", true, 0, {}, false, Change::AddClosedFolder},
      {"unknown folder, a file here", true, 0, {{"Docs/x", F}}, false, std::nullopt},
      {"online file, real file here", false, 1, {{"Docs/x", F}}, false, Change::ConflictRename},
      {"online file, all gone", false, 1, {}, false, Change::RestorePlaceholder},
      {"online file, placeholder there", false, 1, {{"Docs/x.wrenharbor", P}}, false, std::nullopt},
      {"online file, link in the way", false, 1, {{"Docs/x", LocalKind::OtherKind}}, false, std::nullopt},
      {"new online file", false, 0, {}, false, Change::AddOnlineFile},
      {"deleted here after a sync", false, 0, {}, true, std::nullopt},
      {"synced real file", false, 0, {{"Docs/x", F}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    OnDemand record;
    record.open_folders.insert("Docs");
    if (c.record == 1) record.online_files.insert("Docs/x");
    if (c.record == 2) record.closed_folders.insert("Docs/x");
    if (c.record == 3) record.open_folders.insert("Docs/x");
    FakeDisk disk{c.disk, c.synced ? std::set<std::string>{"Docs/x"} : std::set<std::string>{}};
    auto changes = plan(record, "Docs", {{"x", c.is_dir}}, disk);
    if (c.expected) {
      ASSERT_EQ(changes.size(), 1u) << c.what;
      EXPECT_EQ(changes[0], (Change{*c.expected, "Docs/x"})) << c.what;
    } else {
      EXPECT_TRUE(changes.empty()) << c.what;
    }
  }
}

TEST(PlanFolder, SkippedEntriesAndRootListing) {
  OnDemand record;
  FakeDisk disk;
  // At the root folders are skipped; placeholder names, junk, "/" and "." never count.
  auto changes = plan(record, "",
                      {{"Photos", true}, {"a.txt", false}, {"b.txt.wrenharbor", false}, {".DS_Store", false},
                       {"x/y", false}, {"..", false}, {"", false}},
                      disk);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Change{Change::AddOnlineFile, "a.txt"}));

  // Unlisted names are removed, but a skipped entry does not count as listed, and root
  // removals never touch folders.
  record.online_files = {"b.txt.wrenharbor", "gone.txt", "a.txt"};
  record.closed_folders = {"Old"};
  record.open_folders = {"Photos"};
  changes = plan(record, "", {{"a.txt", false}, {"b.txt.wrenharbor", false}}, disk);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (Change{Change::RestorePlaceholder, "a.txt"}));
  EXPECT_EQ(changes[1], (Change{Change::RemoveItem, "b.txt.wrenharbor"}));
  EXPECT_EQ(changes[2], (Change{Change::RemoveItem, "gone.txt"}));
}

TEST(PlanFolder, RemovalsCompareFormCAndComeAfterListingInByteOrder) {
  OnDemand record;
  record.open_folders = {"Docs", "Docs/Z", "Docs/Sub/deep"};
  record.online_files = {"Docs/a", "Docs/A", "Docs/" + cafe_d, "Other/a"};
  record.closed_folders = {"Docs/B"};
  FakeDisk disk;
  disk.kinds["Docs/a.wrenharbor"] = LocalKind::PlaceholderFile;
  disk.kinds["Docs/" + cafe_c + ".wrenharbor"] = LocalKind::PlaceholderFile;
  auto changes = plan(record, "Docs", {{"new.txt", false}, {"a", false}, {cafe_c, false}}, disk);
  const std::vector<Change> expected = {
      {Change::AddOnlineFile, "Docs/new.txt"},
      {Change::RemoveItem, "Docs/A"},
      {Change::RemoveItem, "Docs/B"},
      {Change::RemoveItem, "Docs/Z"},
  };
  EXPECT_EQ(changes, expected);
}

struct Folder {
  TempDir dir{"wrenharbor-online"};
  fs::path operator/(std::string_view rel) const { return dir.path() / std::string(rel); }
  void file(std::string_view rel, std::string_view content = "") const { write_file(*this / rel, content); }
  bool exists(std::string_view rel) const { return fs::exists(fs::symlink_status(*this / rel)); }
};

TEST(ApplyChange, DiskAndRecordEffects) {
  Folder root;
  fs::create_directories(root / "Docs");
  OnDemand record;
  record.open_folders = {"Docs", "Docs/Sub", "Docs/Sub/In"};
  record.online_files = {"Docs/Sub/In/f.txt", "Docs/x.txt"};

  ASSERT_TRUE(record.apply(root.dir.path(), {Change::AddOnlineFile, "Docs/n.txt"}));
  EXPECT_TRUE(root.exists("Docs/n.txt.wrenharbor"));
  EXPECT_TRUE(record.online_files.contains("Docs/n.txt"));

  ASSERT_TRUE(record.apply(root.dir.path(), {Change::AddClosedFolder, "Docs/Old"}));
  EXPECT_TRUE(root.exists("Docs/Old.wrenharbor"));
  EXPECT_TRUE(record.closed_folders.contains("Docs/Old"));

  // Closing an open folder forgets what was below it.
  ASSERT_TRUE(record.apply(root.dir.path(), {Change::CloseFolder, "Docs/Sub"}));
  EXPECT_TRUE(root.exists("Docs/Sub.wrenharbor"));
  EXPECT_TRUE(record.closed_folders.contains("Docs/Sub"));
  EXPECT_FALSE(record.is_open("Docs/Sub"));
  EXPECT_FALSE(record.online_files.contains("Docs/Sub/In/f.txt"));

  // A real file under an online-only name gets a conflict name and the placeholder returns.
  root.file("Docs/x.txt", "mine");
  ASSERT_TRUE(record.apply(root.dir.path(), {Change::ConflictRename, "Docs/x.txt"}));
  EXPECT_EQ(wrenharbor_testing::read_file(root / "Docs/x.conflict1.txt"), "mine");
  EXPECT_TRUE(root.exists("Docs/x.txt.wrenharbor"));

  // Removing an item removes its placeholders below and the folders this empties.
  record.open_folders.insert("Docs/Gone");
  root.file("Docs/Gone/a.wrenharbor");
  root.file("Docs/Gone/b/c.wrenharbor");
  ASSERT_TRUE(record.apply(root.dir.path(), {Change::RemoveItem, "Docs/Gone"}));
  EXPECT_FALSE(root.exists("Docs/Gone"));
  EXPECT_FALSE(record.is_open("Docs/Gone"));

  // A failing disk step leaves the record alone: a real file holds the placeholder name.
  root.file("Docs/busy.wrenharbor", "content");
  auto before = record;
  EXPECT_FALSE(record.apply(root.dir.path(), {Change::AddOnlineFile, "Docs/busy"}));
  EXPECT_EQ(record, before);
}

// A record with tracked identities, as a refresh leaves it.
struct Tracked {
  Folder root;
  OnDemand record;
  std::set<std::string> roots{"Docs"};
  Tracked() {
    fs::create_directories(root / "Docs/Sub");
    fs::create_directories(root / "Docs/Old");
    record.open_folders = {"Docs", "Docs/Sub", "Docs/Old"};
    for (const char* f : {"Docs/a.pdf", "Docs/b.pdf", "Docs/Sub/c.txt"}) {
      record.online_files.insert(f);
      root.file(std::string(f) + ".wrenharbor");
    }
    record.closed_folders.insert("Docs/Closed");
    root.file("Docs/Closed.wrenharbor");
    record.record_ids(root.dir.path(), roots);
  }
  std::vector<Found> detect() const { return record.detect(root.dir.path(), roots); }
};

TEST(Detect, NothingChangedFindsNothing) {
  Tracked t;
  ASSERT_EQ(t.record.ids.size(), 6u);
  EXPECT_TRUE(t.detect().empty());
}

TEST(Detect, MovesUnwrapsAndDeletions) {
  Tracked t;
  fs::rename(t.root / "Docs/a.pdf.wrenharbor", t.root / "Docs/Old/a.pdf.wrenharbor");
  fs::rename(t.root / "Docs/b.pdf.wrenharbor", t.root / "Docs/b2.pdf");
  fs::rename(t.root / "Docs/Closed.wrenharbor", t.root / "Docs/Closed");
  fs::remove_all(t.root / "Docs/Sub");
  const std::vector<Found> expected = {
      {Found::DeletedPlaceholder{"Docs/Closed", true}},
      {Found::DeletedPlaceholder{"Docs/Sub", true}},
      {Found::MovedPlaceholder{"Docs/a.pdf", "Docs/Old/a.pdf", false}},
      {Found::UnwrappedPlaceholder{"Docs/b.pdf", "Docs/b2.pdf"}},
  };
  EXPECT_EQ(t.detect(), expected);
}

TEST(Detect, MovedOpenFolderCoversItsContent) {
  Tracked t;
  fs::rename(t.root / "Docs/Sub", t.root / "Docs/Old/Sub");
  const std::vector<Found> expected = {{Found::MovedPlaceholder{"Docs/Sub", "Docs/Old/Sub", true}}};
  EXPECT_EQ(t.detect(), expected);
}

TEST(Detect, UnwrappedPlaceholderWithContentIsNoFinding) {
  Tracked t;
  fs::rename(t.root / "Docs/a.pdf.wrenharbor", t.root / "Docs/a.pdf");
  EXPECT_EQ(t.detect(), (std::vector<Found>{{Found::UnwrappedPlaceholder{"Docs/a.pdf", "Docs/a.pdf"}}}));
  write_file(t.root / "Docs/a.pdf", "now with content");
  EXPECT_TRUE(t.detect().empty());
}

TEST(Detect, UnknownStateIsNeverADeletion) {
  // A root that is gone hides everything below it.
  {
    Tracked t;
    fs::remove_all(t.root / "Docs");
    EXPECT_TRUE(t.detect().empty());
  }
  // A folder that cannot be read may hold the moved placeholder: no deletion.
  {
    Tracked t;
    fs::create_directories(t.root / "Docs/Locked");
    fs::rename(t.root / "Docs/a.pdf.wrenharbor", t.root / "Docs/Locked/a.pdf.wrenharbor");
    fs::permissions(t.root / "Docs/Locked", fs::perms::none);
    auto found = [&] {
      wrenharbor_testing::PermissionsApply as_a_user;
      return t.detect();
    }();
    fs::permissions(t.root / "Docs/Locked", fs::perms::owner_all);
    EXPECT_TRUE(found.empty());
  }
  // A link put in the place of an open folder: its state is not "gone".
  {
    Tracked t;
    fs::remove_all(t.root / "Docs/Sub");
    fs::create_directory_symlink(t.root / "Docs/Old", t.root / "Docs/Sub");
    EXPECT_TRUE(t.detect().empty());
  }
}

// Runs as root too: the moved placeholder lies in folders that cannot be opened because the
// process has no file descriptor left, so it may be there: no deletion.
TEST(Detect, APlaceholderInFoldersThatCannotBeOpenedIsNoDeletion) {
  Tracked t;
  std::string deep = "Docs/L0";
  for (int level = 1; level < 40; ++level) deep += "/L" + std::to_string(level);
  fs::create_directories(t.root / deep);
  fs::rename(t.root / "Docs/a.pdf.wrenharbor", t.root / deep / "a.pdf.wrenharbor");
  // With descriptors to spare the placeholder is found where it went.
  EXPECT_EQ(t.detect(), (std::vector<Found>{{Found::MovedPlaceholder{"Docs/a.pdf", deep + "/a.pdf", false}}}));

  const fs::path dir = t.root.dir.path();
  bool known_gone = false;
  bool unreadable = false;
  std::vector<Found> found;
  {
    wrenharbor_testing::FewFileHandles few(8);
    known_gone = !file_id(dir, "Docs/a.pdf.wrenharbor") &&
                 local_kind(dir, "Docs/a.pdf.wrenharbor") == LocalKind::Missing;
    unreadable = !index_ids(dir).unreadable.empty();
    found = t.detect();
  }

  // The limit still lets the shallow checks see that the placeholder left its place, and
  // keeps the walk from reading the deep folders.
  ASSERT_TRUE(known_gone);
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(found.empty());
}

// Entries are matched in normal form C, and a path in both sets of placeholders is a file.
TEST(Detect, RecordLookupsMatchInNormalFormC) {
  Tracked t;
  const std::string stored_d = "Docs/" + cafe_d + ".txt";
  const std::string key_c = "Docs/" + cafe_c + ".txt";
  t.root.file(stored_d + ".wrenharbor");
  t.record.online_files.insert(stored_d);
  t.root.file("Docs/Both.wrenharbor");
  t.record.online_files.insert("Docs/Both");
  t.record.closed_folders.insert("Docs/Both");
  t.record.record_ids(t.root.dir.path(), t.roots);
  // The identity is kept under the other spelling of the name.
  auto id = t.record.ids.extract(stored_d);
  ASSERT_FALSE(id.empty());
  id.key() = key_c;
  t.record.ids.insert(std::move(id));
  EXPECT_TRUE(t.detect().empty());

  fs::remove(t.root / (stored_d + ".wrenharbor"));
  fs::remove(t.root / "Docs/Both.wrenharbor");
  const std::vector<Found> expected = {
      {Found::DeletedPlaceholder{"Docs/Both", false}},
      {Found::DeletedPlaceholder{key_c, false}},
  };
  EXPECT_EQ(t.detect(), expected);
}

// Detection runs on the engine thread before every sync: a large record costs one look-up
// per entry, not a walk over the whole record for each. The disk checks take well under a
// second here; a walk over the record per entry took half a minute.
// The refresh plans every open folder against one index of the record: each folder then
// costs its own entries, not the whole record again. An index must plan as the record does.
TEST(PlanFolder, AnIndexPlansEachFolderFromItsOwnEntries) {
  OnDemand record;
  std::map<std::string, std::vector<Listed>> listings;
  for (int f = 0; f < 200; ++f) {
    const std::string folder = "Docs/F" + std::to_string(f);
    record.open_folders.insert(folder);
    for (int i = 0; i < 100; ++i) {
      std::string name = "file " + std::to_string(i) + ".txt";
      listings[folder].push_back(Listed{name, false});
      record.online_files.insert(folder + "/" + name);
    }
  }
  // One file gone online, one new online, in the first folder.
  listings["Docs/F0"].erase(listings["Docs/F0"].begin());
  listings["Docs/F0"].push_back(Listed{"new.txt", false});
  const KindOf kind = [](std::string_view p) {
    return p.ends_with(".wrenharbor") ? LocalKind::PlaceholderFile : LocalKind::Missing;
  };
  const WasSynced never = [](std::string_view) { return false; };

  const RecordIndex index(record);
  const auto start = std::chrono::steady_clock::now();
  std::vector<Change> all;
  for (const auto& [folder, listing] : listings)
    for (auto& change : plan_folder(index, folder, listing, kind, never)) all.push_back(std::move(change));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("plan_ms", std::to_string(took.count()));
  EXPECT_EQ(all, (std::vector<Change>{{Change::AddOnlineFile, "Docs/F0/new.txt"},
                                      {Change::RemoveItem, "Docs/F0/file 0.txt"}}));
  EXPECT_EQ(plan_folder(record, "Docs/F0", listings["Docs/F0"], kind, never),
            plan_folder(index, "Docs/F0", listings["Docs/F0"], kind, never));
  // About 70 ms here; planning against the whole record for each folder took 2 s.
  EXPECT_LT(took, std::chrono::seconds(1)) << took.count() << " ms";
}

TEST(Detect, ALargeRecordIsCheckedQuickly) {
  Folder root;
  OnDemand record;
  record.open_folders.insert("Docs");
  for (int f = 0; f < 20; ++f) {
    const std::string folder = "Docs/F" + std::to_string(f);
    fs::create_directories(root / folder);
    record.open_folders.insert(folder);
    for (int i = 0; i < 1000; ++i) {
      std::string path = folder + "/file " + std::to_string(i) + ".txt";
      root.file(path + ".wrenharbor");
      record.online_files.insert(std::move(path));
    }
  }
  const std::set<std::string> roots{"Docs"};
  record.record_ids(root.dir.path(), roots);
  ASSERT_EQ(record.ids.size(), 20'020u);

  const auto start = std::chrono::steady_clock::now();
  const auto found = record.detect(root.dir.path(), roots);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  RecordProperty("detect_ms", std::to_string(took.count()));
  EXPECT_TRUE(found.empty());
  EXPECT_LT(took, std::chrono::seconds(5)) << took.count() << " ms";
}

}  // namespace
