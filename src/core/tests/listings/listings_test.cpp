// bisync work files: names, lines, entries, locks.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/read_file.hpp"
#include "wrenharbor_testing/process.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace listings = wrenharbor_core::listings;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// Each side becomes one part of the name and `..` joins them. Outer slashes go, and slashes,
// colons, spaces and similar characters turn into `_`. The first `{...}` group is dropped: `My {x}
// Fi:les` gives `My__Fi_les`. A second group stays (`a{b}c{d}` gives `ac{d}`), and nothing is
// dropped when a `}` comes before the first `{`.
TEST(Listings, SessionNames) {
  struct Case {
    std::string local;
    std::string remote;
    std::string session;
  };
  // The later rows cover the edges: a vertical tab is kept although the other white space is
  // replaced, the Windows prefix `\\?\` disappears, a network path starts with `UNC_`, and an
  // invalid UTF-8 byte becomes U+FFFD.
  const std::vector<Case> cases = {
      {"/Users/me/Sync/My Files", "work:Docs/", "Users_me_Sync_My_Files..work_Docs"},
      {"/tmp/rcv/My {x} Fi:les", "acct1:/tmp/rcv/c 2/", "tmp_rcv_My__Fi_les..acct1__tmp_rcv_c_2"},
      {"/tmp/rcv/local", "acct1:", "tmp_rcv_local..acct1_"},
      {"/a/b}c{d}e", "r:x{y}/", "a_b}c{d}e..r_x"},
      {"/a{b}c{d}", "r:", "ac{d}..r_"},
      {"/a\tb\nc\fd\re*f?g\\h", "r:", "a_b_c_d_e_f_g_h..r_"},
      {"/a\vb", "r:", "a\vb..r_"},
      {"\\\\?\\C:\\x\\", "r:", "C__x..r_"},
      {"\\\\server\\share", "r:", "UNC_server_share..r_"},
      {std::string("/bad\xff", 5), "r:", "bad\xEF\xBF\xBD..r_"},
  };
  for (const auto& c : cases) EXPECT_EQ(listings::session_name(c.local, c.remote), c.session) << c.local;
}

TEST(Listings, LinesAsBisyncWritesThem) {
  const listings::Time time{1798703368, 193384698};  // 2026-12-31T07:49:28.193384698Z
  // The size is right-aligned in eight columns, and a longer one, as in the next check, widens the
  // line. The nanoseconds are padded to nine digits.
  EXPECT_EQ(listings::listing_line(8, time, "Docs/one.txt"),
            "-        8 - - 2026-12-31T07:49:28.193384698+0000 \"Docs/one.txt\"");
  EXPECT_EQ(listings::listing_line(1234567890, {0, 5}, "a"),
            "- 1234567890 - - 1970-01-01T00:00:00.000000005+0000 \"a\"");
  // 951782400 is the leap day of 2000. Quotes and backslashes in the path are escaped with a
  // backslash.
  EXPECT_EQ(listings::listing_line(7, {951782400, 0}, "say \"hi\"\\now"),
            "-        7 - - 2000-02-29T00:00:00.000000000+0000 \"say \\\"hi\\\"\\\\now\"");
  EXPECT_EQ(listings::listing_line(1, time, "Café/über ü.txt"),
            "-        1 - - 2026-12-31T07:49:28.193384698+0000 \"Café/über ü.txt\"");
  // No line is made for an empty path, or for one with control characters, unusual spaces,
  // zero-width or private-use characters or invalid UTF-8. Printable letters such as `é` pass
  // unescaped. Callers have to expect nullopt.
  const std::vector<std::string> refused = {
      "",          "a\tb",          "a\x7f",          "a\xc2\x85",     "a\xc2\xa0",     "soft\xc2\xad",
      "zw\xe2\x80\x8b", "ls\xe2\x80\xa8", "wj\xe2\x81\xa0", "bom\xef\xbb\xbf", "pua\xee\x80\x80", "sp\xef\xbf\xbe",
      "ideo\xe3\x80\x80", std::string("bad\xff", 4),
  };
  for (const auto& path : refused) EXPECT_EQ(listings::listing_line(1, time, path), std::nullopt) << path;
}

TEST(Listings, TimesInRfc3339) {
  EXPECT_EQ(listings::parse_time("2026-12-31T07:49:28.193384698Z"), (listings::Time{1798703368, 193384698}));
  // The offset is subtracted and the fraction is filled up on the right: 08:49:28.1+01:00 is
  // 07:49:28 UTC and 100000000 ns.
  EXPECT_EQ(listings::parse_time("2026-12-31T08:49:28.1+01:00"), (listings::Time{1798703368, 100000000}));
  EXPECT_EQ(listings::parse_time("1969-12-31T23:59:59Z"), (listings::Time{-1, 0}));
  // Refused are impossible dates (2026 is no leap year), a missing zone, a point without digits
  // and an offset without a colon. That last form, `+0000`, is the one inside listing lines, so
  // parse_time does not fit their time column.
  for (std::string bad : {"2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z", "2026-12-31T07:49:28", "2026-12-31 07:49Z",
                          "2026-12-31T07:49:28.Z", "2026-12-31T07:49:28+0000", "x"})
    EXPECT_EQ(listings::parse_time(bad), std::nullopt) << bad;
}

TEST(Listings, EntriesAreFoundInEitherNormalForm) {
  TempDir dir("wrenharbor-listing");
  fs::path file = dir / "s.path1.lst";
  const std::string nfd = "Cafe\xcc\x81.txt";  // e + combining acute
  const std::string nfc = "Caf\xc3\xa9.txt";
  // Good and damaged lines stand together here: a damaged line is skipped and must not hide the
  // lines after it.
  write_file(file,
             "# bisync listing v1 from test\n"
             "-        3 - - 2026-12-31T07:49:28.000000001+0000 \"" + nfd + "\"\n"
             "-      bad - - 2026-12-31T07:49:28.000000001+0000 \"twice.txt\"\n"
             "-       11 - - 2026-12-31T07:49:29.000000000+0100 \"twice.txt\"\n"
             "-        4 - - 2026-12-31T07:49:28.000000000+0000 \"q\\\"uote\"\n"
             "-        5 - - 2026-12-31T07:49:28.000000000+0000 \"broken\\x\"\n"
             "-        6 - 2026-12-31T07:49:28.000000000+0000 \"short\"\n"
             "d        0 - - 2026-12-31T07:49:28.000000000+0000 \"folder\"\n");
  // The file holds the decomposed name and the lookup uses the composed one; the `nfc.lst` check
  // below goes the other way.
  auto accented = listings::entry(file, nfc);
  ASSERT_TRUE(accented);
  EXPECT_EQ(accented->size, 3u);
  EXPECT_EQ(accented->time, (listings::Time{1798703368, 1}));
  write_file(dir / "nfc.lst", "-        3 - - 2026-12-31T07:49:28.000000001+0000 \"" + nfc + "\"\n");
  EXPECT_TRUE(listings::entry(dir / "nfc.lst", nfd));
  // The first `twice.txt` line has no number as its size and is passed over, so the second one
  // supplies the entry.
  auto twice = listings::entry(file, "twice.txt");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->size, 11u);
  // The line says 07:49:29 at +0100, which is one hour earlier in UTC.
  EXPECT_EQ(twice->time.seconds, 1798703369 - 3600);
  EXPECT_EQ(listings::entry(file, "q\"uote")->size, 4u);
  // In turn: an escape that is not understood, the same name without it, a line that lacks a
  // column, a `d` line, which is no file entry, and a name that isn't listed.
  for (std::string absent : {"broken\\x", "broken", "short", "folder", "missing"})
    EXPECT_EQ(listings::entry(file, absent), std::nullopt) << absent;
  EXPECT_EQ(listings::entry(dir / "absent.lst", "twice.txt"), std::nullopt);
}

TEST(Listings, AddLinesAppendsOnlyNewPaths) {
  TempDir dir("wrenharbor-add");
  fs::path file = dir / "s.path2.lst";
  // Without a listing there is nothing to extend: the call reports failure and does not create the
  // file.
  EXPECT_FALSE(listings::add_lines(file, {"-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a\""}));
  EXPECT_FALSE(fs::exists(file));

  write_file(file, "# header\n-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a\"");
  // The path alone decides what is new: `a` is dropped although its size and time differ. A line
  // without a quoted path is dropped too. New lines are compared with the file, not with each
  // other, so both `b` lines arrive. The old last line has no line end and gets one first, or the
  // new text would run into it.
  ASSERT_TRUE(listings::add_lines(file, {"-        9 - - 2027-01-01T00:00:00.000000000+0000 \"a\"",
                                         "no quote here",
                                         "-        2 - - 2026-12-31T07:49:28.000000000+0000 \"b\"",
                                         "-        3 - - 2026-12-31T07:49:28.000000000+0000 \"b\""}));
  EXPECT_EQ(read_file(file),
            "# header\n-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a\"\n"
            "-        2 - - 2026-12-31T07:49:28.000000000+0000 \"b\"\n"
            "-        3 - - 2026-12-31T07:49:28.000000000+0000 \"b\"\n");

  // Nothing new: the file is not written at all.
  struct stat before {}, after {};
  ::stat(file.c_str(), &before);
  ASSERT_TRUE(listings::add_lines(file, {"-        5 - - 2026-12-31T07:49:28.000000000+0000 \"a\""}));
  ::stat(file.c_str(), &after);
  // A new inode would show that the file was replaced, a new time that it was rewritten in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// What stands at a listing or lock path is not always rclone's file: a named pipe would hold
// the engine until someone writes into it, a link to /dev/zero or a huge sparse file would
// fill the memory. Each is refused at once, without growing.
TEST(Listings, SpecialFilesAtWorkFilePathsAreRefusedAtOnce) {
  TempDir dir("wrenharbor-special");
  const std::string line = "-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a\"";
  write_file(dir / "real.lst", line + "\n");
  write_file(dir / "real.lck", R"({"PID":"4242"})");
  // Puts one kind of obstacle at a path and tells whether that worked. The link leads to a valid
  // lock or listing, chosen by extension, so the link itself is the one reason to refuse it.
  const auto make = [&](const std::string& kind, const fs::path& at, std::size_t cap) {
    if (kind == "pipe") return ::mkfifo(at.c_str(), 0600) == 0;
    if (kind == "zero") return ::symlink("/dev/zero", at.c_str()) == 0;
    if (kind == "link") return ::symlink((dir / (at.extension() == ".lck" ? "real.lck" : "real.lst")).c_str(), at.c_str()) == 0;
    // A file beyond the cap that costs no disk space.
    const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(cap + 1)) == 0;
    if (fd >= 0) ::close(fd);
    return made;
  };
  for (const std::string kind : {"pipe", "zero", "link", "huge"}) {
    SCOPED_TRACE(kind);
    const fs::path listing = dir / (kind + ".path1.lst");
    const fs::path lock = dir / (kind + ".lck");
    // Listings and locks have different size caps, so each huge file is one byte over its own.
    ASSERT_TRUE(make(kind, listing, wrenharbor_core::files::large_file_cap));
    ASSERT_TRUE(make(kind, lock, wrenharbor_core::files::small_file_cap));
    // The calls run in a bounded child, because waiting on the pipe or reading /dev/zero without
    // end would otherwise take the whole test program along. `said` names each call that accepted
    // the file, and any such call makes the exit code 2.
    const auto outcome = wrenharbor_testing::run_bounded(
        [&]() -> wrenharbor_testing::ChildOutcome {
          std::string said;
          if (listings::entry(listing, "a")) said += "entry read; ";
          if (listings::add_lines(listing, {line})) said += "lines added; ";
          if (listings::read_lock(lock)) said += "lock read; ";
          return {said.empty() ? 0 : 2, said};
        },
        10, std::size_t{256} << 20);
    EXPECT_EQ(outcome.code, 0) << outcome.said;
  }
  // The reader's own sentences.
  auto not_regular = wrenharbor_core::files::read_regular(dir / "pipe.lck", 100, wrenharbor_core::files::Links::Follow);
  ASSERT_FALSE(not_regular);
  EXPECT_EQ(not_regular.error().message(), "not a regular file");
  auto link = wrenharbor_core::files::read_regular(dir / "link.lck", 100, wrenharbor_core::files::Links::Refuse);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message(), "a symbolic link stands in the place of the file");
  EXPECT_EQ(wrenharbor_core::files::read_regular(dir / "link.lck", 100, wrenharbor_core::files::Links::Follow).value(),
            R"({"PID":"4242"})");
  // The content is 14 bytes long, so a cap of 13 is exceeded while a cap of 14 is just enough: the
  // cap itself is still allowed.
  auto big = wrenharbor_core::files::read_regular(dir / "real.lck", 13, wrenharbor_core::files::Links::Refuse);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), EFBIG);
  EXPECT_EQ(wrenharbor_core::files::read_regular(dir / "real.lck", 14, wrenharbor_core::files::Links::Refuse).value(),
            R"({"PID":"4242"})");
  // The real files beside them are still read.
  EXPECT_TRUE(listings::entry(dir / "real.lst", "a"));
  EXPECT_EQ(listings::read_lock(dir / "real.lck")->pid, 4242);
}

TEST(Listings, AbortedRunsAndLocks) {
  TempDir dir("wrenharbor-aborted");
  struct Case {
    std::vector<std::string> files;
    bool aborted;
  };
  // The cases fit one rule: an `-err` file means an aborted run only while a side has neither a
  // `.lst` nor a `.lst-old`. With `path2.lst-err`, `path1.lst` and `path2.lst-old` both sides can
  // still be used, so the answer is false; without any path2 listing it is true.
  const std::vector<Case> cases = {
      {{}, false},
      {{"path1.lst"}, false},
      {{"path1.lst-err"}, true},
      {{"path1.lst-err", "path1.lst", "path2.lst"}, false},
      {{"path2.lst-err", "path1.lst", "path2.lst-old"}, false},
      {{"path2.lst-err", "path1.lst-old"}, true},
      {{"path1.lst-err", "path2.lst-err", "path1.lst-old", "path2.lst-old"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The folders are named by case number; `0` and `1` are used again below for the lock checks.
    fs::path work = dir / std::to_string(n++);
    fs::create_directories(work);
    for (const auto& suffix : c.files) write_file(work / ("s..r." + suffix), "");
    EXPECT_EQ(listings::aborted(work, "s..r"), c.aborted) << n;
    EXPECT_FALSE(listings::locked(work, "s..r"));
  }
  // The presence of the file makes the lock, whatever it contains, and the session name has to
  // match in full.
  write_file(dir / "0" / "s..r.lck", "{}");
  EXPECT_TRUE(listings::locked(dir / "0", "s..r"));
  EXPECT_FALSE(listings::locked(dir / "0", "s..r2"));
  // Root is not held back by permission bits, so the check would prove nothing there. The mode is
  // restored afterwards so that the temporary folder can be removed.
  if (::geteuid() != 0) {
    // A folder that cannot be searched: the lock counts as present.
    ::chmod((dir / "1").c_str(), 0);
    EXPECT_TRUE(listings::locked(dir / "1", "s..r"));
    ::chmod((dir / "1").c_str(), 0700);
  }
}

TEST(Listings, RemoveAndMoveTouchOnlyTheSessionsFiles) {
  TempDir dir("wrenharbor-move");
  fs::path work = dir / "work";
  for (std::string name : {"a..b.lck", "a..b.path1.lst", "a..bc.lst", "a..b", "x..y.path1.lst"})
    write_file(work / name, name);
  // A file belongs to the session when its name is the session followed by a dot. `a..bc.lst`
  // merely starts with the same letters, and `a..b` has no suffix, so both stay.
  listings::remove_listings(work, "a..b");
  EXPECT_FALSE(fs::exists(work / "a..b.lck"));
  EXPECT_FALSE(fs::exists(work / "a..b.path1.lst"));
  EXPECT_TRUE(fs::exists(work / "a..bc.lst"));
  EXPECT_TRUE(fs::exists(work / "a..b"));
  EXPECT_TRUE(fs::exists(work / "x..y.path1.lst"));

  fs::path old_dir = dir / "cache" / "rclone" / "bisync";
  fs::path new_dir = dir / "new";
  fs::create_directories(new_dir);
  write_file(old_dir / "s1..r.path1.lst", "old1");
  write_file(old_dir / "s1..r.path2.lst", "old2");
  write_file(old_dir / "s2..r.path1.lst", "old3");
  write_file(old_dir / "other..r.path1.lst", "keep");
  write_file(new_dir / "s2..r.path1.lst", "newer");
  // The result counts files, not sessions: both files of `s1..r` move. A listing already in the
  // new folder wins, so the old one of `s2..r` stays where it was.
  EXPECT_EQ(listings::move_old_listings(old_dir, new_dir, {"s1..r", "s2..r"}), 2u);
  EXPECT_EQ(read_file(new_dir / "s1..r.path1.lst"), "old1");
  EXPECT_EQ(read_file(new_dir / "s2..r.path1.lst"), "newer");
  EXPECT_EQ(read_file(old_dir / "s2..r.path1.lst"), "old3");
  EXPECT_TRUE(fs::exists(old_dir / "other..r.path1.lst"));

  // Emptied, the old folder and its parent go.
  fs::remove(old_dir / "s2..r.path1.lst");
  EXPECT_EQ(listings::move_old_listings(old_dir, new_dir, {"other..r"}), 1u);
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_FALSE(fs::exists(dir / "cache" / "rclone"));
  // Clearing up stops at the parent: `cache` stays although it is empty now.
  EXPECT_TRUE(fs::exists(dir / "cache"));
  // An old folder that no longer exists is no error; nothing is moved.
  EXPECT_EQ(listings::move_old_listings(old_dir, new_dir, {"other..r"}), 0u);
}

TEST(Listings, LockOwnersAreReadStrictly) {
  TempDir dir("wrenharbor-lock");
  fs::path lock = dir / "s.lck";
  struct Case {
    std::string content;
    std::optional<pid_t> pid;
  };
  // The id must be a JSON string holding a positive number that fits pid_t. A plus sign and
  // leading zeros are accepted; spaces, exponents and a bare JSON number are not. 2147483647 is
  // the largest value that passes. 4294967295 must not wrap around to -1, which kill() takes as
  // every process.
  const std::vector<Case> cases = {
      {R"({"Session":"x","PID":"4242","TimeRenewed":"","TimeExpires":""})", 4242},
      {R"({"PID":"+17"})", 17},
      {R"({"PID":"007"})", 7},
      {R"({"PID":"2147483647"})", 2147483647},
      {R"({"PID":"0"})", std::nullopt},
      {R"({"PID":"-1"})", std::nullopt},
      {R"({"PID":"2147483648"})", std::nullopt},
      {R"({"PID":"4294967295"})", std::nullopt},
      {R"({"PID":"99999999999999999999"})", std::nullopt},
      {R"({"PID":" 12"})", std::nullopt},
      {R"({"PID":"12 "})", std::nullopt},
      {R"({"PID":"1e3"})", std::nullopt},
      {R"({"PID":""})", std::nullopt},
      {R"({"PID":12})", std::nullopt},
      {R"({"Session":"x"})", std::nullopt},
      {R"(["PID","12"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(lock, c.content);
    auto read = listings::read_lock(lock);
    // Unusable content still counts as a lock, just one without an owner. nullopt is kept for a
    // file that can't be read, as with `absent.lck` below.
    ASSERT_TRUE(read) << c.content;
    EXPECT_EQ(read->pid, c.pid) << c.content;
  }
  EXPECT_EQ(listings::read_lock(dir / "absent.lck"), std::nullopt);

  // Releasing replaces the whole content, here the `not json` of the last case. The owner's id
  // stays readable, while the dates in 2000 mark the lock as expired.
  ASSERT_TRUE(listings::release_lock(lock, 4242));
  EXPECT_EQ(read_file(lock),
            R"({"PID":"4242","Session":"","TimeExpires":"2000-01-01T00:00:00Z","TimeRenewed":"2000-01-01T00:00:00Z"})");
  EXPECT_EQ(listings::read_lock(lock)->pid, 4242);
  EXPECT_EQ(listings::released_lock_text(std::nullopt),
            R"({"PID":"","Session":"","TimeExpires":"2000-01-01T00:00:00Z","TimeRenewed":"2000-01-01T00:00:00Z"})");
}

// rclone creates the lock file before it writes it. A lock that is empty or cut short when
// it is read counts by what it holds a moment later; a second reading that is still no JSON
// is a lock without owner.
TEST(Listings, ALockBeingWrittenIsReadAgain) {
  TempDir dir("wrenharbor-lock");
  const fs::path lock = dir / "s.lck";
  struct Case {
    std::string first;
    std::optional<std::string> later;  // written while the reader waits; none: the file goes
    // The two levels differ: an empty outer value means that read_lock returned nothing, an empty
    // inner one that it returned a lock without an owner.
    std::optional<std::optional<pid_t>> read;  // none: no lock could be read
  };
  const std::string whole = R"({"Session":"x","PID":"4242","TimeRenewed":"","TimeExpires":""})";
  const std::vector<Case> cases = {
      {"", whole, std::optional<pid_t>(4242)},
      {R"({"Session":"x","PI)", whole, std::optional<pid_t>(4242)},
      {"", std::string(""), std::optional<pid_t>()},
      {"", std::nullopt, std::nullopt},
      // Whole JSON is taken at once, even when the file changes right after.
      {R"({"PID":"17"})", whole, std::optional<pid_t>(17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    write_file(lock, c.first);
    std::thread writer([&] {
      // A quarter of the reader's delay puts the change after the first reading and before the
      // second.
      std::this_thread::sleep_for(listings::lock_reread_delay / 4);
      if (c.later)
        write_file(lock, *c.later);
      else
        fs::remove(lock);
    });
    const auto read = listings::read_lock(lock);
    // Joined before any check: a failing ASSERT_TRUE returns from the test, and destroying a
    // thread that is still joinable would terminate the program.
    writer.join();
    if (!c.read) {
      EXPECT_EQ(read, std::nullopt);
      continue;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pid, *c.read);
  }
}

TEST(Listings, ProcessesAreAskedAboutOnlyByTheirOwnId) {
  EXPECT_TRUE(listings::process_alive(::getpid()));
  EXPECT_TRUE(listings::process_alive(1));  // another user's process still counts
  // For kill(), 0 and negative numbers stand for groups of processes, so they must not count as
  // the id of a living one.
  EXPECT_FALSE(listings::process_alive(0));
  EXPECT_FALSE(listings::process_alive(-1));
  pid_t child = ::fork();
  // _exit ends the child without running the exit handlers it inherited from the test program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An ended child keeps its id until it is waited for, so the question makes sense only after
  // waitpid.
  EXPECT_FALSE(listings::process_alive(child));
}

}  // namespace
