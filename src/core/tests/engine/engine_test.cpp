// The engine's own operations on a started engine: daemon restart, save, the clean-up of
// stale credentials, downloaded files in the listings, the end of the loop.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "engine_fixture.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace {

using namespace engine_test;
using engine::Command;
using engine::Event;
using nlohmann::json;
using wrenharbor_testing::read_file;
using wrenharbor_testing::rclone_program;
using wrenharbor_testing::write_file;

// An engine started on the test's thread, with its events in a channel the test reads.
struct Started {
  std::pair<engine::Sender<Event>, engine::Receiver<Event>> events = engine::channel<Event>();
  std::pair<engine::Sender<Command>, engine::Receiver<Command>> commands = engine::channel<Command>();
  std::optional<engine::Engine> engine;

  Started() {
    auto started = engine::Engine::start(engine::Emitter(events.first, {}), commands.first, rclone_program(),
                                         loopback());
    if (!started) throw std::runtime_error(started.error().render());
    engine.emplace(std::move(*started));
  }
  std::vector<Event> drain() {
    std::vector<Event> seen;
    while (auto event = events.second.try_recv()) seen.push_back(std::move(*event));
    return seen;
  }
};

TEST(Engine, RestartReplacesAKilledDaemonAndMakesEveryAccountDue) {
  Home home;
  home.write_settings({{"a", "A"}, {"b", "B"}});
  home.write_remotes({"a", "b"});
  Started started;
  auto& engine = *started.engine;
  pid_t old_pid = engine.rclone.pid();
  for (auto& [id, runtime] : engine.runtimes) {
    runtime.last_sync = engine::Clock::now();
    runtime.job_lost = true;
  }
  EXPECT_EQ(engine.rclone.exited(), std::nullopt);
  ::kill(old_pid, SIGKILL);
  std::optional<std::string> status;
  for (int i = 0; i < 100 && !status; ++i) {
    status = engine.rclone.exited();
    if (!status) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, "signal: 9 (SIGKILL)");

  engine.restart_pending = true;
  engine.restart_rclone();
  EXPECT_FALSE(engine.restart_pending);
  EXPECT_NE(engine.rclone.pid(), old_pid);
  EXPECT_EQ(engine.rclone.exited(), std::nullopt);
  auto version = engine.rclone.version();
  EXPECT_TRUE(version) << version.error().render();
  for (const auto& [id, runtime] : engine.runtimes) {
    EXPECT_FALSE(runtime.last_sync) << id;
    EXPECT_FALSE(runtime.job_lost) << id;
  }
  auto session = wrenharbor_core::rclone::Session::parse(read_file(home.settings_dir() / "rclone-session.json"));
  ASSERT_TRUE(session);
  EXPECT_EQ(engine.rclone.client().base(), "http://127.0.0.1:" + std::to_string(session->port));

  // A restart that cannot start rclone is fatal and leaves the stopped handle.
  engine.rclone_program = home / "no-rclone";
  started.drain();
  engine.restart_rclone();
  auto events = started.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto* fatal = events[0].get<Event::Fatal>();
  ASSERT_TRUE(fatal);
  EXPECT_EQ(fatal->text, "cannot start \"" + (home / "no-rclone").string() + "\": No such file or directory");
  EXPECT_TRUE(engine.rclone.stopped());
  EXPECT_EQ(engine.rclone.exited(), std::nullopt);
}

// The environment a process was started with, one "NAME=value" per entry.
std::vector<std::string> environment_of(pid_t pid) {
  std::string text = read_file("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> entries;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

TEST(Engine, ARestartTakesTheCurrentBlockedFilesSetting) {
  Home home;
  home.write_settings({{"a", "A"}});
  home.write_remotes({"a"});
  Started started;
  auto& engine = *started.engine;
  const std::vector<std::string> blocked = {"RCLONE_ONEDRIVE_AV_OVERRIDE=true", "RCLONE_DRIVE_ACKNOWLEDGE_ABUSE=true"};
  started.drain();
  for (bool on : {true, false}) {
    engine.settings.download_blocked_files = on;
    engine.restart_rclone();
    ASSERT_FALSE(engine.rclone.stopped());
    auto env = environment_of(engine.rclone.pid());
    auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
    for (const auto& entry : blocked) EXPECT_EQ(has(entry), on) << entry;
    EXPECT_TRUE(has("RCLONE_RC_USER=wrenharbor"));
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("RCLONE_"); }),
              on ? 4 : 2);
  }
  EXPECT_TRUE(started.drain().empty()) << "a restart that works says nothing";
}

TEST(Engine, SaveReportsAFailureAndStillSendsTheSettings) {
  Home home;
  home.write_settings({{"a", "A"}});
  home.write_remotes({"a"});
  Started started;
  auto& engine = *started.engine;
  started.drain();
  engine.settings.sync_interval_minutes = 45;
  engine.save();
  auto events = started.drain();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].get<Event::SettingsChanged>());
  EXPECT_EQ(events[0].get<Event::SettingsChanged>()->settings.sync_interval_minutes, 45u);
  EXPECT_EQ(wrenharbor_core::settings::Settings::load()->sync_interval_minutes, 45u);

  // A folder in the way of the file: the write fails, also for root.
  fs::remove(home.settings_dir() / "settings.toml");
  fs::create_directories(home.settings_dir() / "settings.toml" / "blocker");
  engine.settings.sync_interval_minutes = 50;
  engine.save();
  events = started.drain();
  ASSERT_EQ(events.size(), 2u);
  const auto* error = events[0].get<Event::Error>();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("Cannot save the settings: ")) << error->text;
  EXPECT_EQ(error->account, std::nullopt);
  ASSERT_TRUE(events[1].get<Event::SettingsChanged>());
  EXPECT_EQ(events[1].get<Event::SettingsChanged>()->settings.sync_interval_minutes, 50u);

  engine.log(std::string("a"), "hello");
  engine.error(std::nullopt, "oops");
  events = started.drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].get<Event::Info>()->text, "hello");
  EXPECT_EQ(events[0].get<Event::Info>()->account, "a");
  EXPECT_EQ(events[1].get<Event::Error>()->text, "oops");
}

TEST(Engine, StaleCredentialsAreRemovedAndUnusedKeyRemotesDeleted) {
  Home home;
  home.write_settings({{"acct", "Local"}, {"mysftp", "Server"}, {"mymega", "Mega"}, {"mys3", "Bucket"}});
  write_file(home.settings_dir() / "rclone.conf",
             "[acct]\ntype = local\n\n"
             "[mysftp]\ntype = sftp\nhost = example.invalid\nuser = me\npass = c2VjcmV0\npin_host_key = true\n\n"
             "[oldsftp]\ntype = sftp\nhost = example.invalid\npass = c2VjcmV0\n\n"
             "[keysftp]\ntype = sftp\nhost = example.invalid\nkey_file = /x\n\n"
             "[mymega]\ntype = mega\nuser = me@example.invalid\npass = c2VjcmV0\n\n"
             "[oldmega]\ntype = mega\nuser = me@example.invalid\n\n"
             "[mys3]\ntype = s3\nprovider = Other\naccess_key_id = AK\nsecret_access_key = SK\n\n"
             "[olds3]\ntype = s3\nprovider = Other\naccess_key_id = AK\n\n"
             "[oldbox]\ntype = box\ntoken = {}\n");
  auto handle = engine::spawn({}, rclone_program(), loopback());
  Events events;
  ASSERT_TRUE(events.until<Event::RcloneVersion>(handle));
  events.drain(handle, 1s);
  handle.shutdown();
  EXPECT_TRUE(events.all<Event::Error>().empty()) << events.all<Event::Error>()[0]->text;
  std::string text = read_file(home.settings_dir() / "rclone.conf");
  namespace rclone = wrenharbor_core::rclone;
  auto section = [&](const std::string& name) { return rclone::config_section(text, name); };
  ASSERT_TRUE(section("mysftp")) << text;
  EXPECT_EQ(section("mysftp")->find("pass ="), std::string::npos) << *section("mysftp");
  EXPECT_EQ(section("mysftp")->find("pin_host_key"), std::string::npos) << *section("mysftp");
  EXPECT_NE(section("mysftp")->find("user = me"), std::string::npos);
  ASSERT_TRUE(section("mymega"));
  EXPECT_EQ(section("mymega")->find("pass ="), std::string::npos) << *section("mymega");
  EXPECT_FALSE(section("oldsftp")) << "an unused server remote with a password stays";
  EXPECT_TRUE(section("keysftp"));
  EXPECT_TRUE(section("oldmega"));
  EXPECT_TRUE(section("mys3"));
  EXPECT_FALSE(section("olds3"));
  EXPECT_TRUE(section("oldbox"));
  EXPECT_TRUE(section("acct"));
}

TEST(Engine, DownloadedFilesJoinBothListingsUnlessLocked) {
  Home home;
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  Started started;
  auto& engine = *started.engine;
  const auto& account = engine.settings.accounts.at(0);
  fs::path work = wrenharbor_core::settings::Settings::bisync_dir();
  std::string session = wrenharbor_core::listings::session_name(account.local_dir, account.remote_fs());
  fs::path path1 = wrenharbor_core::listings::listing_file(work, session, "path1");
  fs::path path2 = wrenharbor_core::listings::listing_file(work, session, "path2");
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a.txt\"",
       "-        1 - - 2026-12-31T07:49:28.000000000+0000 \"a.txt\""}};

  // No online listing yet: neither listing changes.
  write_file(path1, "# one\n");
  engine.add_downloads_to_listings(account, lines);
  EXPECT_EQ(read_file(path1), "# one\n");

  write_file(path2, "# two\n");
  write_file(wrenharbor_core::listings::lock_file(work, session), "{}");
  engine.add_downloads_to_listings(account, lines);
  EXPECT_EQ(read_file(path1), "# one\n");
  EXPECT_EQ(read_file(path2), "# two\n");

  fs::remove(wrenharbor_core::listings::lock_file(work, session));
  engine.add_downloads_to_listings(account, lines);
  EXPECT_EQ(read_file(path1), "# one\n" + lines[0].first + "\n");
  EXPECT_EQ(read_file(path2), "# two\n" + lines[0].second + "\n");

  // A stat entry of rclone becomes the same line.
  auto line = engine::Engine::listing_lines({"a.txt", 1, "2026-12-31T07:49:28Z"});
  EXPECT_EQ(line, lines[0].first);
  EXPECT_EQ(engine::Engine::listing_lines({"a.txt", 1, "yesterday"}), std::nullopt);
}

TEST(Engine, WhenTheRemotesCannotBeListedNoAccountIsRemovedAndNothingSaved) {
  Home home;
  home.write_settings({{"acct", "Work"}});
  // A folder where the configuration file should be: rclone cannot load it.
  fs::create_directories(home.settings_dir() / "rclone.conf" / "x");
  std::string before = read_file(home.settings_dir() / "settings.toml");
  Started started;
  auto& engine = *started.engine;
  started.drain();
  engine.remove_accounts_without_remote();
  auto events = started.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto* error = events[0].get<Event::Error>();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->text.starts_with("config/listremotes: ")) << error->text;
  EXPECT_EQ(error->account, std::nullopt);
  EXPECT_EQ(engine.settings.accounts.size(), 1u);
  EXPECT_EQ(engine.runtimes.count("acct"), 1u);
  EXPECT_EQ(read_file(home.settings_dir() / "settings.toml"), before);

  // With the remotes listed, the settings are saved and sent also when nothing changed.
  fs::remove_all(home.settings_dir() / "rclone.conf");
  home.write_remotes({"acct"});
  engine.remove_accounts_without_remote();
  events = started.drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].get<Event::SettingsChanged>());
}

TEST(Engine, ShutdownStopsTheRunningJobBeforeTheDaemon) {
  Home home;
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  Started started;
  auto& engine = *started.engine;
  write_file(home / "big" / "file.bin", std::string(8 << 20, 'x'));
  auto& client = engine.rclone.client();
  ASSERT_TRUE(client.call("core/bwlimit", json{{"rate", "1M"}}));
  auto job = client.call("sync/copy", json{{"srcFs", (home / "big").string()},
                                           {"dstFs", "acct:" + (home / "copy").string()},
                                           {"_async", true}});
  ASSERT_TRUE(job) << job.error().render();
  engine.running = engine::RunningSync{};
  engine.running->account = "acct";
  engine.running->job_id = (*job)["jobid"].get<std::int64_t>();

  started.commands.first.send(Command{Command::Shutdown{}});
  auto began = std::chrono::steady_clock::now();
  engine.run(started.commands.second);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  // The job ends soon after it was told to stop, long before its 8 s at 1 MiB/s.
  wrenharbor_core::Result<json> status;
  for (int i = 0; i < 40; ++i) {
    status = client.call("job/status", json{{"jobid", engine.running->job_id}});
    if (!status || (*status)["finished"].get<bool>()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_TRUE((*status)["finished"].get<bool>());
  EXPECT_FALSE((*status)["success"].get<bool>());
  // Before the loop: the settings, then (remotes listed) the saved settings again.
  auto events = started.drain();
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events[0].get<Event::RcloneVersion>());
  EXPECT_TRUE(events[1].get<Event::SettingsChanged>());
  EXPECT_TRUE(events[2].get<Event::SettingsChanged>());
}

// The loop polls a running job every few tens of milliseconds at first, so a short sync
// ends soon after rclone finished it instead of at the next half-second tick; the wait
// grows with the time the job has run, up to the tick.
TEST(Engine, TheLoopSeesAShortSyncEndSoonAfterItsJob) {
  ASSERT_EQ(::chdir("/"), 0);  // the daemon resolves the remote's path from "/"
  Home home;
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  Started started;
  auto& engine = *started.engine;
  fs::create_directories(home / "cloud");
  write_file(home / "sync" / "acct" / "a.txt", "a");
  engine.settings.accounts.at(0).remote_path = (home / "cloud").string().substr(1);

  engine.running = engine::RunningSync{};
  EXPECT_EQ(engine.tick_wait(), 500ms);  // no job yet
  engine.running->job_id = 7;
  const auto now = std::chrono::steady_clock::now();
  const std::vector<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> waits = {
      {0ms, 20ms}, {160ms, 20ms}, {1600ms, 100ms}, {4000ms, 250ms}, {8000ms, 500ms}, {600s, 500ms}};
  for (const auto& [ran, wait] : waits) {
    engine.running->job_started = now - ran;
    const auto got = engine.tick_wait();
    EXPECT_GE(got, wait) << ran.count();
    EXPECT_LE(got, wait + 5ms) << ran.count();
  }
  // While the log tells the end, the job is polled at the tick's pace only, for its progress.
  engine.running->log_watched = true;
  for (const auto ran : {0ms, 40ms, 400ms, 1600ms}) {
    engine.running->job_started = now - ran;
    EXPECT_EQ(engine.tick_wait(), 500ms) << ran.count();
  }
  engine.running.reset();
  EXPECT_EQ(engine.tick_wait(), 500ms);

  std::thread loop([&] { engine.run(started.commands.second); });
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    if (run > 0) started.commands.first.send(Command{Command::SyncNow{"acct"}});
    std::optional<std::chrono::steady_clock::time_point> job_started;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      auto event = started.events.second.recv_for(1000ms);
      if (!event) continue;
      if (event->get<Event::SyncProgress>() && !job_started) job_started = std::chrono::steady_clock::now();
      if (const auto* end = event->get<Event::SyncEnded>()) {
        EXPECT_TRUE(end->success) << end->text;
        ASSERT_TRUE(job_started);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - *job_started);
        ended = true;
      }
    }
    EXPECT_TRUE(ended);
  }
  started.commands.first.send(Command{Command::Shutdown{}});
  loop.join();
  // The half-second tick alone would take 500 ms at least from the start to the first poll.
  EXPECT_LT(fastest, 450ms);
}

// While a job runs, the loop looks at the daemon's log between its polls: rclone writes a
// job's lines when it ends, so the first new byte makes the job's end due at once, and the
// job is then asked a few times at the quickest pace; a write that is not the job's end
// costs no more than those polls.
TEST(Engine, TheDaemonsLogTellsTheLoopWhenTheJobEnded) {
  Home home;
  home.write_settings({{"acct", "Work"}});
  home.write_remotes({"acct"});
  Started started;
  auto& engine = *started.engine;
  const fs::path log = wrenharbor_core::settings::Settings::log_file();
  const auto append = [&](std::string_view text) {
    std::ofstream(log, std::ios::app | std::ios::binary) << text;
  };

  engine.running = engine::RunningSync{};
  engine.running->job_id = 7;
  engine.running->job_started = std::chrono::steady_clock::now();
  engine.last_tick = std::chrono::steady_clock::now();
  const fs::path work_dir = wrenharbor_core::settings::Settings::bisync_dir();
  fs::create_directories(work_dir);
  engine.watch_job_log();
  // The loop waits for the tick, and a write to the log wakes it at once.
  ASSERT_TRUE(engine.running->log_woken);
  EXPECT_GT(engine.loop_wait(), 400ms);
  {
    std::thread writer([&] {
      std::this_thread::sleep_for(50ms);
      append("2026/12/31 09:59:59 INFO  : a.txt: Copied (new)\n");
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(started.commands.second.recv_for(10s), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    writer.join();
  }
  // In bisync's work folder its new lists wake the loop as they come and go; its other work
  // files do not.
  {
    const auto waited = [&](const std::function<void()>& change, std::chrono::milliseconds limit) {
      std::thread writer([&] {
        std::this_thread::sleep_for(50ms);
        change();
      });
      const auto began = std::chrono::steady_clock::now();
      EXPECT_EQ(started.commands.second.recv_for(limit), std::nullopt);
      const auto took = std::chrono::steady_clock::now() - began;
      writer.join();
      return took;
    };
    const std::string session = "a_b";
    for (const char* name : {".lck", ".path1.lst", ".path2.lst-old"})
      EXPECT_GE(waited([&] { write_file(work_dir / (session + name), "x\n"); }, 400ms), 400ms) << name;
    EXPECT_GE(waited([&] { fs::remove(work_dir / (session + ".lck")); }, 400ms), 400ms);
    const fs::path new_list = work_dir / (session + ".path1.lst-new");
    EXPECT_LT(waited([&] { write_file(new_list, "x\n"); }, 10s), 5s);
    EXPECT_LT(waited([&] { fs::remove(new_list); }, 10s), 5s);
  }
  // Without the watch the log is looked at far more often than polled.
  engine.running->log_woken = false;
  EXPECT_LE(engine.loop_wait(), 2ms);
  // What was there before the job is not read: nothing is due.
  engine.running->end_polls = 0;
  engine.last_tick = std::chrono::steady_clock::now();
  engine.watch_job_log();
  EXPECT_FALSE(engine.tick_due());
  // A job that fails at its start writes lines without bisync's last one: due at once, then
  // a few polls at the quickest pace, and no more.
  for (const char* lines : {"2026/12/31 10:00:00 INFO  : Lockfile info: \n{\n\t\"PID\": \"1\"\n}\n",
                            "2026/12/31 10:00:01 INFO  : Bisync succ"}) {
    engine.running->end_polls = 0;
    engine.watch_job_log();
    append(lines);
    ASSERT_TRUE(engine.tick_due()) << lines;
    EXPECT_LE(engine.loop_wait(), 2ms);
    int more = 0;
    while (engine.tick_due() && more < 100) ++more;
    EXPECT_EQ(more, 7) << lines;
    EXPECT_GT(engine.loop_wait(), 400ms);
  }

  // The log emptied in place while the job runs is read again from its start.
  engine.running->end_polls = 0;
  engine.watch_job_log();
  std::ofstream(log, std::ios::trunc | std::ios::binary) << "2026/12/31 10:00:02 INFO  : b.txt: Copied (new)\n";
  EXPECT_TRUE(engine.tick_due());

  // The log is the file rclone writes to: its name taken away meanwhile changes nothing,
  // and a new file under its name is not read.
  engine.running->end_polls = 0;
  engine.watch_job_log();
  const std::filesystem::path moved = log.string() + ".moved";
  std::filesystem::rename(log, moved);
  append("2026/12/31 10:00:03 INFO  : Bisync successful\n");
  EXPECT_FALSE(engine.tick_due());
  std::ofstream(moved, std::ios::app | std::ios::binary) << "2026/12/31 10:00:03 INFO  : Bisync successful\n";
  EXPECT_TRUE(engine.tick_due());

  // Without a job there is nothing to look for: the loop waits for the tick.
  engine.running.reset();
  engine.last_tick = std::chrono::steady_clock::now();
  append("2026/12/31 10:00:03 INFO  : Bisync successful\n");
  EXPECT_FALSE(engine.tick_due());
  EXPECT_GT(engine.loop_wait(), 400ms);
}

}  // namespace
