// Overwriting in place when the folder takes no temporary file or no rename. CI runs as
// root, so a folder the user cannot write is played by the fault-injecting file system.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support.hpp"
#include "wrenharbor_testing/process.hpp"

namespace atomic_test {
namespace {

// public_new_file is off, so a target that these tests create from a staged file stays private to
// its owner.
constexpr WriteOptions kInPlace{.public_new_file = false, .overwrite_in_place = true};

// Gives each test a target folder and a separate staging folder, and points TMPDIR at the latter.
// Recovery copies then land where the test can list them, away from files of other programs.
class InPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(staging);
    // The environment belongs to the whole process, so the old value is remembered. An unset
    // TMPDIR leaves the optional empty, and TearDown then unsets the variable instead of setting
    // it to an empty string.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir = old;
    ::setenv("TMPDIR", staging.c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmpdir)
      ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // A folder where no file can be created (but its files can be written).
  void deny_create(FaultFs& f) { f.deny_create_in = folder; }

  // The order of these members matters: folder, staging and target are built from the ones above
  // them when the fixture is constructed.
  TempDir work;
  fs::path folder = work / "docs";
  fs::path staging = work / "tmp";
  fs::path target = folder / "notes.txt";
  std::optional<std::string> saved_tmpdir;
};

TEST_F(InPlace, UnwritableFolderIsOverwrittenInPlaceWithRecoveryCopies) {
  write_file(target, "the old content");
  ::chmod(target.c_str(), 0640);
  // Overwriting keeps the inode, while a rename over the target would bring in a new one. The
  // comparison below shows which way the save went.
  const auto inode = lstat_of(target).st_ino;
  FaultFs faults;
  deny_create(faults);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "the new content");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read_file(target), "the new content");
  EXPECT_EQ(lstat_of(target).st_ino, inode);
  EXPECT_EQ(lstat_of(target).st_mode & 07777, 0640u);

  // Staged in the temporary folder, kept as "new" beside it, the old content as "old".
  auto staged = faults.paths_of(Op::CreateNewKeeping).back();
  EXPECT_EQ(staged.parent_path(), staging);
  auto kept = staged;
  kept.replace_extension("new");
  auto old = staged;
  old.replace_extension("old");
  auto links = faults.paths_of(Op::HardLink);
  // The new content gets its second name through one hard link and needs no second copy. The only
  // file created on top of that is the ".old" copy.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], staged);
  EXPECT_EQ(faults.paths_of(Op::CreateNew), std::vector<fs::path>{old});
  EXPECT_TRUE(names_in(staging).empty()) << "all three extra files are gone";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});
}

TEST_F(InPlace, EmptyTargetGetsNoOldCopy) {
  write_file(target, "");
  FaultFs faults;
  deny_create(faults);
  ASSERT_TRUE(kInPlace.atomic_write_custom(faults, 0, 0, target, "new"));
  EXPECT_EQ(read_file(target), "new");
  // CreateNew is the call that makes the ".old" copy. An empty file has no content to rescue, so
  // it must not be called.
  EXPECT_TRUE(faults.paths_of(Op::CreateNew).empty());
  EXPECT_TRUE(names_in(staging).empty());
}

TEST_F(InPlace, FailedOverwriteLeavesTheOldContentInTheNamedCopy) {
  write_file(target, "the old content");
  // The flushes of an overwrite: the staged file, the copy of the old content, the target.
  FaultFs faults(Op::Sync, EIO, 3);
  deny_create(faults);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "the new content");
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<RecoveryError>(r.error().payload()));
  const std::string& text = r.error().message();
  const std::string head = "cannot save " + target.string() + ": Input/output error (the new content is kept in ";
  ASSERT_TRUE(text.starts_with(head)) << text;
  const std::string middle = ", the file as it was in ";
  auto at = text.find(middle);
  ASSERT_NE(at, std::string::npos) << text;
  // The two paths are cut out of the sentence, since it is what a user has to go by. The first
  // lies between head and middle; the second runs to the end, less 1 for the closing parenthesis.
  const fs::path kept = text.substr(head.size(), at - head.size());
  const fs::path old = text.substr(at + middle.size(), text.size() - at - middle.size() - 1);
  EXPECT_EQ(kept.extension(), ".new");
  EXPECT_EQ(old.extension(), ".old");
  EXPECT_EQ(read_file(kept), "the new content");
  EXPECT_EQ(read_file(old), "the old content");
  EXPECT_EQ(old.parent_path(), staging);
}

TEST_F(InPlace, CopyingTheOldContentAsideFails) {
  write_file(target, "the old content");
  // The ".new" name comes from a hard link, so this fault hits only the ".old" copy. Without that
  // copy the old content could not be brought back, so the save must stop before it touches the
  // target.
  FaultFs faults(Op::CreateNew, ENOSPC);  // the copy of the old content
  deny_create(faults);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_FALSE(r);
  const auto staged = faults.paths_of(Op::CreateNewKeeping).back();
  auto kept = staged;
  kept.replace_extension("new");
  EXPECT_EQ(r.error().message(), "cannot save " + target.string() + ": the folder " + folder.string() +
                                     " is not writable (Permission denied); the original file was not changed, and the "
                                     "file cannot be copied aside before it is overwritten (No space left on device); "
                                     "the new content is kept in " + kept.string());
  // The kind is still that of the first obstacle, the folder that takes no new files. The ENOSPC
  // of the copy appears only in the text.
  EXPECT_EQ(r.error().kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(read_file(target), "the old content");
  EXPECT_EQ(read_file(kept), "new");
}

TEST_F(InPlace, RenameRefusedCopiesOverTheFile) {
  write_file(target, "old");
  const auto inode = lstat_of(target).st_ino;
  // Here the temporary file was created beside the target and only the rename fails, so that file
  // becomes the source for the overwrite and no file is staged elsewhere.
  FaultFs faults(Op::Rename, EACCES);
  ASSERT_TRUE(kInPlace.atomic_write_custom(faults, 0, 0, target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(lstat_of(target).st_ino, inode);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});
}

TEST_F(InPlace, LockedTargetFailsWithTheReasonAfterWaiting) {
  write_file(target, "old");
  int holder = ::open(target.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // An flock belongs to the open file and not to the process, so a lock held through this
  // descriptor also blocks the save, which opens the target on its own.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  FaultFs faults(Op::Rename, EACCES);
  const auto start = std::chrono::steady_clock::now();
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
  const auto waited = std::chrono::steady_clock::now() - start;
  ::close(holder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot save " + target.string() +
                                     ": the file is locked or read-only (Permission denied); the original file was not "
                                     "changed");
  // The lower bound shows that the save waits for the lock to be released, the upper one that it
  // gives up after a while. The lock is held throughout, so the wait ends in the reason of the
  // refused rename.
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(read_file(target), "old");
  // The target was not written to, so no recovery copy is needed and the temporary file has to go
  // as well.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});
}

TEST_F(InPlace, SecondNameIsNotTouched) {
  write_file(target, "old");
  // A rename would leave the second name with the old content, but writing in place would change
  // what both names show. The save has to refuse and leave both as they were.
  fs::create_hard_link(target, folder / "other-name");
  FaultFs faults(Op::Rename, EACCES);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("the file has more than one name"), std::string::npos) << r.error().message();
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"notes.txt", "other-name"}));
}

TEST_F(InPlace, FileCreatedByAnotherProgramMeanwhile) {
  FaultFs faults(Op::Rename, EACCES);
  // The target is absent when the save records it and appears just before the rename is refused.
  // The save now believes it is creating a file, so it must not write over this one.
  faults.before_failing = [&] { write_file(target, "theirs"); };
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "mine");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::AlreadyExists);
  // The copy has the name of the temporary file with the extension changed to "new", which is how
  // the expected path is worked out.
  auto kept = faults.paths_of(Op::Rename).front();
  kept.replace_extension("new");
  EXPECT_EQ(r.error().message(),
            "cannot save " + target.string() + ": the file already exists (the new content is kept in " + kept.string() + ")");
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(read_file(kept), "mine");
}

TEST_F(InPlace, AbsentTargetIsCreatedFromTheStagedContent) {
  // The umask is fixed because the public mode depends on it: 0666 without the bits of 022 is the
  // 0644 expected at the end.
  Umask mask(022);
  FaultFs faults;
  deny_create(faults);
  ASSERT_TRUE(kInPlace.atomic_write_custom(faults, 0, 0, target, "new"));
  EXPECT_EQ(read_file(target), "new");
  // stage_elsewhere passes false for the public mode, so the file created from staged content is
  // open to its owner only.
  EXPECT_EQ(lstat_of(target).st_mode & 07777, 0600u);
  EXPECT_TRUE(names_in(staging).empty());

  // Renames refused in a folder for a public new file: created with the public mode.
  const auto other = folder / "public.txt";
  FaultFs refuse(Op::Rename, EACCES);
  ASSERT_TRUE((WriteOptions{.public_new_file = true, .overwrite_in_place = true}.atomic_write_custom(refuse, 0, 0, other,
                                                                                                      "pub")));
  EXPECT_EQ(read_file(other), "pub");
  EXPECT_EQ(lstat_of(other).st_mode & 07777, 0644u);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"notes.txt", "public.txt"}));
}

TEST_F(InPlace, OnlyFailuresThatCopyingCanAvoidGoInPlace) {
  write_file(target, "old");
  // These map to NotFound, StorageFull and QuotaExceeded, the three kinds that may_go_in_place
  // turns down. That no hard link was made shows that no recovery copy was even started.
  for (int err : {ENOENT, ENOSPC, EDQUOT}) {
    SCOPED_TRACE(err);
    FaultFs faults(Op::Rename, err);
    ASSERT_FALSE(kInPlace.atomic_write_custom(faults, 0, 0, target, "new"));
    EXPECT_TRUE(faults.paths_of(Op::HardLink).empty());
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"notes.txt"});
  }
  // With the switch off nothing is staged.
  FaultFs faults;
  deny_create(faults);
  auto r = WriteOptions{}.atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot save " + target.string() + ": the folder " + folder.string() +
                                     " is not writable (Permission denied); the original file was not changed");
  EXPECT_TRUE(names_in(staging).empty());
  EXPECT_EQ(read_file(target), "old");
}

// The path is taken by value because replace_extension changes the object it is called on; the
// caller's path stays as it was.
fs::path with_ext(fs::path p, const char* ext) { return p.replace_extension(ext); }

bool is_new_copy(const fs::path& p) { return p.extension() == ".new"; }

TEST_F(InPlace, FolderGoneAfterTheFileWasCreated) {
  // The sentences for a moved folder start directly after the path: the earlier reason, such as
  // the refused rename, is left out because the file did get written.
  const std::string reason_free = "cannot save " + target.string() + ": ";
  struct Case {
    const char* label;
    bool beside;        // staged beside the target (rename refused) or in the temporary folder
    int err;            // of the target folder's flush
    bool lose_copy;     // the kept new content vanishes with the folder
  } cases[] = {
      {"copy still there", false, ENOENT, false},
      {"copy elsewhere gone", false, ENOENT, true},
      {"copy beside gone", true, ENOTDIR, true},
      {"flush fails otherwise", false, EIO, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A case can leave the target behind, since its content is written before the flush fails.
    // Each case has to start without one.
    fs::remove(target);
    FaultFs faults;
    if (c.beside)
      faults.also(Op::Rename, EACCES);
    else
      deny_create(faults);
    // The second folder flush fails, the one after the target was written. The first has to
    // succeed, or the save would stop before it has written anything.
    faults.also(Op::SyncDir, c.err, 2);  // the kept copy's folder first, then the target's
    faults.before_failing = [&] {
      // The hook also runs for the refused create or rename, long before any copy exists. The
      // counter holds it back until the second folder flush.
      if (!c.lose_copy || faults.calls[Op::SyncDir] != 2) return;
      for (auto* d : {&folder, &staging})
        for (auto& e : fs::directory_iterator(*d))
          if (is_new_copy(e.path())) fs::remove(e.path());
    };
    auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
    ASSERT_FALSE(r);
    // A file beside the target is known from the refused rename, a staged one from the last
    // creation attempt.
    const fs::path staged =
        c.beside ? faults.paths_of(Op::Rename).front() : faults.paths_of(Op::CreateNewKeeping).back();
    const fs::path kept = with_ext(staged, "new");
    const std::string err = IoError::from_errno(c.err).message();
    std::string expected;
    // EIO says that the flush failed but not that the folder is gone, so it is reported as saved
    // but not flushed. ENOENT and ENOTDIR mean that the path no longer leads to the folder.
    if (c.err == EIO) {
      expected = target.string() + " was saved, but its folder could not be flushed, so the save may not survive a power "
                 "loss (" + err + "; the new content is also kept in " + kept.string() + ")";
      EXPECT_TRUE(std::holds_alternative<NotFlushed>(r.error().payload()));
    } else if (!c.lose_copy) {
      expected = reason_free + "its folder or the file was moved or removed after the file was written (" + err +
                 "); the new content is kept in " + kept.string();
    } else if (c.beside) {
      // The copy lay in the folder that went away, so only its file name is given: the full path
      // would lead nowhere.
      expected = reason_free + "its folder was moved or removed after the file was written (" + err +
                 "); the file and the new content (" + kept.filename().string() + ") went with the folder";
    } else {
      expected = reason_free + "its folder was moved or removed after the file was written (" + err +
                 "); the file went with the folder, and the new content is no longer at " + kept.string();
    }
    EXPECT_EQ(r.error().message(), expected);
    // The hook removes only the ".new" copies, so the written target can still be read here
    // whatever the message says.
    EXPECT_EQ(read_file(target), "new");
    if (!c.lose_copy) {
      EXPECT_EQ(read_file(kept), "new");
      fs::remove(kept);
    }
  }
}

TEST_F(InPlace, RecoveryCopyByCopyingWhenLinksAreRefused) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    fs::remove(target);
    if (existing) write_file(target, "old");
    // With links refused, the new content has to be copied into a second file, which shows up as a
    // CreateNew with the extension ".new".
    FaultFs faults(Op::HardLink, EPERM);
    deny_create(faults);
    ASSERT_TRUE(kInPlace.atomic_write_custom(faults, 0, 0, target, "new"));
    EXPECT_EQ(read_file(target), "new");
    auto created = faults.paths_of(Op::CreateNew);
    // For an existing target the list also holds the ".old" copy, so it is searched for a ".new"
    // one instead of being compared as a whole.
    EXPECT_TRUE(std::any_of(created.begin(), created.end(), is_new_copy));
    EXPECT_TRUE(names_in(staging).empty());
  }
}

TEST_F(InPlace, NoRecoveryCopyPossible) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    fs::remove(target);
    if (existing) write_file(target, "old");
    FaultFs faults(Op::HardLink, EPERM);
    // The filter limits this fault to ".new" files, and the 0 makes it hit each such attempt. With
    // links refused as well, both ways of keeping the new content are closed.
    faults.also(Op::CreateNew, EIO, 0, is_new_copy);
    deny_create(faults);
    auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
    ASSERT_FALSE(r);
    const fs::path staged = faults.paths_of(Op::CreateNewKeeping).back();
    const std::string reason = "cannot save " + target.string() + ": the folder " + folder.string() +
                               " is not writable (Permission denied)" +
                               (existing ? "; the original file was not changed" : "");
    EXPECT_EQ(r.error().message(), reason + "; cannot keep a recovery copy before " +
                                       (existing ? "overwriting" : "creating") + " the file; the new content is kept in " +
                                       staged.string());
    EXPECT_EQ(r.error().kind(), ErrorKind::PermissionDenied);
    // The staged file is the only place with the new content, so it must stay under its temporary
    // name, the one the message gives.
    EXPECT_EQ(read_file(staged), "new");
    if (existing) {
      EXPECT_EQ(read_file(target), "old");
    } else {
      EXPECT_FALSE(fs::exists(target));
    }
    // The save leaves this file on purpose, so the test clears it before the next round.
    fs::remove(staged);
  }
}

TEST_F(InPlace, AStagedFileThatFailsNamesTheTargetsFolder) {
  write_file(target, "old");
  // In this route the staged file is flushed before any other, so the 1 makes that flush fail
  // while the target is still untouched.
  FaultFs faults(Op::Sync, EACCES, 1);  // the flush of the staged file
  deny_create(faults);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_FALSE(r);
  // The EACCES comes from a file in the staging folder, but the sentence names the target's
  // folder, because fill_and_flush passes where.dir in both places.
  EXPECT_EQ(r.error().message(), "cannot save " + target.string() + ": the folder " + folder.string() +
                                     " is not writable (Permission denied); the original file was not changed");
  EXPECT_TRUE(names_in(staging).empty());
  EXPECT_EQ(read_file(target), "old");
}

// Puts a file of another program at the staged name as soon as the save has moved the
// staged file to its "new" name.
struct NameTakenAfterKeeping : FaultFs {
  fs::path staging;
  bool taken = false;
  Status remove(const fs::path& p) override {
    auto r = FaultFs::remove(p);
    // is_temp lets only the staged name through, not the ".new" or ".old" copies, and taken makes
    // the swap happen once, so a second removal of the name would really delete the other
    // program's file.
    if (r && !taken && p.parent_path() == staging && is_temp(p)) {
      taken = true;
      write_file(p, "theirs");
    }
    return r;
  }
};

TEST_F(InPlace, AFileOfAnotherProgramAtTheStagedNameStays) {
  write_file(target, "old");
  NameTakenAfterKeeping faults;
  faults.staging = staging;
  deny_create(faults);
  auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(read_file(target), "new");
  ASSERT_TRUE(faults.taken);
  const fs::path staged = faults.paths_of(Op::CreateNewKeeping).back();
  // The staged content is still alive under its ".new" name when the other file is written, so the
  // two can't share an inode. The save has to see the difference and leave the other file where it
  // is.
  EXPECT_EQ(names_in(staging), std::vector<std::string>{staged.filename().string()});
  EXPECT_EQ(read_file(staged), "theirs");
}

// A staging volume that takes no extended attributes (ramfs, mounted in a mount namespace
// of a child process): the attributes of the target cannot go with the staged file, and
// the overwrite in place, which keeps the target's own attributes, goes on without them.
TEST_F(InPlace, AttributesTheStagingVolumeRefusesAreLeftOut) {
  write_file(target, "old");
  // The attribute is set on the target's own volume, which has to accept it, or there would be
  // nothing for the staging volume to refuse.
  if (::setxattr(target.c_str(), "user.tag", "1", 1, 0) != 0) GTEST_SKIP() << "no user extended attributes here";
  const auto inode = lstat_of(target).st_ino;
  // The child reports 0 for success, 1 for a failed check and 2 for a machine where the test can't
  // run, which the parent turns into a skip.
  const auto outcome = wrenharbor_testing::run_in_child([&]() -> wrenharbor_testing::ChildOutcome {
    // The mounts are made private first, so the ramfs does not spread out of the child's namespace
    // and the parent still sees its normal staging folder.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", staging.c_str(), "ramfs", 0, nullptr) != 0)
      return {2, "cannot mount a volume of its own here"};
    // Tries the attribute on a scratch file first. If the volume accepted it, the save would pass
    // without ever meeting the refusal. The probe is removed because the staging folder has to be
    // empty at the end.
    const fs::path probe = staging / "probe";
    write_file(probe, "");
    if (::setxattr(probe.c_str(), "user.tag", "1", 1, 0) == 0 || (errno != ENOTSUP && errno != EOPNOTSUPP))
      return {2, "the staging volume takes user extended attributes"};
    fs::remove(probe);
    FaultFs faults;
    faults.deny_create_in = folder;
    auto r = kInPlace.atomic_write_custom(faults, 0, 0, target, "new");
    if (!r) return {1, r.error().message()};
    if (read_file(target) != "new" || lstat_of(target).st_ino != inode) return {1, "the target was not overwritten"};
    if (!names_in(staging).empty()) return {1, "files stay in the staging folder"};
    return {0, ""};
  });
  if (outcome.code == 2) GTEST_SKIP() << outcome.said;
  EXPECT_EQ(outcome.code, 0) << outcome.said;
  EXPECT_EQ(read_file(target), "new");
  char value[8] = {};
  // getxattr returns the length of the value, here 1 for "1". The attribute survives because the
  // target was written over and not replaced by the staged file, which never received it.
  EXPECT_EQ(::getxattr(target.c_str(), "user.tag", value, sizeof value), 1);
}

}  // namespace
}  // namespace atomic_test
