// Conflict records: merging, versions on disk, adding to and pruning an account's list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::conflicts;
using wrenharbor_core::settings::Account;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// The same visible name in two Unicode normal forms: here é is one code point, and in the next
// constant it is an e followed by a combining accent. The bytes differ, so only a comparison that
// normalises both treats them as one file.
const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

TEST(ConflictMerge, ASideOnceSetIsNeverReplaced) {
  // The flag is what merge must return, and copies is the complete list expected afterwards, so an
  // unwanted extra entry fails as well.
  struct Case {
    const char* what;
    Conflict recorded;
    Conflict incoming;
    bool changed;
    std::vector<ConflictCopy> copies;
  };
  // In the row with two normal forms the recorded spelling stays and only the side is taken over.
  // An incoming record can therefore add copies or fill in a side, but it can neither rename an
  // entry nor clear a side.
  const Case cases[] = {
      {"a new copy is appended", {"a", {{"a.conflict1", Side::Here}}}, {"a", {{"a.conflict2", std::nullopt}}}, true,
       {{"a.conflict1", Side::Here}, {"a.conflict2", std::nullopt}}},
      {"a missing side is filled", {"a", {{"a.conflict1", std::nullopt}}}, {"a", {{"a.conflict1", Side::Online}}}, true,
       {{"a.conflict1", Side::Online}}},
      {"a set side stays", {"a", {{"a.conflict1", Side::Here}}}, {"a", {{"a.conflict1", Side::Online}}}, false,
       {{"a.conflict1", Side::Here}}},
      {"no side does not clear one", {"a", {{"a.conflict1", Side::Here}}}, {"a", {{"a.conflict1", std::nullopt}}},
       false, {{"a.conflict1", Side::Here}}},
      {"the same copy in the other normal form is one copy", {"c", {{cafe_c + ".conflict1", std::nullopt}}},
       {"c", {{cafe_d + ".conflict1", Side::Here}}}, true, {{cafe_c + ".conflict1", Side::Here}}},
      {"nothing incoming", {"a", {{"a.conflict1", std::nullopt}}}, {"a", {}}, false, {{"a.conflict1", std::nullopt}}},
  };
  // Each case is copied, because merge changes the recorded conflict in place and the table is
  // const.
  for (auto c : cases) {
    EXPECT_EQ(c.recorded.merge(c.incoming), c.changed) << c.what;
    EXPECT_EQ(c.recorded.copies, c.copies) << c.what;
  }
}

TEST(ConflictVersions, WhatIsOnDisk) {
  TempDir dir;
  // The lengths matter later: this text has 8 bytes and the next one has 9, which tells the two
  // versions apart by size.
  write_file(dir / "Docs" / "report.pdf", "original");
  write_file(dir / "Docs" / "report.conflict1.pdf", "copy one!");
  fs::create_directories(dir / "Docs" / "report.conflict2.pdf");                     // a folder: no version
  fs::create_symlink(dir / "Docs" / "report.pdf", dir / "Docs" / "report.conflict3.pdf");  // a link: no version
  // An empty file that ends in .wrenharbor exists on disk but does not count as a version of the
  // content.
  write_file(dir / "Docs" / "report.conflict4.pdf.wrenharbor", "");
  write_file(dir / ("n" + cafe_d), "decomposed");
  fs::create_directories(dir / "outside");
  // A regular file that can be reached only through the linked folder below, so a check of the
  // last path component alone would accept it.
  write_file(dir / "outside" / "x.conflict1", "behind a link");
  fs::create_symlink(dir / "outside", dir / "Linked");

  // Of the original and seven recorded copies, three count as versions: the original, conflict1
  // and the accented name. The others are a folder, a link, the empty marked file, a missing file
  // and a file behind a linked folder.
  Conflict conflict{"Docs/report.pdf",
                    {{"Docs/report.conflict1.pdf", Side::Here},
                     {"Docs/report.conflict2.pdf", std::nullopt},
                     {"Docs/report.conflict3.pdf", std::nullopt},
                     {"Docs/report.conflict4.pdf.wrenharbor", std::nullopt},
                     {"Docs/gone.conflict5.pdf", std::nullopt},
                     {"n" + cafe_c, Side::Online},
                     {"Linked/x.conflict1", std::nullopt}}};
  const auto versions = conflict.versions(dir.path());
  // The size is asserted first, because the checks below index into the list.
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0].path, "Docs/report.pdf");
  EXPECT_EQ(versions[0].size, 8u);
  EXPECT_EQ(versions[0].from, std::nullopt);  // several copies: the original has no side
  EXPECT_TRUE(versions[0].modified);
  EXPECT_EQ(versions[1].path, "Docs/report.conflict1.pdf");
  EXPECT_EQ(versions[1].size, 9u);
  EXPECT_EQ(versions[1].from, Side::Here);
  EXPECT_EQ(versions[2].path, "n" + cafe_c);  // the recorded form, found in form D
  EXPECT_EQ(versions[2].from, Side::Online);

  // While versions keeps the recorded spelling, local_file returns the one on disk, which is the
  // name needed to open the file on a file system that compares bytes.
  auto found = local_file(dir.path(), "n" + cafe_c);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, "n" + cafe_d);
  // A path that climbs out of the account folder is refused, and so is one that passes through a
  // link on its way.
  EXPECT_FALSE(local_file(dir.path(), "../x"));
  EXPECT_FALSE(local_file(dir.path(), "Linked/x.conflict1"));

  // With a single copy the original must come from the opposite side: a copy from Here makes the
  // original Online, and the other way round.
  Conflict one{"Docs/report.pdf", {{"Docs/report.conflict1.pdf", Side::Here}}};
  EXPECT_EQ(one.versions(dir.path()).front().from, Side::Online);
  one.copies.front().from = Side::Online;
  EXPECT_EQ(one.versions(dir.path()).front().from, Side::Here);
  // Neither the original nor a copy exists, which gives an empty list and no error.
  const Conflict missing{"missing", {}};
  EXPECT_TRUE(missing.versions(dir.path()).empty());

  // A name is free only when nothing at all has it. The same name in the other normal form, a
  // folder and a link each make it taken, although none of them is a version of the file.
  EXPECT_FALSE(is_free(dir.path(), "n" + cafe_c));
  EXPECT_FALSE(is_free(dir.path(), "Docs/report.conflict2.pdf"));
  EXPECT_FALSE(is_free(dir.path(), "Docs/report.conflict3.pdf"));
  EXPECT_TRUE(is_free(dir.path(), "Docs/free.pdf"));
  // A name of 300 characters is over the usual limit of 255 bytes, so the lookup fails without
  // telling whether the name exists. The cautious answer is that it is taken.
  EXPECT_FALSE(is_free(dir.path(), std::string(300, 'x')));  // an error other than "not found"
}

TEST(ConflictVersions, AnUnreadableFolderMakesANameTaken) {
  TempDir dir;
  write_file(dir / "locked" / "f", "x");
  ::chmod((dir / "locked").c_str(), 0);
  {
    // Permission bits do not bind root, so the check runs while this guard is alive. The block
    // ends the guard before the folder's mode is restored for the clean-up.
    wrenharbor_testing::PermissionsApply as_a_user;
    EXPECT_FALSE(is_free(dir.path(), "locked/g"));
  }
  ::chmod((dir / "locked").c_str(), 0700);
}

TEST(AccountConflicts, AddAndPrune) {
  TempDir dir;
  Account account;
  account.local_dir = dir.path();
  account.pinned = {"Kept"};
  account.conflicts = {Conflict{cafe_c + ".txt", {{cafe_c + ".conflict1.txt", std::nullopt}}}};

  // The first record uses the other normal form for both its path and its first copy, and must be
  // merged into the existing record instead of starting a second one.
  const std::vector<Conflict> batch = {
      Conflict{cafe_d + ".txt", {{cafe_d + ".conflict1.txt", Side::Here}, {cafe_c + ".conflict2.txt", std::nullopt}}},
      Conflict{"Kept/b.txt", {{"Kept/b.conflict1.txt", std::nullopt}}}};
  EXPECT_TRUE(account.add_conflicts(batch));
  ASSERT_EQ(account.conflicts.size(), 2u);
  EXPECT_EQ(account.conflicts[0].path, cafe_c + ".txt");
  // The recorded spelling is kept, the missing side is filled from the batch, and the unknown
  // second copy is appended.
  EXPECT_EQ(account.conflicts[0].copies,
            (std::vector<ConflictCopy>{{cafe_c + ".conflict1.txt", Side::Here}, {cafe_c + ".conflict2.txt", std::nullopt}}));
  // The same call also takes a map keyed by path. It brings nothing new, so the answer is false
  // and the caller can tell that the list is unchanged.
  const std::map<std::string, Conflict> known = {
      {"Kept/b.txt", Conflict{"Kept/b.txt", {{"Kept/b.conflict1.txt", std::nullopt}}}}};
  EXPECT_FALSE(account.add_conflicts(known));

  account.conflicts.push_back(Conflict{"Off/c.txt", {{"Off/c.conflict1.txt", std::nullopt}}});
  write_file(dir / (cafe_c + ".txt"), "a");
  write_file(dir / (cafe_c + ".conflict1.txt"), "b");
  // The copy of this conflict was never written, so a single version is left and there is nothing
  // to choose between. The record has to go.
  write_file(dir / "Kept" / "b.txt", "only one version left");
  write_file(dir / "Off" / "c.txt", "a");
  write_file(dir / "Off" / "c.conflict1.txt", "b");  // all present, but the folder is not synced
  // Two of the three records are removed for different reasons: Kept/b.txt has too few versions,
  // and Off/c.txt lies outside the pinned folders. The file at the top of the account stays,
  // although only Kept is pinned.
  EXPECT_TRUE(account.prune_conflicts());
  ASSERT_EQ(account.conflicts.size(), 1u);
  EXPECT_EQ(account.conflicts[0].path, cafe_c + ".txt");
  // A second pass finds nothing to remove and says so with false.
  EXPECT_FALSE(account.prune_conflicts());
}

}  // namespace
