// The walk behind a snapshot against the plain walk it replaced (readdir and one lstat per
// entry, one thread, depth first): on trees with odd names, links, unreadable folders,
// placeholders, junk and many folders, both record the same files with the same entries,
// and the file written is the one the JSON library wrote.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "../../src/ondemand/forms.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_testing/permissions.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wrenharbor_core::snapshot;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;
using wrenharbor_core::ondemand::detail::lossy_utf8;
using wrenharbor_core::ondemand::detail::valid_utf8;

// ---- The walk as it was ----

FileEntry old_entry(const struct stat& s) {
  FileEntry out;
  out.size = static_cast<std::uint64_t>(s.st_size);
  std::int64_t sec = s.st_mtim.tv_sec;
  std::int64_t nsec = s.st_mtim.tv_nsec;
  // Turns the floored second into one rounded toward zero. For -2.8 s the system gives -3 and
  // 200000000, which becomes -2 and 800000000. Without the test for a nonzero fraction, a whole
  // second would get 1000000000 nanoseconds and be one second off.
  if (sec < 0 && nsec > 0) {
    sec += 1;
    nsec = 1000000000 - nsec;
  }
  out.seconds = sec;
  out.nanos = static_cast<std::uint32_t>(nsec);
  return out;
}

// Takes ownership of `fd`: it is closed here on every path, through closedir once the stream
// exists. `prefix` is the folder's path below the root, empty for the root itself.
void old_walk(int fd, const std::string& prefix, const Snapshot::Filter& filter, Snapshot& out) {
  DIR* dir = ::fdopendir(fd);
  // When fdopendir fails it leaves the descriptor open, so it has to be closed by hand.
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  // One buffer serves all entries of the folder; cutting it back to `base` drops the previous name
  // and leaves the folder's own path.
  std::string path = prefix;
  const std::size_t base = prefix.size();
  while (struct dirent* d = ::readdir(dir)) {
    const char* raw = d->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    // The replaced text is what gets filtered and recorded, while system calls below keep using
    // `raw`, since the replaced name doesn't exist on disk.
    const std::string name = valid_utf8(raw) ? std::string(raw) : lossy_utf8(raw);
    // Skipping before the type is known also keeps the walk out of junk folders, with everything
    // below them.
    if (is_junk(name)) continue;
    path.resize(base);
    // No slash at the root, so that paths stay relative: "top.txt", not "/top.txt".
    if (base != 0) path += '/';
    path += name;
    struct stat s{};
    // Links are examined themselves, so they match neither branch below. In a folder that can be
    // read but not searched, names are listed but this call fails, and the entries are skipped.
    if (::fstatat(::dirfd(dir), raw, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(s.st_mode)) {
      // Two raw names can become the same text, such as the x.txt files below "sub\xFF" and
      // "sub\xFE"; the one read later replaces the earlier entry.
      if (filter(path)) out.files.insert_or_assign(path, old_entry(s));
    } else if (S_ISDIR(s.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was swapped for a link since the check above.
      // An unreadable folder also gives -1 and is skipped.
      int sub = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The call closes `sub`. The current folder stays open meanwhile, so the walk holds one
      // descriptor per level of depth.
      if (sub >= 0) old_walk(sub, path, filter, out);
    }
  }
  ::closedir(dir);
}

Snapshot old_take(const wrenharbor_core::settings::Account& account) {
  Snapshot out;
  out.remote = account.id;
  out.local_dir = account.local_dir;
  // Unlike folders inside the tree, the root itself may be a link, as O_NOFOLLOW is missing here.
  // If it can't be opened, the snapshot keeps its account and folder but has no files.
  int fd = ::open(account.local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0)
    old_walk(fd, "", [&](std::string_view path) { return account.is_synced_path(path); }, out);
  return out;
}

std::string old_json(const Snapshot& snap) {
  const auto quoted = [](std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{\"remote\":" + quoted(snap.remote) + ",\"local_dir\":" + quoted(snap.local_dir.native()) +
                    ",\"files\":{";
  bool first = true;
  for (const auto& [path, entry] : snap.files) {
    if (!first) out += ',';
    first = false;
    out += quoted(path) + ":[" + std::to_string(entry.size) + "," + std::to_string(entry.seconds) + "," +
           std::to_string(entry.nanos) + "]";
  }
  return out + "}}";
}

// ---- The trees ----

void set_time(const fs::path& file, std::int64_t sec, long nsec) {
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Odd names of every kind, links, a pipe, placeholders, junk, folders kept, online-only
// and not synced, one unreadable and one that cannot be searched.
wrenharbor_core::settings::Account odd_tree(const fs::path& root) {
  const std::string cafe_c = "Caf\xC3\xA9";
  const std::string cafe_d = "Cafe\xCC\x81";
  // The last two folders are spelled differently on disk than in the pins set below: the pin for
  // the café folder uses the composed é, and the pin for "Odd\xFF" uses the replacement character.
  for (const std::string& top : std::vector<std::string>{"Kept", "Online", "Other", cafe_d, "Odd\xFF"}) {
    write_file(root / top / "plain.txt", "plain " + top);
    write_file(root / top / "plain.txt.wrenharbor", "");
    // JSON requires escapes for the quote, the backslash and the control characters below 0x20, so
    // this name compares the escaping of both writers.
    write_file(root / top / ("quote\" back\\ tab\t line\nfeed\x01\x1F\x7F.txt"), "odd");
    write_file(root / top / ("bad\xFE\xFF name.txt"), "not UTF-8");
    write_file(root / top / ("bad\xFD name.txt"), "the same name once replaced");
    write_file(root / top / (cafe_c + ".txt"), "composed");
    write_file(root / top / (cafe_d + ".txt"), "decomposed");
    write_file(root / top / ".DS_Store", "junk");
    write_file(root / top / "._junk folder" / "inside.txt", "below junk");
    write_file(root / top / "Deep" / "Deeper" / "Deepest" / "leaf.txt", "leaf");
    write_file(root / top / "Deep" / ("sub\xFF") / "x.txt", "a folder not UTF-8");
    write_file(root / top / "Deep" / ("sub\xFE") / "x.txt", "its twin once replaced");
    // Snapshots hold files alone, so an empty folder must leave no trace.
    fs::create_directory(root / top / "Empty");
    set_time(root / top / "plain.txt", -2, 500000000);
  }
  write_file(root / "top.txt", "top");
  write_file(root / "top.txt.wrenharbor", "");
  set_time(root / "top.txt", 1700000000, 250000000);
  // A walk that followed this link would enter Kept again from within Kept.
  fs::create_directory_symlink(root / "Kept", root / "Kept" / "loop");
  fs::create_symlink(root / "top.txt", root / "Kept" / "file link");
  fs::create_symlink(root / "missing", root / "Kept" / "dangling");
  EXPECT_EQ(::mkfifo((root / "Kept" / "pipe").c_str(), 0600), 0);
  write_file(root / "Kept" / "Locked" / "hidden.txt", "unreadable folder");
  // Permissions are removed after the contents are written, as creating files inside would fail
  // afterwards for an ordinary user.
  fs::permissions(root / "Kept" / "Locked", fs::perms::none);
  write_file(root / "Kept" / "Unsearchable" / "hidden.txt", "readable, not searchable");
  fs::create_directory(root / "Kept" / "Unsearchable" / "Sub");
  // Read without execute lets the names be listed but not examined, so both the file and Sub are
  // found and then skipped.
  fs::permissions(root / "Kept" / "Unsearchable", fs::perms::owner_read);

  wrenharbor_core::settings::Account account;
  account.id = "acct1";
  account.local_dir = root;
  account.pinned = {"Kept", "Caf\xC3\xA9", "Odd\xEF\xBF\xBD"};
  account.online_only = {"Online"};
  return account;
}

// Gives the owner access again so that an ordinary user can delete the contents with the temporary
// folder. The error code overload keeps a failure from throwing.
void unlock(const fs::path& root) {
  std::error_code code;
  fs::permissions(root / "Kept" / "Locked", fs::perms::owner_all, code);
  fs::permissions(root / "Kept" / "Unsearchable", fs::perms::owner_all, code);
}

TEST(SnapshotWalk, RecordsWhatThePlainWalkRecordedOnATreeOfOddNames) {
  TempDir dir;
  const auto account = odd_tree(dir.path());
  for (bool as_other_user : {false, true}) {
    SCOPED_TRACE(as_other_user ? "as another user" : "as this user");
    std::optional<wrenharbor_testing::PermissionsApply> lowered;
    if (as_other_user) lowered.emplace();
    // Both walks run under the same permissions, because what they can read decides what they
    // record; these are dropped again before the comparisons.
    const Snapshot expected = old_take(account);
    const Snapshot taken = Snapshot::take(account);
    lowered.reset();
    EXPECT_EQ(taken, expected);
    // Guards against two empty snapshots passing as equal.
    EXPECT_GT(expected.files.size(), 10u);
    // Both texts come from the same snapshot, so a difference here lies in the writing and not in
    // the walk.
    EXPECT_EQ(taken.to_json(), old_json(taken));
    EXPECT_EQ(Snapshot::parse(taken.to_json()), taken);

    // With a filter of the caller's own, every path is asked as the plain walk asked it.
    Snapshot walked;
    walked.remote = "acct1";
    walked.local_dir = dir.path();
    // Depends on the exact bytes passed in: "Other/plain.txt.wrenharbor" has 26 and is accepted by
    // length alone, while "Other/plain.txt" has 15 and is left to the account. A path handed over
    // in another form would change the result.
    const auto mine = [&](std::string_view path) { return path.size() % 2 == 0 || account.is_synced_path(path); };
    if (as_other_user) lowered.emplace();
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor is closed by the walk, so it must not be used or closed afterwards.
    old_walk(fd, "", mine, walked);
    EXPECT_EQ(Snapshot::take("acct1", dir.path(), mine), walked);
    lowered.reset();
  }
  unlock(dir.path());
}

// Hundreds of folders in a few levels: more than wait for a thread at once, so some are
// read where they are found and others by other threads.
TEST(SnapshotWalk, AWideTreeReadByManyThreadsGivesTheSameFiles) {
  TempDir dir;
  wrenharbor_core::settings::Account account;
  account.id = "acct1";
  account.local_dir = dir.path();
  for (int top = 0; top < 6; ++top) {
    // Numbers 2 and 5 become online-only, the other four are pinned.
    const std::string name = "Top " + std::to_string(top);
    (top % 3 == 2 ? account.online_only : account.pinned).insert(name);
    for (int sub = 0; sub < 40; ++sub)
      for (int file = 0; file < 4; ++file) {
        // Odd folders hold their files one level deeper; for even ones the empty component just
        // adds a trailing slash, so the files lie directly in the Sub folder.
        const fs::path folder = dir / name / ("Sub " + std::to_string(sub)) / (sub % 2 ? "Inner" : "");
        write_file(folder / ("file " + std::to_string(file) + (file == 3 ? ".txt.wrenharbor" : ".txt")), "x");
      }
  }
  write_file(dir / "Not synced" / "a.txt", "walked, not recorded");
  const Snapshot expected = old_take(account);
  // Of four files per folder the last is a placeholder, which leaves 6 × 40 × 3 = 720; the file in
  // "Not synced" doesn't count.
  EXPECT_EQ(expected.files.size(), 6u * 40 * 3);
  // Repeated because threads may share out the folders differently in each round, and the result
  // must not depend on it.
  for (int round = 0; round < 5; ++round) EXPECT_EQ(Snapshot::take(account), expected);
}

}  // namespace
