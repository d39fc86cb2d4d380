// The work files that a real bisync run writes, read and extended by the listing functions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <thread>

#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace listings = wrenharbor_core::listings;
using namespace std::chrono_literals;
using nlohmann::json;
using wrenharbor_testing::read_file;
using wrenharbor_testing::TempDir;
using wrenharbor_testing::write_file;

// Keeps the nanoseconds, because listing lines carry nine decimals and the tests compare times
// exactly.
listings::Time mtime_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return {status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
}

// A local folder and a "cloud" folder synced by a real rclone daemon. The order of the members
// matters: the paths build on `dir`, `remote` builds on `cloud`, and the daemon comes last so that
// it is destroyed first, while the folders still exist. The braces, colon and spaces in the folder
// names put session_name's replacements to the test.
struct BisyncPair {
  TempDir dir{"wrenharbor-bisync"};
  fs::path local = dir / "My {x} Fi:les";
  fs::path cloud = dir / "c 2";
  fs::path work = dir / "work";
  std::string remote = "acct:" + cloud.string() + "/";
  wrenharbor_testing::RcloneDaemon daemon{dir / "rc", {"acct"}};

  BisyncPair() {
    fs::create_directories(local);
    fs::create_directories(cloud);
  }

  // Starts bisync as an asynchronous job and returns its id at once, so that a test can look at
  // the lock while the run goes on. The first run of a pair passes true to create the listings;
  // later runs pass false and build on them. A reply without an id gives -1.
  std::int64_t start(bool resync) {
    auto reply = daemon.call("sync/bisync", {{"path1", local.string()},
                                             {"path2", remote},
                                             {"workdir", work.string()},
                                             {"resync", resync},
                                             {"maxDelete", 50},
                                             {"_async", true}});
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body.value("jobid", std::int64_t{-1});
  }

  // Polls every 100 ms, up to 600 times, so for about a minute. Finished does not mean successful:
  // callers look at `success` themselves.
  json wait(std::int64_t job) {
    for (int i = 0; i < 600; ++i) {
      auto status = daemon.call("job/status", {{"jobid", job}});
      if (status.status == 200 && status.body.value("finished", false)) return status.body;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "bisync did not finish";
    return json();
  }
};

TEST(BisyncFiles, ListingsOfARealRunHaveTheSessionNameAndTheLineFormat) {
  BisyncPair pair;
  write_file(pair.local / "Docs" / "one.txt", "hello123");
  write_file(pair.local / "say \"hi\" \\ ok.txt", "x");
  auto status = pair.wait(pair.start(true));
  ASSERT_TRUE(status.value("success", false)) << status.dump();

  // The name is computed from the same two texts that start() hands to rclone. If the rules
  // differed from rclone's, the listing files would not be found under it.
  std::string session = listings::session_name(pair.local, pair.remote);
  EXPECT_EQ(session, listings::session_name(pair.dir / "My {x} Fi:les", "acct:" + pair.cloud.string() + "/"));
  fs::path path1 = listings::listing_file(pair.work, session, "path1");
  fs::path path2 = listings::listing_file(pair.work, session, "path2");
  ASSERT_TRUE(fs::exists(path1)) << "rclone named its session otherwise; files: " << status["output"].dump();
  ASSERT_TRUE(fs::exists(path2));
  EXPECT_FALSE(listings::locked(pair.work, session));
  EXPECT_FALSE(listings::aborted(pair.work, session));

  std::string text = read_file(path1);
  for (std::string name : {"Docs/one.txt", "say \"hi\" \\ ok.txt"}) {
    fs::path file = pair.local / name;
    auto time = mtime_of(file);
    // Builds the line from the file on disk and looks for it byte for byte in rclone's listing,
    // then reads it back through entry(). The second name covers the escaping of quotes and
    // backslashes.
    auto line = listings::listing_line(fs::file_size(file), time, name);
    ASSERT_TRUE(line) << name;
    EXPECT_NE(text.find(*line + "\n"), std::string::npos) << *line << "\nnot in\n" << text;
    auto found = listings::entry(path1, name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->size, fs::file_size(file));
    EXPECT_EQ(found->time, time);
  }

  // A file that arrived on both sides outside bisync, written into both listings unsorted:
  // the next ordinary run accepts the listings and sees nothing to do for it.
  write_file(pair.local / "arrived.txt", "abc");
  write_file(pair.cloud / "arrived.txt", "abc");
  auto time = mtime_of(pair.local / "arrived.txt");
  // The two copies were written moments apart. Giving the cloud copy the local time, to the
  // nanosecond, lets one line describe both; otherwise the next run could see a changed file.
  timespec times[2] = {{time.seconds, static_cast<long>(time.nanos)}, {time.seconds, static_cast<long>(time.nanos)}};
  ::utimensat(AT_FDCWD, (pair.cloud / "arrived.txt").c_str(), times, 0);
  auto line = listings::listing_line(3, time, "arrived.txt").value();
  ASSERT_TRUE(listings::add_lines(path2, {line}));
  ASSERT_TRUE(listings::add_lines(path1, {line}));
  auto second = pair.wait(pair.start(false));
  EXPECT_TRUE(second.value("success", false)) << second.dump();
  // The group limits the statistics to the second job. The default of -1 makes a missing field
  // fail instead of passing as zero transfers.
  auto transferred = pair.daemon.call("core/stats", {{"group", "job/" + std::to_string(second.value("id", 0))}});
  EXPECT_EQ(transferred.body.value("transfers", -1), 0) << transferred.body.dump();
  EXPECT_TRUE(listings::entry(path2, "arrived.txt"));
}

TEST(BisyncFiles, TheLockOfARunningSyncNamesTheDaemon) {
  BisyncPair pair;
  write_file(pair.local / "small.txt", "x");
  ASSERT_TRUE(pair.wait(pair.start(true)).value("success", false));
  // Larger than the rate limiter's burst, so the copy is still going when the job is stopped.
  write_file(pair.local / "big.bin", std::string(24 << 20, 'b'));
  // The limit is set before the run starts, so the 24 MiB copy lasts long enough to be watched and
  // stopped.
  ASSERT_EQ(pair.daemon.call("core/bwlimit", {{"rate", "1M"}}).status, 200);
  auto job = pair.start(false);
  std::string session = listings::session_name(pair.local, pair.remote);
  // rclone creates the lock file before it writes it: wait for its content.
  std::optional<listings::Lock> lock;
  // Tries for up to 10 seconds. A lock file without a readable owner does not end the loop, since
  // rclone may still be writing it.
  for (int i = 0; i < 200 && !(lock && lock->pid); ++i) {
    if (listings::locked(pair.work, session)) lock = listings::read_lock(listings::lock_file(pair.work, session));
    if (!(lock && lock->pid)) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(lock && lock->pid) << "no lock with an owner while the run was going";
  // bisync runs inside the daemon, so the lock holds the daemon's own process id.
  EXPECT_EQ(lock->pid, pair.daemon.pid());
  EXPECT_TRUE(listings::process_alive(*lock->pid));
  // Stop it once the copy has begun.
  for (int i = 0; i < 200; ++i) {
    auto stats = pair.daemon.call("core/stats", {{"group", "job/" + std::to_string(job)}});
    if (stats.body.value("bytes", 0) > 0) break;
    std::this_thread::sleep_for(50ms);
  }
  // The stop goes out before the limit is lifted. The other way round, the copy could finish at
  // full speed and the job succeed.
  pair.daemon.call("job/stop", {{"jobid", job}});
  pair.daemon.call("core/bwlimit", {{"rate", "off"}});
  auto status = pair.wait(job);
  // The default is true here, so a reply without the field fails the check.
  EXPECT_FALSE(status.value("success", true));
  EXPECT_FALSE(listings::locked(pair.work, session));
}

TEST(BisyncFiles, RcloneTakesOverAReleasedLock) {
  BisyncPair pair;
  write_file(pair.local / "a.txt", "a");
  ASSERT_TRUE(pair.wait(pair.start(true)).value("success", false));
  std::string session = listings::session_name(pair.local, pair.remote);
  fs::path lock = listings::lock_file(pair.work, session);
  // A lock that a run left behind, as it looks when its owner is gone.
  write_file(lock, R"({"Session":")" + session + R"(","PID":"2147483646","TimeRenewed":"2099-01-01T00:00:00Z",)"
                   R"("TimeExpires":"2099-01-01T00:00:00Z"})");
  // The expiry in 2099 makes rclone respect the lock although no process has that id, so this run
  // has to fail.
  auto held = pair.wait(pair.start(false));
  EXPECT_FALSE(held.value("success", true));
  EXPECT_NE(held.dump().find("prior lock file found"), std::string::npos) << held.dump();

  auto owner = listings::read_lock(lock);
  ASSERT_TRUE(owner);
  ASSERT_EQ(owner->pid, 2147483646);
  EXPECT_FALSE(listings::process_alive(*owner->pid));
  // The lock is released only after its owner has been shown to be gone. release_lock leaves the
  // file in place but dates it in the past, which lets rclone take it over.
  ASSERT_TRUE(listings::release_lock(lock, owner->pid));
  auto freed = pair.wait(pair.start(false));
  // The check is for the lock message alone; whether this run succeeds is left open.
  EXPECT_EQ(freed.dump().find("prior lock file found"), std::string::npos) << freed.dump();
  EXPECT_FALSE(listings::locked(pair.work, session));
}

}  // namespace
