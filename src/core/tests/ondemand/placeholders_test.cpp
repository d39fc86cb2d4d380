/*
 * Tests how local items are told apart, how empty placeholders are made and removed, and how
 * absolute paths, item paths and partial names are turned into each other. make_placeholder and
 * remove_placeholder take the item path and add the suffix themselves, so the tests look for the
 * suffixed name on disk. Two rules run through the disk tests: a file with content is not deleted
 * or replaced, and no call works through a link.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixture.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace {

using namespace wrenharbor_core::ondemand;
using ondemand_tests::cafe_c;
using ondemand_tests::cafe_d;
using ondemand_tests::Root;

// Size decides between the file kinds: notes.txt.wrenharbor is empty and so a placeholder, while
// full.txt.wrenharbor holds one byte and is a RealFile. Links, pipes and malformed paths are
// OtherKind, which keeps Missing for well-formed paths with nothing there.
TEST(LocalKind, ClassifiesEveryKindOfItem) {
  Root root;
  root.file("notes.txt.wrenharbor");
  root.file("full.txt.wrenharbor", "x");
  root.file("plain.txt", "text");
  root.file(".wrenharbor");
  root.folder("Docs/Sub");
  root.file("Docs/" + cafe_d + ".pdf", "pdf");
  root.link("link", root / "Docs");
  root.link("dangling", root / "nowhere");
  // Opening a pipe for reading can block until a writer comes, so a classifier that opened each
  // item could hang here.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);

  struct Case {
    std::string path;
    LocalKind kind;
  };
  const Case cases[] = {
      {"notes.txt.wrenharbor", LocalKind::PlaceholderFile},
      {"full.txt.wrenharbor", LocalKind::RealFile},
      {"plain.txt", LocalKind::RealFile},
      {".wrenharbor", LocalKind::PlaceholderFile},
      {"Docs", LocalKind::RealFolder},
      {"Docs/Sub", LocalKind::RealFolder},
      {"Docs/" + cafe_c + ".pdf", LocalKind::RealFile},  // stored in form D, asked in form C
      {"link", LocalKind::OtherKind},
      {"link/Sub", LocalKind::OtherKind},  // never through a link on the way
      {"dangling", LocalKind::OtherKind},
      {"pipe", LocalKind::OtherKind},
      {"missing", LocalKind::Missing},
      {"Docs/missing/x", LocalKind::Missing},
      {"", LocalKind::OtherKind},
      {"../x", LocalKind::OtherKind},
      {"Docs//Sub", LocalKind::OtherKind},
      {"/etc", LocalKind::OtherKind},
  };
  for (const auto& c : cases) EXPECT_EQ(local_kind(root.path(), c.path), c.kind) << c.path;
}

TEST(Placeholders, NeverDeleteOrReplaceAFileWithContent) {
  Root root;
  root.file("notes.txt.wrenharbor", "my notes");
  root.file("Docs/plain.txt", "text");

  auto removed = remove_placeholder(root.path(), "notes.txt");
  ASSERT_FALSE(removed);
  EXPECT_TRUE(removed.error().already_exists());
  auto made = make_placeholder(root.path(), "notes.txt");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().already_exists());
  auto emptied = remove_empty_file(root.path(), "Docs/plain.txt");
  ASSERT_FALSE(emptied);
  EXPECT_TRUE(emptied.error().already_exists());
  EXPECT_FALSE(make_folder(root.path(), "Docs/plain.txt"));

  // A file under the item's own name, with content or empty, gets no placeholder beside it.
  root.file("Docs/empty.txt");
  for (std::string item : {"Docs/plain.txt", "Docs/empty.txt"}) {
    auto beside = make_placeholder(root.path(), item);
    ASSERT_FALSE(beside) << item;
    EXPECT_TRUE(beside.error().already_exists()) << item;
    EXPECT_FALSE(root.exists(item + ".wrenharbor")) << item;
  }

  EXPECT_EQ(root.content("notes.txt.wrenharbor"), "my notes");
  EXPECT_EQ(root.content("Docs/plain.txt"), "text");
}

// Making a placeholder twice and removing one that is gone both succeed, so a caller may repeat
// either call.
TEST(Placeholders, MakeAndRemoveAnEmptyPlaceholder) {
  Root root;
  root.folder("Docs");
  ASSERT_TRUE(make_placeholder(root.path(), "Docs/a.txt"));
  ASSERT_TRUE(make_placeholder(root.path(), "Docs/a.txt"));  // an empty file already there is fine
  EXPECT_TRUE(root.is_empty_file("Docs/a.txt.wrenharbor"));
  EXPECT_EQ(local_kind(root.path(), "Docs/a.txt.wrenharbor"), LocalKind::PlaceholderFile);

  ASSERT_TRUE(remove_placeholder(root.path(), "Docs/a.txt"));
  EXPECT_FALSE(root.exists("Docs/a.txt.wrenharbor"));
  EXPECT_TRUE(remove_placeholder(root.path(), "Docs/a.txt"));  // nothing left: still success

  // A missing folder on the way.
  EXPECT_TRUE(remove_placeholder(root.path(), "Gone/a.txt"));
  // remove_placeholder counts a missing folder as already done, but these two calls report
  // not_found.
  auto emptied = remove_empty_file(root.path(), "Gone/a.txt");
  ASSERT_FALSE(emptied);
  EXPECT_TRUE(emptied.error().not_found());
  auto made = make_placeholder(root.path(), "Gone/a.txt");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().not_found());
}

// The files in elsewhere can be reached from root only through link and Docs/inner, so a change
// there would mean that a call followed a link.
TEST(Placeholders, NothingIsReachedThroughALink) {
  Root root;
  ondemand_tests::Root elsewhere;
  elsewhere.file("x.wrenharbor");
  elsewhere.file("Old/y.wrenharbor");
  root.link("link", elsewhere.path());
  root.folder("Docs");
  root.link("Docs/inner", elsewhere.path());
  root.file("Docs/z.wrenharbor");

  EXPECT_FALSE(make_placeholder(root.path(), "link/new"));
  EXPECT_FALSE(make_folder(root.path(), "link/new"));
  // x.wrenharbor really exists behind the link. Success or not_found would say it is gone, so the
  // call must fail with some other error.
  auto removed = remove_placeholder(root.path(), "link/x");
  ASSERT_FALSE(removed);
  EXPECT_FALSE(removed.error().not_found());
  EXPECT_FALSE(remove_empty_file(root.path(), "link/x.wrenharbor"));
  EXPECT_TRUE(remove_placeholders_under(root.path(), "link"));  // a link is not a folder: nothing done
  // Here the link is on the way to the folder rather than the last name, and that is an error
  // instead of nothing to do.
  EXPECT_FALSE(remove_placeholders_under(root.path(), "link/Old"));
  ASSERT_TRUE(remove_placeholders_under(root.path(), "Docs"));

  // The file moves of files on demand stop at the link too.
  elsewhere.file("real.txt", "real");
  elsewhere.file(".real.txt.partial.wrenharbor", "partial");
  EXPECT_EQ(stamp(root.path(), "link/real.txt"), std::nullopt);
  // stamp gives nothing through a link, so the target's stamp is built by hand from lstat. It
  // matches the file, which leaves the link as the reason for free_file to hold back.
  struct stat s {};
  ASSERT_EQ(::lstat((elsewhere / "real.txt").c_str(), &s), 0);
  Stamp before{static_cast<std::uint64_t>(s.st_size),
               wrenharbor_core::dirfd::Time{s.st_mtim.tv_sec, static_cast<std::uint32_t>(s.st_mtim.tv_nsec)}};
  auto freed = free_file(root.path(), "link/real.txt", before);
  EXPECT_TRUE(freed && !*freed);
  EXPECT_FALSE(conflict_rename(root.path(), "link/real.txt"));
  EXPECT_FALSE(finish_download(root.path(), "link/real.txt"));
  remove_partial(root.path(), "link/real.txt");
  EXPECT_EQ(elsewhere.content("real.txt"), "real");
  EXPECT_EQ(elsewhere.content(".real.txt.partial.wrenharbor"), "partial");

  EXPECT_TRUE(elsewhere.is_empty_file("x.wrenharbor"));
  EXPECT_TRUE(elsewhere.is_empty_file("Old/y.wrenharbor"));
  EXPECT_FALSE(elsewhere.exists("new"));
  EXPECT_TRUE(root.exists("Docs/inner"));  // the link keeps Docs alive
  EXPECT_FALSE(root.exists("Docs/z.wrenharbor"));
}

// Emptied folders go from the inside out: without c, b and a, first Deeper, then Sub and then Docs
// are empty and removed. Other lies outside the given path and stays.
TEST(Placeholders, RemoveUnderCleansPlaceholdersAndEmptyFolders) {
  Root root;
  root.file("Docs/a.wrenharbor");
  root.file("Docs/Sub/b.wrenharbor");
  root.file("Docs/Sub/Deeper/c.wrenharbor");
  root.file("Other/d.wrenharbor");
  ASSERT_TRUE(remove_placeholders_under(root.path(), "Docs"));
  EXPECT_FALSE(root.exists("Docs"));
  EXPECT_TRUE(root.exists("Other/d.wrenharbor"));

  // This time real.txt and the filled kept.wrenharbor hold Deeper, Sub and Docs in place, so only
  // two placeholders and the folder Empty go.
  root.file("Docs/a.wrenharbor");
  root.file("Docs/kept.wrenharbor", "content");
  root.file("Docs/Sub/Empty/e.wrenharbor");
  root.file("Docs/Sub/Deeper/real.txt", "real");
  ASSERT_TRUE(remove_placeholders_under(root.path(), "Docs"));
  EXPECT_EQ(root.content("Docs/Sub/Deeper/real.txt"), "real");
  EXPECT_EQ(root.content("Docs/kept.wrenharbor"), "content");
  EXPECT_FALSE(root.exists("Docs/a.wrenharbor"));
  EXPECT_FALSE(root.exists("Docs/Sub/Empty"));

  EXPECT_TRUE(remove_placeholders_under(root.path(), "Missing/Folder"));
  EXPECT_TRUE(remove_placeholders_under(root.path(), "Other/d.wrenharbor"));  // a file: nothing done
  EXPECT_TRUE(root.exists("Other/d.wrenharbor"));
  // Cleaning the whole root is refused as invalid input, unlike a missing folder or a file, which
  // count as nothing to do.
  auto whole = remove_placeholders_under(root.path(), "");
  ASSERT_FALSE(whole);
  EXPECT_TRUE(whole.error().invalid_input());
}

TEST(Placeholders, NamesInFormDAreFoundForFormCPaths) {
  Root root;
  root.file(cafe_d + "/" + cafe_d + ".txt.wrenharbor");
  // Folders on the way are opened under the exact bytes; the last name in both forms.
  ASSERT_TRUE(remove_placeholder(root.path(), cafe_d + "/" + cafe_c + ".txt"));
  EXPECT_FALSE(root.exists(cafe_d + "/" + cafe_d + ".txt.wrenharbor"));

  ASSERT_TRUE(make_folder(root.path(), cafe_c));  // the form D folder is there already
  // This needs a file system that keeps the two forms apart; on one that treats them as equal, the
  // form D folder would be found here.
  EXPECT_FALSE(root.exists(cafe_c));
  root.file(cafe_d + "/n.wrenharbor");
  ASSERT_TRUE(remove_placeholders_under(root.path(), cafe_c));
  EXPECT_FALSE(root.exists(cafe_d));

  root.file(cafe_c + ".wrenharbor");
  ASSERT_TRUE(make_placeholder(root.path(), cafe_d));  // accepted under the form C name
  EXPECT_FALSE(root.exists(cafe_d + ".wrenharbor"));
}

// Paths are refused rather than tidied up: a//b and ./a would stay inside the root, yet they fail
// like ../x. Callers must join plain names with single slashes and leave no slash at the end.
TEST(Placeholders, UnsafePathsAreInvalidInput) {
  Root root;
  for (std::string path : {"", "../x", "a/../../x", "/abs", "a//b", "./a", "a/"}) {
    auto made = make_placeholder(root.path(), path);
    ASSERT_FALSE(made) << path;
    EXPECT_TRUE(made.error().invalid_input()) << path;
    auto removed = remove_placeholder(root.path(), path);
    ASSERT_FALSE(removed) << path;
    EXPECT_TRUE(removed.error().invalid_input()) << path;
    EXPECT_FALSE(make_folder(root.path(), path)) << path;
    EXPECT_FALSE(remove_empty_file(root.path(), path)) << path;
  }
}

// For a/b/c.txt the result is an open handle on a/b and the name c.txt. The file itself need not
// exist, and later calls work on the handle without walking the path again.
TEST(Placeholders, OpenParentReturnsTheLastSegment) {
  Root root;
  root.folder("a/b");
  auto parent = open_parent(root.path(), "a/b/c.txt");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->name, "c.txt");
  ASSERT_TRUE(parent->dir.create("c.txt"));
  EXPECT_TRUE(root.is_empty_file("a/b/c.txt"));
  EXPECT_EQ(existing_name(parent->dir, "c.txt"), "c.txt");
  EXPECT_EQ(existing_name(parent->dir, "d.txt"), std::nullopt);
}

// Whole components are compared, so Drive2 is not below Drive. Double slashes and single dots drop
// out, as //a/./b.txt gives a/b.txt, but any .. gives nullopt, even in a/../b, which would stay
// inside.
TEST(Paths, RelativeComparesComponentsInFormC) {
  const std::string root = "/Users/me/Wrenharbor/Drive";
  struct Case {
    std::string root, absolute;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {root, root, std::nullopt},
      {root, root + "/", std::nullopt},
      {root, root + "/a/b.txt", "a/b.txt"},
      {root + "/", root + "//a/./b.txt", "a/b.txt"},
      {root, "/Users/me/Wrenharbor/Drive2/a", std::nullopt},
      {root, root + "/a/../b", std::nullopt},
      {"/x/" + cafe_d, "/x/" + cafe_c + "/" + cafe_d, cafe_d},  // the rest keeps its own form
      {"/x/" + cafe_c, "/x/" + cafe_d + "/f", "f"},
      {root, "/Users/other/a", std::nullopt},
      {root, "Users/me/Wrenharbor/Drive/a", std::nullopt},  // a relative path is not below the root
      {"/", "/a/b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(relative(c.root, c.absolute), c.expected) << c.absolute;
}

// The partial file lies in the same folder as its item, so finishing a download needs only a
// rename within that folder.
TEST(Paths, PartialPath) {
  EXPECT_EQ(partial_path("a/b/c"), "a/b/.c.partial.wrenharbor");
  EXPECT_EQ(partial_path("Docs/a.txt"), "Docs/.a.txt.partial.wrenharbor");
  EXPECT_EQ(partial_path("a.txt"), ".a.txt.partial.wrenharbor");
}

// Goes back from a full path to the item by taking off root and suffix. A bare .wrenharbor is
// refused because no item name would be left, although local_kind calls it a PlaceholderFile.
TEST(Paths, PlaceholderItemOfAHandedPath) {
  Root root;
  root.file("Docs/a.pdf.wrenharbor");
  root.file("Docs/b.pdf.wrenharbor", "content");
  root.file(".wrenharbor");
  auto item = placeholder_item(root.path(), root / "Docs/a.pdf.wrenharbor");
  ASSERT_TRUE(item);
  EXPECT_EQ(*item, "Docs/a.pdf");
  for (auto path : {root / "Docs/b.pdf.wrenharbor", root / "Docs", root / ".wrenharbor",
                    std::filesystem::path("/tmp/x.wrenharbor")}) {
    auto refused = placeholder_item(root.path(), path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error().render(), "this is not a placeholder of Wrenharbor");
  }
}

}  // namespace
