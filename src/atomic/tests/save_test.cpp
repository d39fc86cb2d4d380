// The plain save: content, modes, group, attributes, links, names and the checks before
// anything is written.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "support.hpp"

namespace atomic_test {
namespace {

// Three saves to one path cover a new file, a large replacement and a replacement by nothing. The
// empty save shows that no tail of the 300000 bytes survives, and comparing the whole folder
// listing makes any leftover temporary file fail the test.
TEST(Save, ReplacesContentAndLeavesNothingBehind) {
  TempDir dir;
  const auto target = dir / "settings.toml";
  ASSERT_TRUE(atomic_write(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  ASSERT_TRUE(atomic_write(target, std::string(300000, 'x')));
  EXPECT_EQ(read_file(target), std::string(300000, 'x'));
  ASSERT_TRUE(atomic_write(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.toml"});
}

TEST(Save, NewFileModeFollowsTheSwitch) {
  TempDir dir;
  // Pinning the umask makes the expected modes independent of the caller's environment: 0666 with
  // 022 masked out is 0644.
  Umask mask(022);
  ASSERT_TRUE(atomic_write(dir / "public", "a"));
  EXPECT_EQ(lstat_of(dir / "public").st_mode & 07777, 0644u);
  // Default options give 0600 here, while the free function above behaves like `public_new_file =
  // true`.
  ASSERT_TRUE(WriteOptions{}.atomic_write(dir / "private", "a"));
  EXPECT_EQ(lstat_of(dir / "private").st_mode & 07777, 0600u);
  ASSERT_TRUE(WriteOptions{.public_new_file = true}.atomic_write(dir / "opted", "a"));
  EXPECT_EQ(lstat_of(dir / "opted").st_mode & 07777, 0644u);
  // Locals are destroyed in reverse order, so this one puts back 022 first and `mask` then
  // restores the original umask. With nothing masked, a public file gets the full 0666.
  Umask none(0);
  ASSERT_TRUE(atomic_write(dir / "open", "a"));
  EXPECT_EQ(lstat_of(dir / "open").st_mode & 07777, 0666u);
}

TEST(Save, ReplacedFileKeepsAllTwelveModeBits) {
  TempDir dir;
  // Includes the set-user-ID (04000), set-group-ID (02000) and sticky (01000) bits, each with a
  // different set of plain rights, and finally all twelve together.
  for (mode_t mode : {0640, 0600, 0604, 04755, 02770, 01777, 07777}) {
    SCOPED_TRACE(mode);
    const auto target = dir / "f";
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    const auto before = lstat_of(target);
    ASSERT_TRUE(WriteOptions{}.atomic_write(target, "new"));
    const auto after = lstat_of(target);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_NE(after.st_ino, before.st_ino) << "the file must be replaced, not rewritten";
    EXPECT_EQ(read_file(target), "new");
    fs::remove(target);
  }
}

// A group the process can give a file other than the one new files get.
std::optional<gid_t> other_group() {
  // Root may assign any group number, even one with no group entry. An ordinary owner may hand a
  // file only to a group it belongs to, hence the search below.
  if (::geteuid() == 0) return 4242;
  gid_t groups[64];
  // With more than 64 groups this call returns -1, the loop does not run, and the test that asks
  // is skipped.
  int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != ::getegid()) return groups[i];
  return std::nullopt;
}

TEST(Save, ReplacedFileKeepsItsGroupOrLosesTheGroupBits) {
  auto group = other_group();
  if (!group) GTEST_SKIP() << "the user belongs to one group only";
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  // An owner of -1 leaves the owner unchanged, so an ordinary user may make this call.
  ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *group), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);

  ASSERT_TRUE(atomic_write(target, "new"));
  EXPECT_EQ(lstat_of(target).st_gid, *group);
  EXPECT_EQ(lstat_of(target).st_mode & 07777, 0664u);

  // When the group cannot be given, its rights must not go to the process's group.
  FaultFs faults(Op::SetGroup, EPERM);
  ASSERT_TRUE(atomic_write_custom(faults, 0, 0, target, "newer"));
  // The refused group change is tried once and does not end the save. The mode then drops from
  // 0664 to 0604: the group's 060 is cleared, while the rights of owner and others stay.
  EXPECT_EQ(faults.calls[Op::SetGroup], 1);
  EXPECT_EQ(lstat_of(target).st_mode & 07777, 0604u);
  EXPECT_EQ(read_file(target), "newer");
}

bool set_xattr(const fs::path& p, const std::string& name, const std::string& value) {
  return ::setxattr(p.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

std::string get_xattr(const fs::path& p, const std::string& name) {
  char buf[256];
  // The string is built from the returned length, so null bytes inside a value survive and an
  // empty value gives "", distinct from "<missing>". A value longer than the buffer also reads as
  // "<missing>", because the call then fails.
  ssize_t n = ::getxattr(p.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? "<missing>" : std::string(buf, static_cast<size_t>(n));
}

TEST(Save, ReplacedFileKeepsItsExtendedAttributes) {
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  if (!set_xattr(target, "user.one", "1")) GTEST_SKIP() << "no user extended attributes here";
  // The explicit length 3 is needed because the value starts with a null byte, where a plain
  // string literal would end.
  ASSERT_TRUE(set_xattr(target, "user.binary", std::string("\0\x01\xff", 3)));
  ASSERT_TRUE(set_xattr(target, "user.empty", ""));
  ASSERT_TRUE(atomic_write(target, "new"));
  EXPECT_EQ(get_xattr(target, "user.one"), "1");
  EXPECT_EQ(get_xattr(target, "user.binary"), std::string("\0\x01\xff", 3));
  EXPECT_EQ(get_xattr(target, "user.empty"), "");
}

// A folder on a memory file system, where a file can carry many attributes.
std::optional<fs::path> shm_dir() {
  // `mkdtemp` overwrites the X characters in place, so this must be a writable array.
  char tmpl[] = "/dev/shm/vetra-atomic-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return std::nullopt;
  return fs::path(tmpl);
}

TEST(Save, AttributeLimits) {
  auto shm = shm_dir();
  if (!shm) GTEST_SKIP() << "no /dev/shm";
  // The assertions and skips below return from the middle of the test; this destructor removes the
  // folder on those paths too.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{*shm};
  // The first two cases sit on either side of the count limit. The third stays far below it, but
  // 300 names of 240 bytes make 72000 bytes, above 65536.
  struct Case {
    int count;
    size_t name_length;
    const char* problem;  // null: the save works
  } cases[] = {
      {1024, 8, nullptr},
      {1025, 8, "more than 1024 extended attributes"},
      {300, 240, "the extended attribute names exceed 64 KiB"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.count);
    const auto target = *shm / ("f" + std::to_string(c.count));
    write_file(target, "old");
    for (int i = 0; i < c.count; ++i) {
      std::string name = "user." + std::to_string(i);
      // Pads short names and leaves longer ones alone: with length 8, "user.7" becomes "user.7xx"
      // and "user.1023" stays as it is. The digits come before the padding, so names remain
      // distinct.
      if (name.size() < c.name_length) name.resize(c.name_length, 'x');
      if (!set_xattr(target, name, "v")) GTEST_SKIP() << "the volume refuses that many attributes";
    }
    auto r = atomic_write(target, "new");
    if (c.problem == nullptr) {
      ASSERT_TRUE(r) << r.error().message();
      // Index 1023 is the last one set in the 1024 case, so a copy that stopped early would show
      // here.
      EXPECT_EQ(get_xattr(target, "user.1023"), "v");
      EXPECT_EQ(read_file(target), "new");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cannot save " + target.string() +
                                         ": the original's extended attributes cannot be kept (" + c.problem +
                                         "); the original file was not changed");
      EXPECT_EQ(read_file(target), "old");
    }
    fs::remove(target);
    EXPECT_TRUE(fs::is_empty(*shm)) << "no temporary file stays";
  }
}

TEST(Save, FollowsSymbolicLinksAndKeepsThem) {
  TempDir dir;
  fs::create_directories(dir / "real");
  write_file(dir / "real/file", "old");
  fs::create_symlink(dir / "real/file", dir / "link2");  // absolute
  fs::create_symlink("link2", dir / "link1");            // relative to its folder
  // Without rules, `FaultFs` passes each call on to the real file system and just records it.
  FaultFs spy;
  ASSERT_TRUE(atomic_write_custom(spy, 0, 0, dir / "link1", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link1"));
  EXPECT_TRUE(fs::is_symlink(dir / "link2"));
  EXPECT_EQ(read_file(dir / "real/file"), "new");
  auto created = spy.paths_of(Op::CreateNewKeeping);
  ASSERT_EQ(created.size(), 1u);
  // The temporary file must be made beside the real file, not beside the link, since a rename
  // cannot cross file systems. The folder synced afterwards must be that same one.
  EXPECT_EQ(created[0].parent_path(), dir / "real");
  EXPECT_EQ(spy.paths_of(Op::SyncDir), std::vector<fs::path>{dir / "real"});
}

TEST(Save, FortyLinksAreTooMany) {
  TempDir dir;
  write_file(dir / "file", "old");
  // l1 -> l2 -> ... -> lN -> file
  auto chain = [&](int n) {
    // Built from the far end: for n = 3 it makes l3 -> file, then l2 -> l3, then l1 -> l2. The
    // targets are bare names, resolved in the folder that holds the link.
    for (int i = n; i >= 1; --i)
      fs::create_symlink(i == n ? std::string("file") : "l" + std::to_string(i + 1), dir / ("l" + std::to_string(i)));
  };
  chain(39);
  ASSERT_TRUE(atomic_write(dir / "l1", "new"));
  EXPECT_EQ(read_file(dir / "file"), "new");
  fs::create_symlink("l1", dir / "l0");  // now 40 links
  auto r = atomic_write(dir / "l0", "newer");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(r.error().message(), "cannot save " + (dir / "l0").string() + ": too many levels of symbolic links");
  EXPECT_EQ(read_file(dir / "file"), "new");
}

TEST(Save, PathsWithoutAFileName) {
  TempDir dir;
  // "sub" is not created, so the last path has to be refused for its form, with the same error as
  // the others.
  for (fs::path p : {fs::path("/"), dir / "..", dir.path() / "sub" / ".."}) {
    auto r = atomic_write(p, "x");
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message(), p.string() + ": not a file path");
  }
  // A trailing "/" or "/." still names the file.
  write_file(dir / "f", "old");
  ASSERT_TRUE(atomic_write(dir.path().string() + "/f/.", "new"));
  EXPECT_EQ(read_file(dir / "f"), "new");
}

TEST(Save, TemporaryNames) {
  const std::string pid = std::to_string(::getpid());
  const std::string first = temp_name("settings.toml");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, std::regex("\\.settings\\.toml\\." + pid + "-([0-9]+)\\.vetra_tmp")));
  const auto n = std::stoull(m[1]);
  // The counter goes up by one per generated name, so two calls in a row differ by exactly one.
  EXPECT_EQ(temp_name("settings.toml"), ".settings.toml." + pid + "-" + std::to_string(n + 1) + ".vetra_tmp");

  // `kept` is the part of the original name that must appear in the temporary one. Names are cut
  // to at most 128 bytes without splitting a character: 126 letters plus a three-byte character
  // would end at 129, so the cut falls back to 126. The literal "a\xff" "b" is in two pieces
  // because the hex escape would otherwise swallow the b.
  struct Case {
    std::string name, kept;
  } cases[] = {
      {"a\xff" "b", "a\xEF\xBF\xBD" "b"},                                    // invalid byte
      {"a\xE2\x82", "a\xEF\xBF\xBD"},                                        // cut sequence is one replacement
      {std::string(128, 'n'), std::string(128, 'n')},                          // kept whole
      {std::string(126, 'n') + "\xE2\x82\xAC" + std::string(71, 'n'), std::string(126, 'n')},  // boundary at 126, 129
      {std::string(127, 'n') + "\xC3\xA9" + "z", std::string(127, 'n')},
  };
  for (auto& c : cases) {
    std::string t = temp_name(c.name);
    const std::string tail = "." + pid + "-";
    ASSERT_TRUE(t.starts_with("." + c.kept + tail)) << t;
    EXPECT_EQ(t.find(tail, 1 + c.kept.size()), 1 + c.kept.size());
  }
}

TEST(Save, EightTakenNamesEndTheSave) {
  TempDir dir;
  const std::string pid = std::to_string(::getpid());
  // Asking for the counter uses up a name itself; the value returned is the one the next save will
  // try first.
  const auto next = next_counter();
  for (std::uint64_t i = next; i < next + 8; ++i)
    write_file(dir / (".f." + pid + "-" + std::to_string(i) + ".vetra_tmp"), "someone else's");
  auto r = atomic_write(dir / "f", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(r.error().message(), dir.path().string() + ": could not create a temporary file");
  // The save used `next` to `next + 7`, this call uses `next + 8` and so returns `next + 9`. A
  // ninth attempt would have made it `next + 10`.
  EXPECT_EQ(next_counter(), next + 9) << "exactly eight names were tried";
  EXPECT_EQ(names_in(dir.path()).size(), 8u);
  EXPECT_FALSE(fs::exists(dir / "f"));
  // A free name after a taken one is used.
  write_file(dir / (".g." + pid + "-" + std::to_string(next + 9) + ".vetra_tmp"), "taken");
  // The first attempt meets the taken `next + 9`, so the save has to go on to `next + 10`.
  EXPECT_TRUE(atomic_write(dir / "g", "new"));
  EXPECT_EQ(read_file(dir / "g"), "new");
}

TEST(Save, TargetThatIsAFolder) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  auto r = atomic_write(dir / "sub", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "cannot save " + (dir / "sub").string() + ": Is a directory; the original file was not changed");
  // A temporary file could have been left beside the folder or inside it, so both places are
  // checked.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

// Makes a file unwritable, also for root (through the immutable flag); false when this
// system cannot.
bool make_unwritable(const fs::path& p, bool on) {
  // Mode bits are enough for an ordinary user, but root bypasses them and needs the immutable
  // flag.
  if (::geteuid() != 0) return ::chmod(p.c_str(), on ? 0444 : 0644) == 0;
  int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // The current flags are read first so that only the immutable bit changes; if reading fails,
  // nothing is written back.
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST(Save, ReadOnlyFileFailsBeforeAnyTemporaryFile) {
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  if (!make_unwritable(target, true)) GTEST_SKIP() << "cannot make a file unwritable here";
  FaultFs spy;
  auto r = atomic_write_custom(spy, 0, 0, target, "new");
  // The immutable flag makes the system answer EPERM, missing write permission EACCES. Both must
  // be reported as `PermissionDenied`.
  const std::string text = ::geteuid() == 0 ? "Operation not permitted" : "Permission denied";
  // Must come before the assertions: a failed `ASSERT_FALSE` returns at once, and an immutable
  // file could not be deleted with its folder.
  make_unwritable(target, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(r.error().message(),
            "cannot save " + target.string() + ": the file is read-only (" + text + "); the original file was not changed");
  EXPECT_TRUE(spy.log.empty()) << "no temporary file may be created";
  EXPECT_EQ(read_file(target), "old");
}

}  // namespace
}  // namespace atomic_test
