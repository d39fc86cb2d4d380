// A run that did not end by itself (stopped at shut-down, or its engine killed) is never
// trusted: the next run is a full sync, and no file is lost on either side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <random>
#include <sstream>

#include "bisync_fixture.hpp"
#include "wrenharbor_testing/process.hpp"

namespace bisync_tests {
namespace {

using ::testing::Contains;
namespace rclone = wrenharbor_core::rclone;
namespace snapshot = wrenharbor_core::snapshot;

constexpr const char* full_sync_text =
    "info: Wrenharbor compares all files again (full resync), because the earlier sync stopped before its end.";

// The files of the set that are missing or short on either side, one per line.
std::string missing_files(Bisync& fx, const std::map<std::string, std::size_t>& files) {
  std::string missing;
  for (const auto& [name, size] : files) {
    for (const fs::path& side : {fx.local(), fx.cloud()}) {
      std::error_code code;
      const auto found = fs::file_size(side / name, code);
      if (code || found != size) missing += (side / name).string() + "\n";
    }
  }
  return missing;
}

// The status of a job once it has finished; throws when it does not within 20 s.
rclone::Json finished_status(Bisync& fx, std::int64_t job) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = fx.engine().rclone.client().call("job/status", {{"jobid", job}});
    if (!status) throw std::runtime_error(status.error().render());
    if (rclone::is_true(*status, "finished")) return *status;
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("the stopped job did not finish");
}

void slow_down(engine::Engine& engine) {
  auto limited = engine.rclone.client().call("core/bwlimit", {{"rate", "1M"}});
  if (!limited) throw std::runtime_error(limited.error().render());
}

// The files that the account's online listing names but the cloud folder lacks: what the
// next ordinary run would take for deletions made online.
std::size_t listed_but_missing_online(Bisync& fx) {
  const fs::path listing = listings::listing_file(fx.work_dir(), fx.session(), "path2");
  std::error_code code;
  if (!fs::exists(listing, code)) return 0;
  std::size_t missing = 0;
  std::istringstream lines(read_file(listing));
  for (std::string line; std::getline(lines, line);) {
    const auto quote = line.find(" \"");
    if (line.starts_with("#") || quote == std::string::npos || !line.ends_with("\"")) continue;
    const std::string name = line.substr(quote + 2, line.size() - quote - 3);
    if (!fs::exists(fx.cloud() / name, code)) ++missing;
  }
  return missing;
}

// What a new engine starts from: no running sync and a fresh runtime with the saved file
// list; only the files on disk (listings, marks, folders) remain of the engine before.
void as_a_new_engine(Bisync& fx) {
  fx.engine().running.reset();
  engine::Runtime fresh;
  fresh.snapshot = snapshot::Snapshot::load(settings::Settings::snapshot_file(fx.account().id));
  fx.runtime() = std::move(fresh);
  auto unlimited = fx.engine().rclone.client().call("core/bwlimit", {{"rate", "off"}});
  if (!unlimited) throw std::runtime_error(unlimited.error().render());
  fx.drain();
}

// Removes the round's files on both sides and syncs all files again, so that each round
// starts from the one file kept.
void forget_round(Bisync& fx, std::map<std::string, std::size_t>& files) {
  for (auto it = files.begin(); it != files.end();) {
    if (it->first == "keep.txt") {
      ++it;
      continue;
    }
    fs::remove(fx.local() / it->first);
    fs::remove(fx.cloud() / it->first);
    it = files.erase(it);
  }
  // Without the older listings too, which still name them.
  listings::remove_listings(fx.work_dir(), fx.session());
  fx.account().needs_resync = true;
  auto run = fx.sync();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text;
}

// The mark stands while the job runs, and goes with its good end. A link in its place is
// replaced by the mark, never written through, and counts as a mark: the run is a full sync.
TEST(BisyncInterrupted, TheMarkStandsWhileTheJobRunsAndALinkInItsPlaceIsNotFollowed) {
  Bisync fx;
  write_file(fx.local() / "a.txt", "a");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);
  const fs::path mark = engine::run_mark_file(fx.account().id);
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));

  const fs::path outside = fx.settings_dir() / "outside.txt";
  write_file(outside, "keep");
  fs::create_symlink(outside, mark);
  fx.runtime().requested = true;
  fx.engine().tick();
  ASSERT_TRUE(fx.engine().running);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mark)));
  EXPECT_EQ(read_file(outside), "keep");
  const auto run = fx.until_sync_ends();
  ASSERT_TRUE(ended(run)->success) << ended(run)->text;
  EXPECT_THAT(messages(run), Contains(full_sync_text));
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
  EXPECT_EQ(read_file(outside), "keep");

  // A pipe without a reader would hold the engine in the mark's write.
  ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
  const auto piped = fx.sync();
  ASSERT_TRUE(ended(piped)->success) << ended(piped)->text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
}

// rclone sometimes saves the listings of a job stopped soon after its start as if its
// copies had all been made, and reports the stopped job as a success: the next ordinary run
// then takes the files missing online for deletions made online and deletes them here.
// Each round stops a throttled run of many new files as the engine does at shut-down and
// syncs again as a new engine would; the rounds go on until rclone saved such listings once
// (or for 60 s). No round may lose a file.
TEST(BisyncInterrupted, AStopAtShutDownNeverLosesAFile) {
  Bisync fx;
  std::map<std::string, std::size_t> files = {{"keep.txt", 1}};
  write_file(fx.local() / "keep.txt", "k");
  ASSERT_TRUE(ended(fx.until_sync_ends())->success);

  std::mt19937 random(std::random_device{}());
  int rounds = 0;
  int stopped_successes = 0;
  int false_listings = 0;
  std::chrono::microseconds first_copy{40000};  // from the start of the job
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (false_listings == 0 && std::chrono::steady_clock::now() < deadline) {
    ++rounds;
    SCOPED_TRACE("round " + std::to_string(rounds));
    for (int i = 0; i < 600; ++i) {
      const std::string name = "r" + std::to_string(rounds) + "-" + std::to_string(i) + ".bin";
      write_file(fx.local() / name, std::string(5000, 'x'));
      files[name] = 5000;
    }
    slow_down(fx.engine());
    bool copy_seen = false;
    fx.runtime().requested = true;
    fx.engine().tick();
    ASSERT_TRUE(fx.engine().running);
    const std::int64_t job = fx.engine().running->job_id;
    // rclone is caught out by a stop that comes as its copies begin: around the time the
    // first copy of the last round arrived online.
    const auto started = std::chrono::steady_clock::now();
    const auto stop_at = started + std::chrono::microseconds(static_cast<std::int64_t>(
                                       std::uniform_real_distribution<double>(0.6, 1.3)(random) * first_copy.count()));
    while (std::chrono::steady_clock::now() < stop_at) {
      // "keep.txt" is there from the start.
      if (!copy_seen && std::distance(fs::directory_iterator(fx.cloud()), fs::directory_iterator()) > 1) {
        copy_seen = true;
        first_copy = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      }
    }
    // What the engine does after its loop, before its daemon goes with it.
    auto stopped = fx.engine().rclone.client().call("job/stop", {{"jobid", job}});
    ASSERT_TRUE(stopped) << stopped.error().render();
    if (rclone::is_true(finished_status(fx, job), "success")) ++stopped_successes;
    if (listed_but_missing_online(fx) > 0) ++false_listings;
    as_a_new_engine(fx);

    auto run = fx.sync();
    ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(messages(run));
    const std::string missing = missing_files(fx, files);
    ASSERT_EQ(missing, "") << "lost after the stop in round " << rounds << ":\n" << missing;
    ASSERT_NO_FATAL_FAILURE(forget_round(fx, files));
  }
  std::printf("%d rounds, %d stopped jobs reported success, %d saved listings of files never copied\n", rounds,
              stopped_successes, false_listings);
  EXPECT_GE(stopped_successes, 1) << "rclone never reported a stopped job as a success in " << rounds << " rounds";
}

// Forty files of 100 kB on this computer, after a first sync of "keep.txt": the set that
// the interrupted upload of the tests below is to bring online.
std::map<std::string, std::size_t> files_to_upload(Bisync& fx) {
  std::map<std::string, std::size_t> files = {{"keep.txt", 1}};
  write_file(fx.local() / "keep.txt", "k");
  EXPECT_TRUE(ended(fx.until_sync_ends())->success);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "new-" + std::to_string(i) + ".bin";
    write_file(fx.local() / name, std::string(100000, 'y'));
    files[name] = 100000;
  }
  fx.engine().save();
  fx.stop_engine();
  return files;
}

void upload_in_child(const fs::path& pid_file, void (*at_transfer)());

// In a child process, an engine of its own starts the upload, throttled, and writes its
// daemon's pid to `pid_file`; at the first transfer it reports, `at_transfer` runs (it
// kills the process, or leaves the job to itself).
pid_t engine_in_child(const fs::path& pid_file, void (*at_transfer)()) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  try {
    upload_in_child(pid_file, at_transfer);
  } catch (const std::exception& failure) {
    write_file(pid_file.string() + ".failed", failure.what());
  }
  ::_exit(3);
}

void upload_in_child(const fs::path& pid_file, void (*at_transfer)()) {
  auto events = engine::channel<Event>();
  auto commands = engine::channel<engine::Command>();
  auto started = engine::Engine::start(engine::Emitter(events.first, {}), commands.first,
                                       wrenharbor_testing::rclone_program(), engine_test::loopback());
  if (!started) throw std::runtime_error(started.error().render());
  slow_down(*started);
  write_file(pid_file.string() + ".new", std::to_string(started->rclone.pid()));
  started->runtimes.at("a1").requested = true;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    started->tick();
    while (auto event = events.second.try_recv()) {
      const auto* progress = event->get<Event::SyncProgress>();
      if (!progress || progress->transfers.empty()) continue;
      fs::rename(pid_file.string() + ".new", pid_file);
      at_transfer();
    }
    std::this_thread::sleep_for(50ms);
  }
}

// The daemon's pid, once the engine in the child saw its first transfer.
std::optional<pid_t> daemon_at_transfer(const fs::path& pid_file, pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(pid_file)) return static_cast<pid_t>(std::stol(read_file(pid_file)));
    if (fs::exists(pid_file.string() + ".failed")) throw std::runtime_error(read_file(pid_file.string() + ".failed"));
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// Whether the process has ended (a zombie has) within `limit`.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string stat;
    try {
      stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
      return true;
    }
    if (stat.substr(stat.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The next run of the engine is one full sync that succeeds, ends by itself, and leaves
// every file of the set on both sides.
void expect_a_full_sync_that_keeps(Bisync& fx, const std::map<std::string, std::size_t>& files) {
  const auto run = fx.until_sync_ends();
  const auto texts = messages(run);
  ASSERT_EQ(all<Event::SyncEnded>(run).size(), 1u) << joined(texts);
  ASSERT_TRUE(ended(run)->success) << ended(run)->text << "\n" << joined(texts);
  EXPECT_THAT(texts, Contains(full_sync_text)) << joined(texts);
  EXPECT_EQ(missing_files(fx, files), "");
  EXPECT_FALSE(engine::run_marked("a1"));  // the full sync ended by itself
}

// The engine's process dies by SIGKILL in the middle of a throttled upload: its daemon ends
// with it, within 2 s. The next engine's first run is a full sync that succeeds, and every
// file ends on both sides.
TEST(BisyncInterrupted, AKilledEngineTakesItsDaemonAlongAndAFullSyncKeepsEveryFile) {
  Bisync fx;
  const auto files = files_to_upload(fx);
  const fs::path pid_file = fx.home() / "daemon.pid";
  const pid_t child = engine_in_child(pid_file, [] { ::kill(::getpid(), SIGKILL); });
  const auto old_daemon = daemon_at_transfer(pid_file, child);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(old_daemon) << "no transfer was seen";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const bool daemon_ended = ended_within(*old_daemon, 2s);
  if (!daemon_ended) ::kill(*old_daemon, SIGKILL);
  EXPECT_TRUE(daemon_ended) << "the daemon outlived its engine";
  EXPECT_TRUE(engine::run_marked("a1"));

  fx.start_engine();
  expect_a_full_sync_that_keeps(fx, files);
}

// A daemon that outlives its program's care (one started before daemons ended with their
// program, or one whose program hangs) is stopped when the next engine starts. While its
// upload still runs, the engine's first run waits for it to let go of the session; when the
// upload ended with nobody to see it, the listings it wrote are there. Either way the mark
// of the run under way says that no listing it wrote is trusted: the first run is a full
// sync, and it keeps every file.
TEST(BisyncInterrupted, ADaemonLeftRunningIsStoppedAndAFullSyncKeepsEveryFile) {
  for (const bool upload_ended : {false, true}) {
    SCOPED_TRACE(upload_ended ? "its upload ended unseen" : "its upload still runs");
    Bisync fx;
    // bisync removes its lock at the end of the job, after the listings.
    const fs::path lock = fx.work_dir() / (fx.session() + ".lck");
    const fs::path cloud = fx.cloud();
    const auto files = files_to_upload(fx);
    const fs::path pid_file = fx.home() / "daemon.pid";
    // The engine in the child stops looking after its job (it waits for good), and its
    // daemon goes on alone. Its end is reaped at once, as that of a daemon whose program has
    // gone is (a daemon that has ended and is not reaped would still hold its lock).
    const pid_t child = engine_in_child(pid_file, [] {
      ::signal(SIGCHLD, SIG_IGN);
      while (true) ::pause();
    });
    struct EndChild {
      pid_t pid;
      ~EndChild() {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
      }
    } end_child{child};
    const auto old_daemon = daemon_at_transfer(pid_file, child);
    ASSERT_TRUE(old_daemon) << "no transfer was seen";
    ASSERT_TRUE(fs::exists(engine::run_mark_file("a1")));
    if (upload_ended) {
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (fs::exists(lock) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
      ASSERT_FALSE(fs::exists(lock)) << "the upload did not end";
      for (const auto& [name, size] : files) ASSERT_TRUE(fs::exists(cloud / name)) << name;
    }
    ASSERT_FALSE(ended_within(*old_daemon, 0ms));

    fx.start_engine();
    const bool daemon_ended = ended_within(*old_daemon, 15s);
    if (!daemon_ended) ::kill(*old_daemon, SIGKILL);
    EXPECT_TRUE(daemon_ended) << "the daemon left over was not stopped";
    expect_a_full_sync_that_keeps(fx, files);
  }
}

}  // namespace
}  // namespace bisync_tests
