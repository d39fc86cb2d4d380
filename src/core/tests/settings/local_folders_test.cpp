// The disk under an account folder: safe paths, folders that hold files, the careful
// removal of junk-only copies and the listing of top-level folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::settings;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// Checks the path rules on plain strings first, then builds small folder trees in temporary
// directories and compares what the settings functions answer with what is left on disk. Free
// functions such as holds_files and remove_without_files are called directly, while the Account
// methods get their tree through local_dir and path sets such as pinned and local_only. The rule
// behind most expectations is caution: a link, or a folder that cannot be listed, counts as
// content to keep, and removal takes junk only. Some tests change one tree step by step, so their
// later checks depend on earlier calls.
const std::string cafe_c = "Caf\xC3\xA9";
// The same visible word in two Unicode forms: cafe_c has é as one code point (C3 A9), cafe_d has a
// plain e followed by the combining accent U+0301 (CC 81). Compared byte by byte they would be two
// different folders.
const std::string cafe_d = "Cafe\xCC\x81";

TEST(RelativePaths, SafeAndJunk) {
  for (const char* safe : {"a", ".hidden", "a/b", "..a", "a/.b/c", "a b"}) EXPECT_TRUE(is_safe_relative(safe)) << safe;
  // A leading, doubled or trailing slash leaves an empty component. That, or a component that is
  // exactly "." or "..", makes the whole path unsafe, while "..a" above is an ordinary name.
  for (const char* unsafe : {"", "/a", "a//b", "a/", ".", "..", "a/./b", "a/../b", "../a"})
    EXPECT_FALSE(is_safe_relative(unsafe)) << unsafe;

  using wrenharbor_core::snapshot::is_junk;
  for (const char* junk : {".DS_Store", "Thumbs.db", "desktop.ini", "._x", "~$doc.docx", ".~lock.a.odt#"})
    EXPECT_TRUE(is_junk(junk)) << junk;
  // Names are matched whole and with exact case, so "thumbs.db" and "a.DS_Store" are kept.
  // ".~lockx" lacks the dot that follows "lock" in the junk example above.
  for (const char* kept : {"DS_Store", ".ds_store", "thumbs.db", "Desktop.ini", "_.x", "~x", ".~lockx", "a.DS_Store"})
    EXPECT_FALSE(is_junk(kept)) << kept;

  EXPECT_EQ(nfc(cafe_d), cafe_c);
  EXPECT_EQ(nfd(cafe_c), cafe_d);
  // Bytes that are no UTF-8 cannot be normalised and come back unchanged.
  EXPECT_EQ(nfc("\xff\xfe"), "\xff\xfe");
}

TEST(RelativePaths, LinkOnPath) {
  TempDir dir;
  fs::create_directories(dir / "real" / "a" / "b");
  fs::create_symlink(dir / "real", dir / "base");  // the base itself is never examined
  fs::create_symlink(dir / "real" / "a", dir / "real" / "via");
  struct Case {
    const char* relative;
    bool expected;
  };
  // The last component is examined too, so "via" alone is true. "missing/via" is false because
  // nothing exists at "missing"; the link named via lies one level higher.
  const Case cases[] = {
      {"a/b", false}, {"via", true}, {"via/b", true}, {"a/b/missing", false}, {"missing/via", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(link_on_path(dir / "base", c.relative), c.expected) << c.relative;

  // The result is for showing only: the lone byte FF becomes U+FFFD (EF BF BD), so the text no
  // longer names the real path. Valid UTF-8 passes through unchanged.
  EXPECT_EQ(display(fs::path("/a/\xff/b")), "/a/\xEF\xBF\xBD/b");
  EXPECT_EQ(display(fs::path("/Caf\xC3\xA9")), "/Caf\xC3\xA9");
}

TEST(LocalFolders, HoldsFiles) {
  TempDir dir;
  write_file(dir / "junk" / ".DS_Store", "x");
  fs::create_directories(dir / "junk" / "empty" / "deeper");
  write_file(dir / "junk" / "empty" / "deeper" / "Thumbs.db", "x");
  write_file(dir / "linked" / ".DS_Store", "x");
  fs::create_symlink("/etc", dir / "linked" / "etc");
  write_file(dir / "real" / "sub" / "f.txt", "x");
  write_file(dir / "bad" / "\xff", "x");
  write_file(dir / ".DS_Store", "a file whatever its name");

  EXPECT_FALSE(holds_files(dir / "missing"));
  // 300 bytes exceed the 255 that common Linux file systems allow for a name, so the lookup fails
  // without proving that the folder is absent, and the answer leans towards true.
  EXPECT_TRUE(holds_files(dir / std::string(300, 'x')));  // a doubt other than "not there"
  // Nested folders with nothing but junk at the bottom still count as holding no files.
  EXPECT_FALSE(holds_files(dir / "junk"));
  EXPECT_TRUE(holds_files(dir / "linked"));
  EXPECT_TRUE(holds_files(dir / "real"));
  // A name that is no UTF-8 is still a file.
  EXPECT_TRUE(holds_files(dir / "bad"));
  EXPECT_TRUE(holds_files(dir / ".DS_Store"));
  EXPECT_TRUE(holds_files(dir / "linked" / "etc"));  // a link is never looked into
}

TEST(LocalFolders, HasLocalFilesTriesBothFormsAndNeverFollowsALink) {
  TempDir dir;
  Account account;
  account.local_dir = dir.path();
  write_file(dir / cafe_d / "f.txt", "x");
  write_file(dir / "outside" / ".DS_Store", "x");
  fs::create_directories(dir / "Kept");
  // The target holds only junk, so following this link would give false. The true expected for
  // "Kept/link" shows that the link itself is what counts.
  fs::create_symlink(dir / "outside", dir / "Kept" / "link");
  fs::create_directories(dir / "Empty" / "sub");

  EXPECT_TRUE(account.has_local_files(cafe_c));
  EXPECT_TRUE(account.has_local_files("Kept/link"));
  // An unsafe path gets the cautious answer. Looking into outside would have given false, since
  // only .DS_Store is there.
  EXPECT_TRUE(account.has_local_files("../outside"));
  EXPECT_FALSE(account.has_local_files("Empty"));
  EXPECT_FALSE(account.has_local_files("Missing"));
}

TEST(LocalFolders, RemoveCopyWithoutFiles) {
  TempDir dir;
  Account account;
  account.local_dir = dir / "acct";
  // Only junk, nested: removed entirely, found through form D.
  write_file(account.local_dir / cafe_d / ".DS_Store", "x");
  write_file(account.local_dir / cafe_d / "a" / "b" / ".DS_Store", "x");
  // Junk and a link: junk goes, the link and the folder stay.
  write_file(dir / "target" / ".DS_Store", "must stay");
  write_file(account.local_dir / "Linked" / "._x", "x");
  fs::create_symlink(dir / "target", account.local_dir / "Linked" / "inside");
  // A link on the way: never walked through.
  fs::create_symlink(dir / "target", account.local_dir / "Via");
  // A file in the place of the folder.
  write_file(account.local_dir / "File", "x");

  ASSERT_TRUE(account.remove_copy_without_files(cafe_c));
  EXPECT_FALSE(fs::exists(account.local_dir / cafe_d));

  auto linked = account.remove_copy_without_files("Linked");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), std::errc::directory_not_empty);
  // A failed call is not rolled back: the junk is already gone when the error reports that the
  // folder still has content.
  EXPECT_FALSE(fs::exists(account.local_dir / "Linked" / "._x"));
  EXPECT_TRUE(fs::is_symlink(account.local_dir / "Linked" / "inside"));

  auto via = account.remove_copy_without_files("Via");
  ASSERT_FALSE(via);
  // Something other than a folder at the final name gives file_exists, as the plain file below
  // does too. directory_not_empty is for a real folder that had to stay.
  EXPECT_EQ(via.error(), std::errc::file_exists);
  auto through = account.remove_copy_without_files("Via/sub");
  EXPECT_FALSE(through);  // opening the link as a folder fails; nothing behind it is touched
  EXPECT_TRUE(fs::exists(dir / "target" / ".DS_Store"));

  auto file = account.remove_copy_without_files("File");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::errc::file_exists);
  EXPECT_TRUE(fs::exists(account.local_dir / "File"));

  EXPECT_TRUE(account.remove_copy_without_files("Missing/deeper"));
  // Success does not mean that something was deleted. A missing path has nothing to remove, and
  // the unsafe "../target" also returns success although the junk there is left alone, as the next
  // check shows.
  EXPECT_TRUE(account.remove_copy_without_files("../target"));
  EXPECT_TRUE(fs::exists(dir / "target" / ".DS_Store"));
  account.local_dir = dir / "no-such-folder";
  EXPECT_TRUE(account.remove_copy_without_files("x"));
}

TEST(LocalFolders, AFolderThatCannotBeListedCountsAsHoldingFiles) {
  TempDir dir;
  Account account;
  account.local_dir = dir.path();
  account.pending_unpin = {"Locked"};
  write_file(dir / "Locked" / ".DS_Store", "x");
  ::chmod((dir / "Locked").c_str(), 0);
  {
    // Root is not bound by mode bits, so mode 0 blocks listing only for an ordinary user. The
    // checks that need the refusal therefore stay inside the scope of this object.
    wrenharbor_testing::PermissionsApply as_a_user;
    EXPECT_TRUE(holds_files(dir / "Locked"));
    EXPECT_TRUE(account.has_local_files("Locked"));
    EXPECT_FALSE(account.remove_copy_without_files("Locked"));
  }
  ::chmod((dir / "Locked").c_str(), 0700);
  // This check needs the restored mode 0700: without search permission on the folder, fs::exists
  // would throw instead of answering.
  EXPECT_TRUE(fs::exists(dir / "Locked" / ".DS_Store"));
}

TEST(LocalFolders, RemoveWithoutFilesKeepsWhatMatters) {
  TempDir dir;
  write_file(dir / "c" / ".DS_Store", "x");
  write_file(dir / "c" / "keep.txt", "x");
  write_file(dir / "c" / "s" / "~$tmp", "x");
  // The removal works from an open descriptor of the parent plus a name. The test owns the
  // descriptor and closes it before the assertions, because a failing ASSERT leaves the test at
  // once.
  int parent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(parent, 0);
  auto removed = remove_without_files(parent, "c");
  ::close(parent);
  ASSERT_FALSE(removed);
  // One kept file does not end the sweep: .DS_Store and the junk-only folder s go as well, in
  // whatever order the listing returns them.
  EXPECT_EQ(removed.error(), std::errc::directory_not_empty);
  EXPECT_TRUE(fs::exists(dir / "c" / "keep.txt"));
  EXPECT_FALSE(fs::exists(dir / "c" / ".DS_Store"));
  EXPECT_FALSE(fs::exists(dir / "c" / "s"));
}

TEST(LocalFolders, ListsTopLevelFoldersTheSetsDoNotKnow) {
  TempDir dir;
  Account account;
  account.local_dir = dir.path();
  for (const char* name : {"b", "A", "a", "Pinned", "Online", "LocalOnly", "Unread", "Gone"})
    fs::create_directories(dir / name);
  fs::create_directories(dir / cafe_d);
  write_file(dir / "Unread" / "f", "x");
  write_file(dir / ".hidden" / "f", "x");
  fs::create_directories(dir / ".empty-hidden");
  write_file(dir / "._junk" / "f", "x");
  write_file(dir / "top-file", "x");
  fs::create_symlink(dir / "b", dir / "link-to-folder");
  // The first component decides whether a top-level folder is known, so "Pinned/x" covers Pinned.
  // The pin in form C also covers the folder stored in form D.
  account.pinned = {cafe_c + "/sub", "Pinned/x"};
  account.online_only = {"Online"};
  account.local_only = {"LocalOnly", "Vanished"};
  // Being unreadable hides a folder only while it holds no files: Unread has one and is listed as
  // new, Gone is empty and is left out, although the equally empty A, a and b are listed.
  account.unreadable = {"Unread", "Gone"};

  auto folders = account.local_folders(true);
  ASSERT_TRUE(folders);
  // Sorted by lower case; "A" and "a" keep their (unknown) listing order.
  std::vector<std::string> sorted = folders->new_folders;
  ASSERT_EQ(sorted.size(), 4u);
  EXPECT_TRUE((sorted[0] == "A" && sorted[1] == "a") || (sorted[0] == "a" && sorted[1] == "A")) << sorted[0];
  EXPECT_EQ(sorted[2], "b");
  EXPECT_EQ(sorted[3], "Unread");
  // Hidden folders are reported only when they hold files, so .empty-hidden is absent. The folder
  // ._junk counts although its name has a junk prefix.
  EXPECT_EQ(folders->hidden_with_files, (std::vector<std::string>{"._junk", ".hidden"}));

  EXPECT_EQ(account.new_local_folders(), sorted);
  EXPECT_EQ(account.hidden_folders_with_files(), folders->hidden_with_files);
  auto only_here = account.folders_only_here();
  ASSERT_TRUE(only_here);
  // Three groups are merged in lower-case order: hidden folders with files, new folders, and those
  // local_only entries that exist on disk, which leaves out Vanished.
  std::vector<std::string> expected = {"._junk", ".hidden", sorted[0], sorted[1], "b", "LocalOnly", "Unread"};
  EXPECT_EQ(*only_here, expected);

  write_file(dir / "\xff", "");
  fs::remove(dir / "\xff");
  fs::create_directories(dir / "\xff");
  // With true, one folder name that is no UTF-8 fails the whole listing; with false the call still
  // succeeds. folders_only_here fails here as well.
  auto strict = account.local_folders(true);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), std::errc::illegal_byte_sequence);
  EXPECT_TRUE(account.local_folders(false));
  EXPECT_FALSE(account.folders_only_here());

  account.local_dir = dir / "missing";
  EXPECT_FALSE(account.local_folders(false));
  // The missing account folder is an error for local_folders even with false, but here it becomes
  // an empty list, which a caller cannot tell from "nothing new".
  EXPECT_TRUE(account.new_local_folders().empty());
}

TEST(LocalFolders, PruneLocalOnlyAndDropUnpins) {
  TempDir home;
  Account account;
  account.id = "acct";
  account.local_dir = home / "Wrenharbor" / "acct";
  fs::create_directories(account.local_dir / "Keep");
  write_file(account.local_dir / "Junk" / ".DS_Store", "x");
  write_file(account.local_dir / "Full" / "f", "x");
  account.local_only = {"Keep", "Gone"};
  account.pinned = {"Junk", "Full", "Absent"};
  account.pending_unpin = {"Junk", "Full", "Absent"};
  account.needs_resync = false;

  // The result tells whether the set changed: Gone has no folder and is dropped, then the second
  // call finds nothing more to drop. Keep stays although it is empty, as existence is enough.
  EXPECT_TRUE(account.prune_local_only());
  EXPECT_EQ(account.local_only, PathSet{"Keep"});
  EXPECT_FALSE(account.prune_local_only());

  // Absent has no folder and Junk holds only junk, so both can go; Full holds a file and must stay
  // pending.
  const auto drop = account.unpins_to_drop(home.path(), {});
  EXPECT_EQ(drop, (std::vector<std::string>{"Absent", "Junk"}));
  // The refusal covers the whole answer: Absent is withheld too, not just Junk.
  EXPECT_TRUE(account.unpins_to_drop(home.path(), {account.local_dir / "Junk"}).empty());  // the check refuses

  // Outcomes follow the order of the request and cover only names that were acted on. Full is
  // skipped for its file and NotPending because it is not in pending_unpin; neither is reported as
  // a failure.
  auto outcomes = account.drop_unpins({"Junk", "Full", "NotPending", "Absent"});
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].first, "Junk");
  EXPECT_TRUE(outcomes[0].second);
  EXPECT_EQ(outcomes[1].first, "Absent");
  EXPECT_TRUE(outcomes[1].second);
  EXPECT_FALSE(fs::exists(account.local_dir / "Junk"));
  EXPECT_EQ(account.pending_unpin, PathSet{"Full"});
  // A completed drop takes the name out of pinned as well as pending_unpin, and Full keeps its
  // place in both.
  EXPECT_EQ(account.pinned, PathSet{"Full"});
  EXPECT_TRUE(account.needs_resync);
}

}  // namespace
