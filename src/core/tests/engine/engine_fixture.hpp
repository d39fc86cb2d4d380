#pragma once
// A home folder of its own for one engine test: HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME
// point into a temporary folder, so the settings folder is <home>/config/wrenharbor.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace engine_test {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using namespace std::chrono_literals;

class Home {
 public:
  Home() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  ~Home() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  const fs::path& path() const { return dir_.path(); }
  fs::path settings_dir() const { return dir_ / "config" / "wrenharbor"; }
  fs::path operator/(const fs::path& rel) const { return dir_ / rel; }

  // settings.toml with the given accounts (id, name) syncing folders below the home.
  void write_settings(const std::vector<std::pair<std::string, std::string>>& accounts,
                      const std::string& extra = "") const {
    std::string text = "sync_interval_minutes = 10\ncheck_updates = false\n" + extra;
    for (const auto& [id, name] : accounts) {
      text += "\n[[accounts]]\nid = \"" + id + "\"\nname = \"" + name + "\"\nprovider = \"onedrive\"\nlocal_dir = \"" +
              (dir_ / "sync" / id).string() + "\"\n";
    }
    wrenharbor_testing::write_file(settings_dir() / "settings.toml", text);
  }
  // rclone.conf with `type = local` remotes.
  void write_remotes(const std::vector<std::string>& names) const {
    wrenharbor_testing::write_file(settings_dir() / "rclone.conf", wrenharbor_testing::local_remotes_config(names));
  }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-engine"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline wrenharbor_core::rclone::EnvPairs loopback() { return wrenharbor_testing::loopback_env(); }

// Collects the events of a running engine.
struct Events {
  std::vector<engine::Event> seen;

  // Waits for the next event; none after `limit`.
  const engine::Event* next(engine::EngineHandle& handle, std::chrono::milliseconds limit = 30s) {
    auto event = handle.next_event(limit);
    if (!event) return nullptr;
    seen.push_back(std::move(*event));
    return &seen.back();
  }
  // Waits for an event of the kind; skips others (kept in `seen`).
  template <class Kind>
  const Kind* until(engine::EngineHandle& handle, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const engine::Event* event = next(handle, left);
      if (!event) return nullptr;
      if (const Kind* found = event->get<Kind>()) return found;
    }
    return nullptr;
  }
  // Drains what arrives within `quiet`.
  void drain(engine::EngineHandle& handle, std::chrono::milliseconds quiet = 300ms) {
    while (next(handle, quiet)) {
    }
  }
  template <class Kind>
  std::vector<const Kind*> all() const {
    std::vector<const Kind*> found;
    for (const auto& event : seen)
      if (const Kind* kind = event.get<Kind>()) found.push_back(kind);
    return found;
  }
};

inline unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 07777;
  return status.st_mode & 0777;
}

// Ticks an engine driven on the test's thread (every 50 ms, as its loop does) until a sync
// has ended and none runs; all events `drain` handed over until then. Throws after `limit`.
template <class Drain>
std::vector<engine::Event> tick_until_sync_ends(engine::Engine& engine, Drain&& drain,
                                                std::chrono::milliseconds limit) {
  std::vector<engine::Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    engine.tick();
    bool ended = false;
    for (auto& event : drain()) {
      ended = ended || event.template get<engine::Event::SyncEnded>() != nullptr;
      seen.push_back(std::move(event));
    }
    if (ended && !engine.running) return seen;
    std::this_thread::sleep_for(50ms);
  }
  throw std::runtime_error("no sync ended in time");
}

}  // namespace engine_test
