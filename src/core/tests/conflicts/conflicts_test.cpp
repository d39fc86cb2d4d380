/*
 * Checks the way of a conflict from file names to a settled folder. A copy is recognised by its
 * name, mark_conflicts gathers copies under their original and rewrites the list of changes, and
 * resolve keeps one version and hands the others to a trash function passed in by the caller. That
 * function is mostly the real move_to_trash, so its naming, info files and choice of Trash are
 * tested here as well. The tests that touch files share a fixture that must redirect the home
 * Trash before anything is moved, or the user's own Trash would fill up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/trash.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core;
using conflicts::Conflict;
using conflicts::ConflictCopy;
using conflicts::Side;
using snapshot::ChangeKind;
using snapshot::FileChange;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// The same word in two Unicode forms: form C has é as one character (5 bytes in all), form D has a
// plain e followed by a combining accent (6 bytes). They look alike but differ as strings and as
// file names on Linux.
const std::string cafe_c = "Caf\xC3\xA9";
const std::string cafe_d = "Cafe\xCC\x81";

// The last ".conflict" of the file name decides. It needs at least one digit after it, then a dot
// or the end, and some text before it in the same path part. So x.conflict1.conflict2 loses just
// its last marker, and x.conflict1.txt.conflict is no copy, because its last marker has no digits
// and the earlier one is not tried. Markers in folder names do not count, and case matters.
TEST(ConflictOriginal, NamesOfConflictCopies) {
  struct Case {
    std::string path;
    // The path with the marker cut out, or nothing when the path is not a conflict copy.
    std::optional<std::string> original;
  };
  const Case cases[] = {
      {"Docs/report.conflict2.pdf", "Docs/report.pdf"},
      {"notes.conflict1", "notes"},
      {"a.conflict007.tar.gz", "a.tar.gz"},
      {".bashrc.conflict1", ".bashrc"},
      {"x.conflict1.conflict2", "x.conflict1"},
      {"a.conflict1.", "a."},
      {"a/b/c.conflict12.txt", "a/b/c.txt"},
      {".conflict1", std::nullopt},
      {".conflict1.txt", std::nullopt},
      {"Docs/.conflict1.txt", std::nullopt},
      {"x.conflict1.txt.conflict", std::nullopt},
      {"report.conflicts.txt", std::nullopt},
      {"report.conflict", std::nullopt},
      {"report.conflict2x", std::nullopt},
      {"dir.conflict1/file.txt", std::nullopt},
      {"report.Conflict1.pdf", std::nullopt},
      {"report.conflict\xD9\xA1.pdf", std::nullopt},  // an Arabic-Indic digit is no digit here
      {"report.pdf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot::conflict_original(c.path), c.original) << c.path;
}

// mark_conflicts edits the list in place and adds to the map, which is keyed by the path of the
// original. With true as last argument the kind of change tells the side of a copy: Uploaded gives
// Here, Downloaded gives Online, and a deletion gives none.
TEST(MarkConflicts, MarksCopiesAndDropsDeletedOriginals) {
  // The deletion of a.txt stands before its copies, so it can be dropped only once the whole list
  // has been looked at.
  std::vector<FileChange> changes{
      {"a.txt", ChangeKind::DeletedHere},
      {"a.conflict1.txt", ChangeKind::Uploaded},
      {"a.conflict2.txt", ChangeKind::Downloaded},
      {"b.txt", ChangeKind::DeletedOnline},
      {"Docs/c.conflict1.md", ChangeKind::DeletedOnline},  // a copy the user removed
      {cafe_d + ".txt", ChangeKind::DeletedHere},          // the original, only in another form
      {cafe_c + ".conflict1.txt", ChangeKind::Downloaded},
  };
  std::map<std::string, Conflict> found;
  snapshot::mark_conflicts(changes, found, true);
  // The order of the remaining entries is kept. The deletion of b.txt stays because no copy of it
  // exists, while the two deleted originals are gone, one of them matched across Unicode forms.
  EXPECT_EQ(changes, (std::vector<FileChange>{
                         {"a.conflict1.txt", ChangeKind::Conflicted},
                         {"a.conflict2.txt", ChangeKind::Conflicted},
                         {"b.txt", ChangeKind::DeletedOnline},
                         {"Docs/c.conflict1.md", ChangeKind::Conflicted},
                         {cafe_c + ".conflict1.txt", ChangeKind::Conflicted},
                     }));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at("a.txt"), (Conflict{"a.txt",
                                         {ConflictCopy{"a.conflict1.txt", Side::Here},
                                          ConflictCopy{"a.conflict2.txt", Side::Online}}}));
  EXPECT_EQ(found.at("Docs/c.md"), (Conflict{"Docs/c.md", {ConflictCopy{"Docs/c.conflict1.md", std::nullopt}}}));
  // The key follows the spelling of the copy, form C, not that of the deleted original.
  EXPECT_TRUE(found.contains(cafe_c + ".txt"));

  // Later in the same run, without sides: a side once set stays, a deletion of an
  // original found earlier is dropped too.
  std::vector<FileChange> after{{"a.conflict1.txt", ChangeKind::Downloaded}, {"a.txt", ChangeKind::DeletedOnline}};
  // Downloaded would have meant Online in the first call. With false no side is read from it, and
  // the Here found before stays.
  snapshot::mark_conflicts(after, found, false);
  EXPECT_EQ(after, (std::vector<FileChange>{{"a.conflict1.txt", ChangeKind::Conflicted}}));
  EXPECT_EQ(found.at("a.txt").copies.front(), (ConflictCopy{"a.conflict1.txt", Side::Here}));

  // Without a copy in the list or in the map, a deletion is an ordinary one and is left alone.
  std::vector<FileChange> none{{"x.txt", ChangeKind::DeletedHere}};
  std::map<std::string, Conflict> empty;
  snapshot::mark_conflicts(none, empty, true);
  EXPECT_EQ(none.size(), 1u);
  EXPECT_TRUE(empty.empty());
}

// A private Trash for each test: XDG_DATA_HOME points into a fresh folder that does not
// exist yet.
class WithTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two levels are missing, data and home, so the Trash code has to create the parents too.
    data_home_ = scratch_ / "data" / "home";
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  fs::path trashed(const std::string& name) const { return data_home_ / "Trash" / "files" / name; }
  // The info file is named after the item in the Trash, which can differ from the original name,
  // so callers pass the name used there.
  std::string info(const std::string& name) const {
    return read_file(data_home_ / "Trash" / "info" / (name + ".trashinfo"));
  }
  std::size_t trash_count() const {
    // A Trash that was never made counts as empty; a directory_iterator on the missing folder
    // would throw.
    if (!fs::exists(data_home_ / "Trash" / "files")) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(data_home_ / "Trash" / "files"), fs::directory_iterator()));
  }

  TempDir scratch_{"wrenharbor-trash"};
  TempDir dir_{"wrenharbor-conflicts"};
  // A path inside scratch_, which removes whatever was put there.
  fs::path data_home_;
};

TEST_F(WithTrash, MoveToTrashMakesTheTrashAndNeverReusesAName) {
  write_file(dir_ / "Docs/my file%.txt", "first");
  ASSERT_TRUE(engine::move_to_trash(dir_ / "Docs/my file%.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "Docs/my file%.txt"));
  EXPECT_EQ(read_file(trashed("my file%.txt")), "first");
  // The mask leaves out special bits such as setgid, so just the 0700 for the owner is compared.
  EXPECT_EQ(fs::status(data_home_ / "Trash").permissions() & fs::perms::all, fs::perms::owner_all);
  std::string text = info("my file%.txt");
  // The path is percent-encoded: the space becomes %20 and the percent sign %25, while slashes
  // stay as they are.
  const std::string expected_path = "Path=" + dir_.path().string() + "/Docs/my%20file%25.txt\n";
  EXPECT_TRUE(text.starts_with("[Trash Info]\n" + expected_path + "DeletionDate=")) << text;
  // The time of deletion is not known in advance, so its form is checked by length alone; the
  // value here is a sample of the right size.
  EXPECT_EQ(text.size(), std::string("[Trash Info]\n").size() + expected_path.size() +
                             std::string("DeletionDate=2026-01-01T00:00:00\n").size());

  write_file(dir_ / "Docs/my file%.txt", "second");
  ASSERT_TRUE(engine::move_to_trash(dir_ / "Docs/my file%.txt"));
  EXPECT_EQ(read_file(trashed("my file%.txt")), "first");
  EXPECT_EQ(trash_count(), 2u);

  ASSERT_TRUE(engine::move_to_trash(dir_ / "Docs"));  // a folder with what is left in it
  EXPECT_TRUE(fs::is_directory(trashed("Docs")));

  auto missing = engine::move_to_trash(dir_ / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "No such file or directory");
}

// A name as long as a file name may be still goes to the Trash: its name there is shortened
// to leave room for the info file's, keeping its extension and whole characters, and the
// info file names the whole original path.
TEST_F(WithTrash, ANameTooLongForItsInfoFileIsShortenedInTheTrash) {
  // 250 bytes: "ä" (two bytes) repeated, then ".txt".
  std::string stem;
  while (stem.size() < 246) stem += "\xC3\xA4";
  const std::string name = stem.substr(0, 246) + ".txt";
  // With the 10 bytes of ".trashinfo" this name would come to 260, over the usual limit of 255
  // bytes for a file name.
  ASSERT_EQ(name.size(), 250u);
  write_file(dir_ / name, "long");
  ASSERT_TRUE(engine::move_to_trash(dir_ / name));
  EXPECT_FALSE(fs::exists(dir_ / name));
  ASSERT_EQ(trash_count(), 1u);
  const fs::path kept = fs::directory_iterator(data_home_ / "Trash" / "files")->path();
  const std::string short_name = kept.filename().string();
  EXPECT_EQ(read_file(kept), "long");
  // Room is kept for a number as well as the info ending. ".9999.trashinfo" takes 15 bytes, so the
  // shortened name may have 240 at most.
  EXPECT_LE(short_name.size() + std::string(".9999.trashinfo").size(), 255u);
  EXPECT_TRUE(short_name.ends_with(".txt")) << short_name;
  EXPECT_TRUE(name.starts_with(short_name.substr(0, short_name.size() - 4))) << "cut inside a character";
  // The ".txt" is 4 bytes and each "ä" 2, so a whole number of characters gives an even length.
  EXPECT_EQ(short_name.size() % 2, 0u) << "an odd length splits a two-byte character";
  EXPECT_NE(info(short_name).find("Path=" + dir_.path().string() + "/"), std::string::npos);
  EXPECT_NE(info(short_name).find("%C3%A4.txt\n"), std::string::npos) << info(short_name);

  // A second one of that name gets a name of its own.
  write_file(dir_ / name, "again");
  ASSERT_TRUE(engine::move_to_trash(dir_ / name));
  EXPECT_EQ(trash_count(), 2u);
  EXPECT_EQ(read_file(kept), "long");
}

// A name under "files" without its info file (left by a crash or another program) is not
// free: the item goes to the next name and the leftover stays as it was.
TEST_F(WithTrash, ALeftoverWithoutInfoFileKeepsItsName) {
  struct Case {
    std::string name;
    // The empty folder is the hard case: rename() replaces an empty folder without an error, so a
    // move that relied on rename() failing would swallow the leftover.
    bool folder;  // the item and the leftover are folders (the leftover empty)
  };
  for (const Case& c : {Case{"a.txt", false}, Case{"Docs", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path leftover = trashed(c.name);
    const fs::path item = dir_ / c.name;
    if (c.folder) {
      fs::create_directories(leftover);
      write_file(item / "inside.txt", "mine");
    } else {
      write_file(leftover, "leftover");
      write_file(item, "mine");
    }

    ASSERT_TRUE(engine::move_to_trash(item));
    EXPECT_FALSE(fs::exists(item));
    // The number goes after the whole name, extension included: a.txt becomes a.txt.2.
    const std::string moved = c.name + ".2";
    EXPECT_EQ(read_file(c.folder ? trashed(moved) / "inside.txt" : trashed(moved)), "mine");
    EXPECT_TRUE(info(moved).starts_with("[Trash Info]\nPath=" + item.string() + "\n")) << info(moved);
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(leftover) && fs::is_empty(leftover));
    } else {
      EXPECT_EQ(read_file(leftover), "leftover");
    }
    // The info file made for the taken name is gone again.
    EXPECT_FALSE(fs::exists(data_home_ / "Trash" / "info" / (c.name + ".trashinfo")));
  }
  // Two leftovers and two moved items, as both cases share one Trash.
  EXPECT_EQ(trash_count(), 4u);
}

TEST_F(WithTrash, AnotherFileSystemUsesTheTrashAtItsTop) {
  // /dev/shm is a file system of its own on most Linux machines.
  struct stat shm {};
  struct stat tmp {};
  // If both paths have the same device number they are on one file system, and the test would say
  // nothing about the other Trash.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable second file system at /dev/shm";
  // mkdtemp writes the random letters over the six X in place, so folder holds the real path
  // afterwards.
  std::string folder = "/dev/shm/wrenharbor-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string unique = fs::path(folder).filename().string();
  write_file(fs::path(folder) / "far.txt", "far away");

  ASSERT_TRUE(engine::move_to_trash(fs::path(folder) / "far.txt"));
  const fs::path trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  // Other tests may have trashed a "far.txt" there too: find ours by its recorded path,
  // which is relative to the top of the file system.
  const std::string recorded = "Path=" + unique + "/far.txt\n";
  std::optional<std::string> ours;
  for (const auto& entry : fs::directory_iterator(trash / "info")) {
    // stem() takes off ".trashinfo" and leaves the name the item has under "files".
    if (read_file(entry.path()).find(recorded) != std::string::npos) ours = entry.path().stem().string();
  }
  ASSERT_TRUE(ours);
  EXPECT_EQ(read_file(trash / "files" / *ours), "far away");
  EXPECT_FALSE(fs::exists(fs::path(folder) / "far.txt"));
  EXPECT_EQ(trash_count(), 0u);  // not in the home Trash

  // The shared memory folder is outside the fixture's temporary folders, so the test clears up its
  // own entries. The Trash folder itself stays, since others may use it.
  fs::remove(trash / "files" / *ours);
  fs::remove(trash / "info" / (*ours + ".trashinfo"));
  fs::remove_all(folder);
}

// Nothing is renamed when the original wins; the copies simply go. One copy has no known side,
// which makes no difference to the outcome.
TEST_F(WithTrash, KeepingTheOriginalTrashesTheCopies) {
  write_file(dir_ / "Docs/a.txt", "original");
  write_file(dir_ / "Docs/a.conflict1.txt", "copy one");
  write_file(dir_ / "Docs/a.conflict2.txt", "copy two");
  Conflict conflict{"Docs/a.txt", {{"Docs/a.conflict1.txt", Side::Here}, {"Docs/a.conflict2.txt", std::nullopt}}};
  ASSERT_TRUE(conflicts::resolve(dir_.path(), conflict, "Docs/a.txt", engine::move_to_trash));
  EXPECT_EQ(read_file(dir_ / "Docs/a.txt"), "original");
  EXPECT_FALSE(fs::exists(dir_ / "Docs/a.conflict1.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "Docs/a.conflict2.txt"));
  EXPECT_EQ(read_file(trashed("a.conflict1.txt")), "copy one");
  EXPECT_EQ(read_file(trashed("a.conflict2.txt")), "copy two");
}

// The original and the other copy go to the Trash first, which frees the name a.txt for the kept
// copy. Two items are trashed, as the kept one is just renamed.
TEST_F(WithTrash, KeepingACopyGivesItTheOriginalName) {
  write_file(dir_ / "Docs/a.txt", "original");
  write_file(dir_ / "Docs/a.conflict1.txt", "copy one");
  write_file(dir_ / "Docs/a.conflict2.txt", "copy two");
  Conflict conflict{"Docs/a.txt", {{"Docs/a.conflict1.txt", Side::Here}, {"Docs/a.conflict2.txt", Side::Online}}};
  ASSERT_TRUE(conflicts::resolve(dir_.path(), conflict, "Docs/a.conflict2.txt", engine::move_to_trash));
  EXPECT_EQ(read_file(dir_ / "Docs/a.txt"), "copy two");
  EXPECT_FALSE(fs::exists(dir_ / "Docs/a.conflict2.txt"));
  EXPECT_EQ(read_file(trashed("a.txt")), "original");
  EXPECT_EQ(read_file(trashed("a.conflict1.txt")), "copy one");
  EXPECT_EQ(trash_count(), 2u);
}

// A folder is not a version of the file, so it is neither trashed nor replaced. The refusal comes
// at the renaming step, after the other copy has gone to the Trash, and the chosen copy keeps its
// own name.
TEST_F(WithTrash, NothingIsOverwrittenWhenTheOriginalNameIsTaken) {
  fs::create_directories(dir_ / "Docs/a.txt");  // a folder holds the original's name
  write_file(dir_ / "Docs/a.txt/inside", "keep me");
  write_file(dir_ / "Docs/a.conflict1.txt", "copy one");
  write_file(dir_ / "Docs/a.conflict2.txt", "copy two");
  Conflict conflict{"Docs/a.txt", {{"Docs/a.conflict1.txt", std::nullopt}, {"Docs/a.conflict2.txt", std::nullopt}}};
  auto refused = conflicts::resolve(dir_.path(), conflict, "Docs/a.conflict1.txt", engine::move_to_trash);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "A file with the original name is on this computer. Move it, then try again.");
  EXPECT_EQ(read_file(dir_ / "Docs/a.txt/inside"), "keep me");
  EXPECT_EQ(read_file(dir_ / "Docs/a.conflict1.txt"), "copy one");
  EXPECT_EQ(read_file(trashed("a.conflict2.txt")), "copy two");
  // The original's name belongs to a folder and the second copy is in the Trash, so
  // a.conflict1.txt is the one version left.
  EXPECT_EQ(conflict.versions(dir_.path()).size(), 1u);  // pruned at the next folder check
}

// The version to keep is checked before anything is trashed, so a refusal leaves the files as they
// were. The three names fail for different reasons: no such file, a symbolic link, and a path that
// does not belong to the conflict.
TEST_F(WithTrash, AVersionThatIsGoneChangesNothing) {
  write_file(dir_ / "a.txt", "original");
  write_file(dir_ / "a.conflict1.txt", "copy");
  // The link points to an existing file, so a check that followed links would take it for a
  // version.
  fs::create_symlink(dir_ / "a.txt", dir_ / "a.conflict2.txt");
  Conflict conflict{"a.txt", {{"a.conflict1.txt", std::nullopt}, {"a.conflict2.txt", std::nullopt},
                              {"a.conflict3.txt", std::nullopt}}};
  for (std::string keep : {"a.conflict3.txt", "a.conflict2.txt", "other.txt"}) {
    auto refused = conflicts::resolve(dir_.path(), conflict, keep, engine::move_to_trash);
    ASSERT_FALSE(refused) << keep;
    EXPECT_EQ(refused.error().render(), "This version is not on this computer any more.");
  }
  // The copy exists, but the original's path leads out of the folder, which is enough to refuse.
  Conflict unsafe{"../a.txt", {{"a.conflict1.txt", std::nullopt}}};
  EXPECT_FALSE(conflicts::resolve(dir_.path(), unsafe, "a.conflict1.txt", engine::move_to_trash));
  EXPECT_EQ(read_file(dir_ / "a.txt"), "original");
  EXPECT_EQ(read_file(dir_ / "a.conflict1.txt"), "copy");
  EXPECT_EQ(trash_count(), 0u);
}

TEST_F(WithTrash, ATrashFailureStopsAtOnce) {
  write_file(dir_ / "a.txt", "original");
  write_file(dir_ / "a.conflict1.txt", "one");
  write_file(dir_ / "a.conflict2.txt", "two");
  Conflict conflict{"a.txt", {{"a.conflict1.txt", std::nullopt}, {"a.conflict2.txt", std::nullopt}}};
  std::vector<fs::path> asked;
  // Stands in for the Trash: it notes what it is asked to move, refuses one copy and passes the
  // rest on to the real one.
  auto refusing = [&](const fs::path& path) -> Result<void> {
    asked.push_back(path);
    if (path.filename() == "a.conflict1.txt") return fail("Operation not permitted");
    return engine::move_to_trash(path);
  };
  auto refused = conflicts::resolve(dir_.path(), conflict, "a.conflict2.txt", refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().render(), "Operation not permitted");
  // The original is asked for first, then the copies in their order. The refusal ends the run
  // before the renaming.
  EXPECT_EQ(asked, (std::vector<fs::path>{dir_ / "a.txt", dir_ / "a.conflict1.txt"}));
  // What was trashed before the failure is not brought back, so a.txt can be found in the Trash
  // and no longer in the folder.
  EXPECT_EQ(read_file(trashed("a.txt")), "original");
  EXPECT_EQ(read_file(dir_ / "a.conflict2.txt"), "two");  // no file changed its name
  EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
}

// The files on disk have form D names while the conflict is recorded in form C, so resolve has to
// find them by meaning, not by bytes. The folder keeps its form D name, and the kept copy gets the
// form C file name from the record.
TEST_F(WithTrash, FormDOnDiskKeepsItsFolderAndTakesTheRecordedName) {
  write_file(dir_ / (cafe_d + "/" + cafe_d + ".txt"), "original");
  write_file(dir_ / (cafe_d + "/" + cafe_d + ".conflict1.txt"), "copy");
  Conflict conflict{cafe_c + "/" + cafe_c + ".txt", {{cafe_c + "/" + cafe_c + ".conflict1.txt", Side::Online}}};
  ASSERT_TRUE(conflicts::resolve(dir_.path(), conflict, cafe_c + "/" + cafe_c + ".conflict1.txt",
                                 engine::move_to_trash));
  EXPECT_EQ(read_file(dir_ / (cafe_d + "/" + cafe_c + ".txt")), "copy");
  EXPECT_EQ(read_file(trashed(cafe_d + ".txt")), "original");
  EXPECT_FALSE(fs::exists(dir_ / (cafe_d + "/" + cafe_d + ".conflict1.txt")));
}

}  // namespace
