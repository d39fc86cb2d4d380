#pragma once
// An engine on the test's own thread over a real rclone daemon, with accounts whose online
// side is a folder reached through a `type = local` remote. The test drives the engine by
// calling its tick, as the engine loop does.
//
// An account's remote path is its cloud folder's absolute path without the leading "/";
// the test process works in "/", so the daemon resolves "id:<path>/" to that folder.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../engine/engine_fixture.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace bisync_tests {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
namespace settings = wrenharbor_core::settings;
namespace listings = wrenharbor_core::listings;
using engine::Event;
using wrenharbor_testing::read_file;
using wrenharbor_testing::write_file;
using namespace std::chrono_literals;

inline void set_mtime(const fs::path& file, std::int64_t sec) {
  timespec times[2] = {{sec, 0}, {sec, 0}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat");
}

// The pid of a process that has ended and was reaped.
inline pid_t dead_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

class Bisync {
 public:
  // Accounts "a1", "a2", ... (`count` of them), each with its own local and cloud folder.
  explicit Bisync(std::size_t count = 1, const std::string& provider = "onedrive",
                  const std::string& settings_extra = "") {
    if (::chdir("/") != 0) throw std::runtime_error("chdir /");
    std::vector<std::pair<std::string, std::string>> accounts;
    std::vector<std::string> ids;
    for (std::size_t i = 1; i <= count; ++i) {
      ids.push_back("a" + std::to_string(i));
      accounts.emplace_back(ids.back(), "Account " + std::to_string(i));
    }
    home_.write_settings(accounts, settings_extra);
    home_.write_remotes(ids);
    auto started = engine::Engine::start(engine::Emitter(events_.first, {}), commands_.first,
                                         wrenharbor_testing::rclone_program(), engine_test::loopback());
    if (!started) throw std::runtime_error(started.error().render());
    engine_.emplace(std::move(*started));
    for (auto& account : engine_->settings.accounts) {
      account.provider = provider;
      const fs::path cloud = cloud_dir_.path() / account.id;
      fs::create_directories(cloud);
      fs::create_directories(account.local_dir);
      account.remote_path = cloud.string().substr(1);
    }
    drain();
  }

  engine::Engine& engine() { return *engine_; }
  settings::Account& account(std::size_t i = 0) { return engine_->settings.accounts.at(i); }
  engine::Runtime& runtime(std::size_t i = 0) { return engine_->runtimes.at(account(i).id); }
  fs::path local(std::size_t i = 0) { return account(i).local_dir; }
  fs::path cloud(std::size_t i = 0) { return cloud_dir_.path() / account(i).id; }
  fs::path settings_dir() const { return home_.settings_dir(); }
  fs::path work_dir() const { return settings::Settings::bisync_dir(); }
  std::string session(std::size_t i = 0) {
    return listings::session_name(account(i).local_dir, account(i).remote_fs());
  }

  std::vector<Event> drain() {
    std::vector<Event> seen;
    while (auto event = events_.second.try_recv()) seen.push_back(std::move(*event));
    return seen;
  }

  // Ticks (every 50 ms) until a sync ends; all events seen until then. Throws after `limit`.
  std::vector<Event> until_sync_ends(std::chrono::milliseconds limit = 90s) {
    return engine_test::tick_until_sync_ends(*engine_, [this] { return drain(); }, limit);
  }

  // Asks for a sync of the account and runs it to its end.
  std::vector<Event> sync(std::size_t i = 0) {
    runtime(i).requested = true;
    return until_sync_ends();
  }

  // Ticks until the running sync's job exists and rclone reports transfers.
  void until_transferring(std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      engine_->tick();
      for (auto& event : drain())
        if (const auto* progress = event.get<Event::SyncProgress>(); progress && !progress->transfers.empty()) return;
      std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("no transfer was seen");
  }

  // A second engine over the same settings folder, as after a restart of the application.
  void restart_engine() {
    stop_engine();
    start_engine();
  }
  // The engine goes, and its daemon with it.
  void stop_engine() {
    engine_.reset();
    drain();
  }
  // A new engine over the settings folder (after `stop_engine`).
  void start_engine() {
    auto started = engine::Engine::start(engine::Emitter(events_.first, {}), commands_.first,
                                         wrenharbor_testing::rclone_program(), engine_test::loopback());
    if (!started) throw std::runtime_error(started.error().render());
    engine_.emplace(std::move(*started));
    drain();
  }

  // Waits as the engine's loop does between its ticks: until `limit`, or until something
  // wakes the loop (a write to the daemon's log while a job runs).
  void wait_as_the_loop(std::chrono::milliseconds limit) { (void)commands_.second.recv_for(limit); }

  engine_test::Home& home() { return home_; }

 private:
  engine_test::Home home_;
  wrenharbor_testing::TempDir cloud_dir_{"wrenharbor-cloud"};
  std::pair<engine::Sender<Event>, engine::Receiver<Event>> events_ = engine::channel<Event>();
  std::pair<engine::Sender<engine::Command>, engine::Receiver<engine::Command>> commands_ =
      engine::channel<engine::Command>();
  std::optional<engine::Engine> engine_;
};

// The texts of the Info and Error events, each marked "info: " or "error: ".
inline std::vector<std::string> messages(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* info = event.get<Event::Info>()) out.push_back("info: " + info->text);
    if (const auto* error = event.get<Event::Error>()) out.push_back("error: " + error->text);
  }
  return out;
}

inline const Event::SyncEnded* ended(const std::vector<Event>& events) {
  const Event::SyncEnded* last = nullptr;
  for (const auto& event : events)
    if (const auto* end = event.get<Event::SyncEnded>()) last = end;
  return last;
}

template <class Kind>
std::vector<const Kind*> all(const std::vector<Event>& events) {
  std::vector<const Kind*> out;
  for (const auto& event : events)
    if (const auto* kind = event.get<Kind>()) out.push_back(kind);
  return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace bisync_tests
