/*
 * Checks on real temporary trees how items keep their identity across renames, how full files are
 * swapped for empty placeholders and back, and how names are chosen when two items collide. Most
 * tests build a tree, call a function with the root and a relative path, then look at both the
 * result and the disk. The index tests insist that what could not be read is reported as unknown,
 * not as absent. The file moves are tested for keeping local content when a name is taken or a
 * file has changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "fixture.hpp"
#include "wrenharbor_core/dirfd.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::ondemand;
using ondemand_tests::cafe_c;
using ondemand_tests::cafe_d;
using ondemand_tests::Root;
using wrenharbor_testing::PermissionsApply;

// Turns both a missing id and an id outside the index into nullopt, so the result of file_id can
// be passed straight in.
std::optional<Indexed> lookup(const IdIndex& index, const std::optional<FileId>& id) {
  if (!id) return std::nullopt;
  auto it = index.items.find(*id);
  if (it == index.items.end()) return std::nullopt;
  return it->second;
}

// The ids are taken before the renames and looked up in an index built afterwards. A rename keeps
// the file, so the id of a must now lead to Moved/renamed.txt.wrenharbor.
TEST(FileIdentity, ARenamedPlaceholderKeepsItsIdentity) {
  Root root;
  root.file("Docs/a.txt.wrenharbor");
  root.file("Docs/b.txt.wrenharbor");
  auto a = file_id(root.path(), "Docs/a.txt.wrenharbor");
  auto b = file_id(root.path(), "Docs/b.txt.wrenharbor");
  auto docs = file_id(root.path(), "Docs");
  ASSERT_TRUE(a && b && docs);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(id_of(root / "Docs/a.txt.wrenharbor"), a);

  root.folder("Moved");
  fs::rename(root / "Docs/a.txt.wrenharbor", root / "Moved/renamed.txt.wrenharbor");
  fs::rename(root / "Docs/b.txt.wrenharbor", root / "Docs/b.txt");  // the suffix taken off
  EXPECT_EQ(file_id(root.path(), "Moved/renamed.txt.wrenharbor"), a);

  auto index = index_ids(root.path());
  EXPECT_TRUE(index.unreadable.empty());
  auto moved = lookup(index, a);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->path, "Moved/renamed.txt.wrenharbor");
  EXPECT_FALSE(moved->folder);
  // An empty file without the suffix is still indexed, which lets the renamed b be found under its
  // old id.
  auto unwrapped = lookup(index, b);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(unwrapped->path, "Docs/b.txt");
  auto folder = lookup(index, docs);
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->folder);
  EXPECT_EQ(folder->path, "Docs");
}

// Only empty.wrenharbor and Docs may appear: full.txt.wrenharbor has content, both links are
// skipped, and Docs exists because link() makes the parent folder.
TEST(FileIdentity, TheIndexLeavesOutContentAndLinks) {
  Root root;
  Root elsewhere;
  elsewhere.file("outside.wrenharbor");
  root.file("full.txt.wrenharbor", "content");
  root.file("empty.wrenharbor");
  root.link("linked", elsewhere.path());
  root.link("Docs/file-link", root / "empty.wrenharbor");

  auto index = index_ids(root.path());
  std::set<std::string> paths;
  for (const auto& [id, item] : index.items) paths.insert(item.path);
  EXPECT_EQ(paths, (std::set<std::string>{"empty.wrenharbor", "Docs"}));
  EXPECT_FALSE(file_id(root.path(), "linked/outside.wrenharbor"));  // the target exists
  EXPECT_FALSE(file_id(root.path(), "linked"));
  // Nothing is stored yet, so the form C name gives no id; once the file exists in form D, the
  // same request must find it.
  EXPECT_EQ(file_id(root.path(), cafe_c), std::nullopt);
  root.file(cafe_d);
  EXPECT_EQ(file_id(root.path(), cafe_c), id_of(root / cafe_d));
}

TEST(FileIdentity, UnreadableFoldersMakeTheirContentUnknown) {
  Root root;
  root.file("Open/a.wrenharbor");
  root.file("Locked/b.wrenharbor");
  fs::permissions(root / "Locked", fs::perms::none);
  IdIndex index;
  {
    PermissionsApply lowered;  // so that it runs as root too
    index = index_ids(root.path());
  }
  fs::permissions(root / "Locked", fs::perms::owner_all);
  EXPECT_EQ(index.unreadable, std::vector<std::string>{"Locked"});
  EXPECT_TRUE(index.unknown("Locked/b.wrenharbor"));
  EXPECT_TRUE(index.unknown("Locked"));
  EXPECT_FALSE(index.unknown("Open/a.wrenharbor"));
  // Locked2 begins with the text Locked but is another folder, so the match must end at a path
  // separator.
  EXPECT_FALSE(index.unknown("Locked2/x"));
}

// Runs as root too: a folder that cannot be opened because the process has no file
// descriptor left is a read error like any other, never an empty folder.
TEST(FileIdentity, FoldersThatCannotBeOpenedMakeTheirContentUnknown) {
  Root root;
  std::string deep = "L0";
  // Builds L0/L1/.../L39, 40 folders deep, so a walk that holds one handle open per level runs out
  // of them on the way down.
  for (int level = 1; level < 40; ++level) deep += "/L" + std::to_string(level);
  root.file(deep + "/x.wrenharbor");
  root.file("top.wrenharbor");
  auto top = file_id(root.path(), "top.wrenharbor");
  ASSERT_TRUE(top);

  const auto index = [&] {
    wrenharbor_testing::FewFileHandles few(8);
    return index_ids(root.path());
  }();

  ASSERT_FALSE(index.unreadable.empty());
  EXPECT_TRUE(index.unknown(deep + "/x.wrenharbor"));
  EXPECT_TRUE(index.unknown(deep));
  EXPECT_FALSE(index.unknown("top.wrenharbor"));
  // L0 must stay known: a failure deep down does not spread to the folders above it.
  EXPECT_FALSE(index.unknown("L0"));
  EXPECT_EQ(lookup(index, top)->path, "top.wrenharbor");
  // Whatever was read is indexed; whatever was not is unknown: nothing is simply absent.
  std::string path = "L0";
  // At the check, path ends at level - 1, so the loop covers L0 down to L38. The deepest folder,
  // L39, is covered by the check on deep above.
  for (int level = 1; level < 40; ++level) {
    bool indexed = false;
    for (const auto& [id, item] : index.items) indexed = indexed || item.path == path;
    EXPECT_TRUE(indexed || index.unknown(path)) << path;
    path += "/L" + std::to_string(level);
  }
}

// Runs as root too. A folder that may be listed but not searched gives the names and types
// of its entries, while the status of each one fails: every such entry is unknown, never
// missing, while the rest of the folder counts as read.
TEST(FileIdentity, AnItemWhoseStatusCannotBeReadIsUnknownNotMissing) {
  Root root;
  root.file("Open/a.wrenharbor");
  root.file("Listed/b.wrenharbor");
  root.file("Listed/" + cafe_d + ".wrenharbor");
  root.file("Listed/Sub/c.wrenharbor");
  const auto b = file_id(root.path(), "Listed/b.wrenharbor");
  const auto listed = file_id(root.path(), "Listed");
  ASSERT_TRUE(b && listed);

  IdIndex index;
  fs::permissions(root / "Listed", fs::perms::owner_read);
  {
    PermissionsApply lowered;
    // Proves the setup first: if this status could still be read, the checks below would say
    // nothing about entries whose status fails.
    auto status = wrenharbor_core::dirfd::stat_path(root / "Listed/b.wrenharbor");
    EXPECT_TRUE(!status && status.error().code() == EACCES) << "the status read did not fail as intended";
    index = index_ids(root.path());
  }
  fs::permissions(root / "Listed", fs::perms::owner_all);

  // The order of a folder listing is not fixed, so a copy is sorted before comparing. Sorting goes
  // by bytes, which puts the names with a capital C and S before b.wrenharbor.
  auto unreadable = index.unreadable;
  std::sort(unreadable.begin(), unreadable.end());
  EXPECT_EQ(unreadable,
            (std::vector<std::string>{"Listed/" + cafe_d + ".wrenharbor", "Listed/Sub", "Listed/b.wrenharbor"}));
  EXPECT_TRUE(index.unknown("Listed/b.wrenharbor"));
  EXPECT_TRUE(index.unknown("Listed/" + cafe_c + ".wrenharbor"));
  EXPECT_TRUE(index.unknown("Listed/Sub"));
  // The status of Sub failed, so its content is unknown through the parent, although c.wrenharbor
  // itself is not in the unreadable list.
  EXPECT_TRUE(index.unknown("Listed/Sub/c.wrenharbor"));
  // Without a status there is no id to file b under, so a lookup by id alone would make it look
  // deleted; unknown() has to be asked as well.
  EXPECT_EQ(lookup(index, b), std::nullopt);
  // The folder itself and its listing were read: a name it did not list is truly absent.
  EXPECT_FALSE(index.unknown("Listed"));
  EXPECT_FALSE(index.unknown("Listed/other.wrenharbor"));
  ASSERT_TRUE(lookup(index, listed));
  EXPECT_EQ(lookup(index, listed)->path, "Listed");
  EXPECT_FALSE(index.unknown("Open/a.wrenharbor"));
  ASSERT_TRUE(lookup(index, file_id(root.path(), "Open/a.wrenharbor")));
}

// With the root itself missing, names at the top and below a folder are both unknown, so a root
// that is away is not mistaken for one whose files were all deleted. The last check is the
// contrast: an empty root that was read knows that x is absent.
TEST(FileIdentity, AMissingRootIsUnknownNotEmpty) {
  Root root;
  auto index = index_ids(root / "not-there");
  EXPECT_TRUE(index.items.empty());
  EXPECT_TRUE(index.unknown("anything.wrenharbor"));
  EXPECT_TRUE(index.unknown("Docs/x"));
  EXPECT_FALSE(index_ids(root.path()).unknown("x"));
}

// free_file acts only while the file still matches the stamp taken earlier. A mismatch or a
// vanished file is a successful result holding false, so a caller must look at the value as well
// as at the error.
TEST(FreeFile, RefusesAFileWhoseStampChanged) {
  Root root;
  root.file("Docs/report.pdf", "version one");
  auto before = stamp(root.path(), "Docs/report.pdf");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 11u);
  // Only the time moves, by one second. Size and content stay the same, so the time alone must be
  // enough to refuse.
  auto later = fs::last_write_time(root / "Docs/report.pdf") + std::chrono::seconds(1);
  fs::last_write_time(root / "Docs/report.pdf", later);

  auto freed = free_file(root.path(), "Docs/report.pdf", *before);
  ASSERT_TRUE(freed);
  EXPECT_FALSE(*freed);
  EXPECT_EQ(root.content("Docs/report.pdf"), "version one");
  EXPECT_FALSE(root.exists("Docs/report.pdf.wrenharbor"));

  auto now = stamp(root.path(), "Docs/report.pdf");
  ASSERT_TRUE(now);
  freed = free_file(root.path(), "Docs/report.pdf", *now);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(*freed);
  EXPECT_FALSE(root.exists("Docs/report.pdf"));
  EXPECT_TRUE(root.is_empty_file("Docs/report.pdf.wrenharbor"));

  freed = free_file(root.path(), "Docs/report.pdf", *now);  // gone meanwhile
  ASSERT_TRUE(freed);
  EXPECT_FALSE(*freed);
  EXPECT_EQ(stamp(root.path(), "Docs"), std::nullopt);  // a folder has no stamp

  // Stored in form D, asked for in form C.
  root.file(cafe_d + ".txt", "d");
  auto d = stamp(root.path(), cafe_c + ".txt");
  ASSERT_TRUE(d);
  freed = free_file(root.path(), cafe_c + ".txt", *d);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(*freed);
  EXPECT_FALSE(root.exists(cafe_d + ".txt"));
}

// A file with content, a folder or a dangling link under the placeholder name must give
// already_exists, and the equal stamp afterwards shows that the full file was left alone. An empty
// file under that name is accepted as the placeholder.
TEST(FreeFile, AFileStaysWhenItsPlaceholderNameIsTaken) {
  Root root;
  root.file("full.txt", "one");
  root.file("full.txt.wrenharbor", "my own file");
  root.file("folder.txt", "two");
  root.folder("folder.txt.wrenharbor");
  root.file("linked.txt", "three");
  // The target does not exist, so a check that followed links would take this name for free.
  root.link("linked.txt.wrenharbor", root / "nowhere");
  for (std::string name : {"full.txt", "folder.txt", "linked.txt"}) {
    auto before = stamp(root.path(), name);
    ASSERT_TRUE(before) << name;
    auto freed = free_file(root.path(), name, *before);
    ASSERT_FALSE(freed) << name;
    EXPECT_TRUE(freed.error().already_exists()) << name;
    EXPECT_EQ(stamp(root.path(), name), before) << name;
  }
  EXPECT_EQ(root.content("full.txt.wrenharbor"), "my own file");

  root.file("ready.txt", "four");
  root.file("ready.txt.wrenharbor");  // an empty placeholder is already there
  auto before = stamp(root.path(), "ready.txt");
  ASSERT_TRUE(before);
  auto freed = free_file(root.path(), "ready.txt", *before);
  ASSERT_TRUE(freed);
  EXPECT_TRUE(*freed);
  EXPECT_FALSE(root.exists("ready.txt"));
  EXPECT_TRUE(root.is_empty_file("ready.txt.wrenharbor"));
}

// A file already under the item's name is kept under the next free conflict name. Here
// a.conflict1.txt is taken, so the local a.txt becomes a.conflict2.txt, the download becomes
// a.txt, and the placeholder is gone.
TEST(FinishDownload, MovesTheDownloadInPlaceWithoutReplacingAnything) {
  Root root;
  root.file("Docs/a.txt.wrenharbor");
  root.file("Docs/.a.txt.partial.wrenharbor", "downloaded");
  root.file("Docs/a.txt", "made here meanwhile");
  root.file("Docs/a.conflict1.txt", "older copy");

  ASSERT_TRUE(finish_download(root.path(), "Docs/a.txt"));
  EXPECT_EQ(root.content("Docs/a.txt"), "downloaded");
  EXPECT_EQ(root.content("Docs/a.conflict2.txt"), "made here meanwhile");
  EXPECT_EQ(root.content("Docs/a.conflict1.txt"), "older copy");
  EXPECT_FALSE(root.exists("Docs/a.txt.wrenharbor"));
  EXPECT_FALSE(root.exists("Docs/.a.txt.partial.wrenharbor"));

  // A folder under the item's name is not moved aside: the call fails and the partial file stays,
  // so the downloaded content is not lost.
  root.folder("Docs/b.txt");
  root.file("Docs/.b.txt.partial.wrenharbor", "downloaded");
  auto refused = finish_download(root.path(), "Docs/b.txt");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().already_exists());
  EXPECT_EQ(root.content("Docs/.b.txt.partial.wrenharbor"), "downloaded");

  root.file("c.txt.wrenharbor");
  // With nothing to put in place, the placeholder must survive the failure, or the item would
  // vanish from the folder.
  auto missing = finish_download(root.path(), "c.txt");  // no partial file
  ASSERT_FALSE(missing);
  EXPECT_TRUE(root.exists("c.txt.wrenharbor"));

  // A placeholder stored in form D is removed for the form C item.
  root.file(cafe_d + ".txt.wrenharbor");
  root.file("." + cafe_c + ".txt.partial.wrenharbor", "caf\xC3\xA9");
  ASSERT_TRUE(finish_download(root.path(), cafe_c + ".txt"));
  EXPECT_EQ(root.content(cafe_c + ".txt"), "caf\xC3\xA9");
  EXPECT_FALSE(root.exists(cafe_d + ".txt.wrenharbor"));

  remove_partial(root.path(), "Docs/b.txt");
  EXPECT_FALSE(root.exists("Docs/.b.txt.partial.wrenharbor"));
  remove_partial(root.path(), "Gone/b.txt");  // nothing to report
}

// Every caller looks for a free name first; the rename itself must still refuse a name
// that was taken meanwhile, whatever kind of item holds it.
TEST(DirectoryHandle, RenameWithoutReplaceNeverReplacesAnItem) {
  Root root;
  root.file("file.txt", "mine");
  root.file("Folder/inside.txt", "in the folder");
  root.file("taken.txt", "theirs");
  root.folder("Empty");
  root.link("dangling", root / "nowhere");
  auto dir = wrenharbor_core::dirfd::Dir::open(root.path());
  ASSERT_TRUE(dir);

  // The pairs cross a file and a filled folder with three holders of the target name: a file, an
  // empty folder and a dangling link. A plain rename would silently replace the target in some of
  // them, such as file onto file or folder onto empty folder.
  const std::pair<std::string, std::string> cases[] = {
      {"file.txt", "taken.txt"}, {"file.txt", "Empty"},    {"file.txt", "dangling"},
      {"Folder", "Empty"},       {"Folder", "taken.txt"}, {"Folder", "dangling"},
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from + " onto " + to);
    auto renamed = dir->rename_noreplace(from, to);
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().already_exists()) << renamed.error().message();
    // Sources and targets are checked after every refusal because the next pair uses them again.
    EXPECT_EQ(root.content("file.txt"), "mine");
    EXPECT_EQ(root.content("Folder/inside.txt"), "in the folder");
    EXPECT_EQ(root.content("taken.txt"), "theirs");
    EXPECT_TRUE(fs::is_directory(root / "Empty") && fs::is_empty(root / "Empty"));
    EXPECT_EQ(fs::read_symlink(root / "dangling"), root / "nowhere");
  }

  ASSERT_TRUE(dir->rename_noreplace("file.txt", "free.txt"));
  EXPECT_EQ(root.content("free.txt"), "mine");
  EXPECT_FALSE(root.exists("file.txt"));
  // file.txt has just become free.txt, so a missing source must be told apart from a taken target.
  auto gone = dir->rename_noreplace("file.txt", "other.txt");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().not_found());
}

// The counter goes before the last extension, so archive.tar.gz with 2 gives
// archive.tar.conflict2.gz. A leading dot does not start an extension, so .profile gets the
// counter at its end, while "dot." has an empty extension and keeps its final dot.
TEST(ConflictNames, FormOfTheName) {
  struct Case {
    std::string name;
    std::uint32_t n;
    std::string expected;
  };
  const Case cases[] = {
      {"report.pdf", 1, "report.conflict1.pdf"},  {"archive.tar.gz", 2, "archive.tar.conflict2.gz"},
      {".profile", 1, ".profile.conflict1"},      {"Makefile", 3, "Makefile.conflict3"},
      {"dot.", 7, "dot.conflict7."},              {"a.b", 999, "a.conflict999.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_name(c.name, c.n), c.expected) << c.name;
}

TEST(ConflictNames, RenameTakesTheFirstFreeCounterInEitherForm) {
  Root root;
  root.file("Docs/a.txt", "mine");
  root.file("Docs/a.conflict1.txt");
  root.file("Docs/a.conflict2.txt");
  auto renamed = conflict_rename(root.path(), "Docs/a.txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "Docs/a.conflict3.txt");
  EXPECT_EQ(root.content("Docs/a.conflict3.txt"), "mine");

  root.file(cafe_d + ".txt", "d");
  root.file(cafe_d + ".conflict1.txt");  // taken in form D, asked for in form C
  renamed = conflict_rename(root.path(), cafe_c + ".txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, cafe_d + ".conflict2.txt");  // the form found on disk
  EXPECT_EQ(root.content(cafe_d + ".conflict2.txt"), "d");

  auto missing = conflict_rename(root.path(), "Docs/none.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found());
}

// The suffix alone rules a file out here: full.wrenharbor has content and is still ignored,
// although local_kind calls such a file a RealFile. Names such as .DS_Store and ~$doc.docx are
// skipped as junk, whatever they hold.
TEST(LocalQueries, RealFilesIgnorePlaceholdersAndJunk) {
  Root root;
  root.file("Docs/a.wrenharbor");
  root.file("Docs/full.wrenharbor", "content counts not");
  root.file("Docs/.DS_Store", "junk");
  root.file("Docs/Sub/~$doc.docx", "junk");
  root.folder("Docs/Empty");
  EXPECT_FALSE(has_real_files(root.path(), "Docs"));
  root.file("Docs/Sub/Deeper/real.txt", "real");
  EXPECT_TRUE(has_real_files(root.path(), "Docs"));
  EXPECT_FALSE(has_real_files(root.path(), "Docs/Empty"));
  // A missing folder and a path that leaves the root also give false, so false does not prove that
  // an empty folder is there.
  EXPECT_FALSE(has_real_files(root.path(), "Missing"));
  EXPECT_FALSE(has_real_files(root.path(), "../x"));

  Root elsewhere;
  elsewhere.file("real.txt", "real");
  root.link("linked", elsewhere.path());
  EXPECT_FALSE(has_real_files(root.path(), "linked"));

  root.file(cafe_d + "/x.txt", "x");
  EXPECT_TRUE(has_real_files(root.path(), cafe_c));

  // The empty path asks only about files directly in the root: Docs/Sub/Deeper/real.txt exists by
  // now, yet the answer stays false until top.txt is made.
  EXPECT_FALSE(has_real_files(root.path(), ""));
  root.file("Thumbs.db", "junk");
  root.file("top.wrenharbor");
  EXPECT_FALSE(has_real_files(root.path(), ""));
  root.file("top.txt", "t");
  EXPECT_TRUE(has_real_files(root.path(), ""));
}

// Files and folders of one level are sorted together by bytes, and a folder's files appear at its
// place. C.txt comes first because capitals sort before small letters, then a/z.txt, then b.txt.
TEST(LocalQueries, LocalFilesUnderListsDepthFirstByName) {
  Root root;
  root.file("Docs/b.txt", "b");
  root.file("Docs/a/z.txt", "z");
  root.file("Docs/a/y.wrenharbor");
  root.file("Docs/C.txt", "c");
  root.file("Docs/._junk/inside.txt", "hidden by its folder");
  root.file("Docs/desktop.ini", "junk");
  root.link("Docs/link.txt", root / "Docs/b.txt");
  root.file("top2.txt", "2");
  root.file("top1.txt", "1");
  root.file("top.wrenharbor");
  root.folder("TopFolder");

  EXPECT_EQ(local_files_under(root.path(), "Docs"),
            (std::vector<std::string>{"Docs/C.txt", "Docs/a/z.txt", "Docs/b.txt"}));
  // A path to a real file lists just that file, while a placeholder or a link gives an empty list.
  EXPECT_EQ(local_files_under(root.path(), "Docs/b.txt"), std::vector<std::string>{"Docs/b.txt"});
  EXPECT_TRUE(local_files_under(root.path(), "Docs/a/y.wrenharbor").empty());
  EXPECT_TRUE(local_files_under(root.path(), "Docs/link.txt").empty());
  EXPECT_EQ(local_files_under(root.path(), ""), (std::vector<std::string>{"top1.txt", "top2.txt"}));
  EXPECT_EQ(local_root_files(root.path()), (std::vector<std::string>{"top1.txt", "top2.txt"}));

  root.file(cafe_d + "/in.txt", "x");
  // Paths are built from the folder path as the caller passed it.
  EXPECT_EQ(local_files_under(root.path(), cafe_c), std::vector<std::string>{cafe_c + "/in.txt"});
}

// Case matters: drive gives true and Drive gives false, so a caller must pass the type in lower
// case.
TEST(LocalQueries, OnlineTrashByBackendType) {
  for (std::string type : {"box", "mega", "drive", "pcloud", "kdrive", "yandex", "dropbox", "onedrive"})
    EXPECT_TRUE(has_online_trash(type)) << type;
  for (std::string type : {"webdav", "sftp", "s3", "pixeldrain", "", "Drive", "local"})
    EXPECT_FALSE(has_online_trash(type)) << type;
}

}  // namespace
