// Runs that must never lose a file: an emptied or vanished side, most files deleted at once,
// a resync after the work files or the rules changed, and placeholders that vanish with the
// folder that held them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bisync_fixture.hpp"

namespace bisync_tests {
namespace {

using ::testing::HasSubstr;

void write_files(const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) write_file(folder / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
}

void expect_files(const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) {
    const fs::path file = folder / ("f" + std::to_string(i) + ".txt");
    EXPECT_TRUE(fs::exists(file)) << file;
    if (fs::exists(file)) {
      EXPECT_EQ(read_file(file), "file " + std::to_string(i)) << file;
    }
  }
}

void empty_folder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// An account folder that comes back empty (an unmounted drive) or a cloud folder emptied
// by the provider: no run deletes the other side, not the ordinary run that sees every file
// gone, nor the resync that follows it or one after the work files were lost (also with a
// provider whose resync keeps this computer's side); the files come back instead.
TEST(BisyncAdversarial, AnEmptiedSideDeletesNothingOnTheOtherEvenAfterAResync) {
  struct Case {
    std::string name;
    std::string provider;
    bool local_emptied;
  };
  for (const Case& c : {Case{"local emptied", "onedrive", true}, Case{"local emptied, path1 resync", "mega", true},
                        Case{"cloud emptied", "onedrive", false}}) {
    SCOPED_TRACE(c.name);
    Bisync fx(1, c.provider);
    write_files(fx.local(), 6);
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    expect_files(fx.cloud(), 6);
    const fs::path emptied = c.local_emptied ? fx.local() : fx.cloud();
    const fs::path other = c.local_emptied ? fx.cloud() : fx.local();

    for (bool lose_work_files : {false, true}) {
      SCOPED_TRACE(lose_work_files ? "work files lost" : "work files kept");
      empty_folder(emptied);
      if (lose_work_files) fs::remove_all(fx.work_dir());
      auto events = fx.sync();
      EXPECT_TRUE(ended(events)->success) << ended(events)->text << "\n" << joined(messages(events));
      expect_files(other, 6);
      expect_files(emptied, 6);
    }
    auto next = fx.sync();
    EXPECT_EQ(ended(next)->text, "The sync is complete. Nothing changed.");
  }
}

// A side whose folder is gone altogether is not an empty side.
TEST(BisyncAdversarial, AVanishedCloudFolderDeletesNothingHere) {
  Bisync fx;
  write_files(fx.local(), 3);
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  fs::remove_all(fx.cloud());
  auto run = fx.sync();
  EXPECT_FALSE(ended(run)->success);
  expect_files(fx.local(), 3);
  EXPECT_FALSE(ended(fx.sync())->success);
  expect_files(fx.local(), 3);
}

// In a folder of a few files the run is repeated without bisync's "every file changed"
// check; that must never also lift the deletion limit.
TEST(BisyncAdversarial, FewFilesMostlyDeletedAndTheRestChangedAreNotForcedThrough) {
  for (bool local_side : {true, false}) {
    SCOPED_TRACE(local_side ? "deleted here" : "deleted online");
    Bisync fx;
    write_files(fx.local(), 4);
    ASSERT_TRUE(ended(fx.until_sync_ends())->success);
    const fs::path side = local_side ? fx.local() : fx.cloud();
    const fs::path other = local_side ? fx.cloud() : fx.local();
    for (int i = 1; i < 4; ++i) fs::remove(side / ("f" + std::to_string(i) + ".txt"));
    write_file(side / "f0.txt", "changed");
    set_mtime(side / "f0.txt", 1900000000);
    auto run = fx.sync();
    EXPECT_FALSE(ended(run)->success) << joined(messages(run));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(fs::exists(other / ("f" + std::to_string(i) + ".txt"))) << i;
    EXPECT_FALSE(fx.runtime().force_next);
  }
}

// Placeholders of a whole account on demand vanish with the account folder's content (a
// drive that is not mounted): nothing is deleted online, and the placeholders come back.
TEST(BisyncAdversarial, PlaceholdersVanishingWithTheWholeFolderDeleteNothingOnline) {
  Bisync fx;
  fx.account().root_on_demand = true;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(fx.cloud() / name, std::string("online ") + name);
  write_file(fx.local() / "mine.txt", "mine");
  auto first = fx.until_sync_ends();
  ASSERT_TRUE(ended(first)->success) << ended(first)->text << "\n" << joined(messages(first));
  ASSERT_TRUE(fs::exists(fx.local() / "a.txt.wrenharbor"));
  ASSERT_EQ(read_file(fx.cloud() / "mine.txt"), "mine");

  empty_folder(fx.local());
  auto run = fx.sync();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_TRUE(fs::exists(fx.cloud() / name)) << name << "\n" << joined(messages(run));
  }
  EXPECT_EQ(read_file(fx.cloud() / "mine.txt"), "mine");
  EXPECT_TRUE(fx.account().pending_deletes.empty());
  EXPECT_TRUE(fs::exists(fx.local() / "a.txt.wrenharbor"));
  EXPECT_EQ(read_file(fx.local() / "mine.txt"), "mine");
  auto next = fx.sync();
  EXPECT_TRUE(ended(next)->success) << ended(next)->text << "\n" << joined(messages(next));
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(fs::exists(fx.cloud() / name)) << name;
}

}  // namespace
}  // namespace bisync_tests

namespace bisync_tests {
namespace {

// A placeholder the user replaced by a file of the same name (copied in from elsewhere)
// is no deletion: the online file stays, and so does the user's own file.
TEST(BisyncAdversarial, APlaceholderReplacedByARealFileDeletesNothing) {
  Bisync fx;
  write_file(fx.cloud() / "Docs" / "a.txt", "online version");
  fx.account().online_only.insert("Docs");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  ASSERT_TRUE(fs::exists(fx.local() / "Docs" / "a.txt.wrenharbor"));

  fs::remove(fx.local() / "Docs" / "a.txt.wrenharbor");
  write_file(fx.local() / "Docs" / "a.txt", "my own version");
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  EXPECT_EQ(read_file(fx.cloud() / "Docs" / "a.txt"), "online version");
  std::vector<std::string> here;
  for (const auto& entry : fs::recursive_directory_iterator(fx.local()))
    if (entry.is_regular_file() && fs::file_size(entry.path()) > 0) here.push_back(read_file(entry.path()));
  EXPECT_THAT(here, ::testing::Contains("my own version"));
  EXPECT_TRUE(fx.account().pending_deletes.empty());
}

// A full sync keeps one version of a file that both sides changed. The copy on this
// computer that loses is kept aside, and the user is told where; a full sync that replaces
// nothing leaves no folder behind.
TEST(BisyncAdversarial, AFullSyncKeepsTheCopyHereThatItReplaces) {
  Bisync fx;
  write_file(fx.local() / "report.txt", "first");
  for (int i = 0; i < 6; ++i) write_file(fx.local() / ("other" + std::to_string(i) + ".txt"), "same");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const fs::path replaced_root = wrenharbor_core::settings::Settings::data_dir() / "replaced";

  fx.account().needs_resync = true;
  auto quiet = fx.sync();
  ASSERT_TRUE(ended(quiet)->success) << ended(quiet)->text << "\n" << joined(messages(quiet));
  EXPECT_FALSE(fs::exists(replaced_root));

  write_file(fx.local() / "report.txt", "edited here");
  set_mtime(fx.local() / "report.txt", 1800000000);
  write_file(fx.cloud() / "report.txt", "edited online, later");
  set_mtime(fx.cloud() / "report.txt", 1900000000);
  fx.account().needs_resync = true;
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
  EXPECT_EQ(read_file(fx.local() / "report.txt"), "edited online, later");
  EXPECT_EQ(read_file(fx.cloud() / "report.txt"), "edited online, later");

  ASSERT_TRUE(fs::is_directory(replaced_root));
  std::vector<fs::path> kept;
  for (const auto& entry : fs::recursive_directory_iterator(replaced_root))
    if (entry.is_regular_file()) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename(), "report.txt");
  EXPECT_EQ(read_file(kept[0]), "edited here");
  EXPECT_THAT(messages(run), ::testing::Contains(HasSubstr("Wrenharbor kept the replaced copies in " +
                                                           kept[0].parent_path().string() + ".")));
}

}  // namespace
}  // namespace bisync_tests
