// Folder planning, applying changes and detecting what the user did to placeholders.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "wrenharbor_core/ondemand.hpp"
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
  if (::geteuid() != 0) {
    Tracked t;
    fs::create_directories(t.root / "Docs/Locked");
    fs::rename(t.root / "Docs/a.pdf.wrenharbor", t.root / "Docs/Locked/a.pdf.wrenharbor");
    fs::permissions(t.root / "Docs/Locked", fs::perms::none);
    auto found = t.detect();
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

}  // namespace
