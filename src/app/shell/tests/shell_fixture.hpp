#pragma once
// What the shell's tests share: an `App` whose engine end is a pair of channels the test
// holds (events fed in, commands read back), a home folder of its own, a stand-in for the
// desktop's opener that records what it was asked to open, and a menu-bar icon that
// records its states.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace shell_test {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using namespace std::chrono_literals;
using wrenharbor::App;

// An App and the far ends of its engine channels.
struct Wired {
  engine::Sender<engine::Event> events;
  engine::Receiver<engine::Command> commands;
  std::unique_ptr<App> app;

  Wired() {
    auto [command_sender, command_receiver] = engine::channel<engine::Command>();
    auto [event_sender, event_receiver] = engine::channel<engine::Event>();
    events = std::move(event_sender);
    commands = std::move(command_receiver);
    app = std::make_unique<App>(engine::EngineHandle(std::move(command_sender), std::move(event_receiver), std::thread()),
                                std::make_shared<wrenharbor::wake::Wake>());
    app->shown = true;
  }
  void feed(engine::Event event) { events.send(std::move(event)); }
  // Runs one frame of the controller; its viewport comes back.
  wrenharbor::Viewport frame(wrenharbor::Viewport viewport = {}) {
    app->logic(viewport);
    return viewport;
  }
  std::vector<engine::Command> sent() {
    std::vector<engine::Command> all;
    while (auto command = commands.try_recv()) all.push_back(std::move(*command));
    return all;
  }
};

// Sets environment variables for the test's life and puts back what was there.
class Env {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    const char* value = std::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// HOME and the XDG folders in a temporary folder; the settings folder is <home>/config/wrenharbor.
class Home {
 public:
  Home() {
    env.set("HOME", dir.path().string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_CACHE_HOME", (dir / "cache").string());
    env.set("XDG_STATE_HOME", (dir / "state").string());
  }
  fs::path settings_dir() const { return dir / "config" / "wrenharbor"; }

  wrenharbor_testing::TempDir dir{"wrenharbor-shell"};
  Env env;
};

// An "xdg-open" first on PATH that appends its arguments, one line per call, to a file.
class StandInOpener {
 public:
  StandInOpener() {
    fs::create_directories(bin_);
    const fs::path script = bin_ / "xdg-open";
    // One write per call, so calls that run at the same time never mix their lines.
    wrenharbor_testing::write_file(script, "#!/bin/sh\nline=''\nfor a in \"$@\"; do line=\"$line$a|\"; done\n"
                                           "printf '%s\\n' \"$line\" >> '" + log_.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // The calls so far, each as its arguments joined by "|" with a trailing "|"; calls that
  // ran at the same time may come in either order.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    if (!fs::exists(log_)) return lines;
    std::string text = wrenharbor_testing::read_file(log_);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
  // Waits up to `limit` for at least `count` calls.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 5s) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (calls().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return calls();
  }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-opener"};
  fs::path bin_ = dir_ / "bin";
  fs::path log_ = dir_ / "calls.txt";
  Env env_;
};

// A menu-bar icon that keeps every state it was given.
struct RecordingTray : wrenharbor::tray::Tray {
  std::shared_ptr<std::vector<std::pair<wrenharbor::tray::TrayState, std::string>>> states =
      std::make_shared<std::vector<std::pair<wrenharbor::tray::TrayState, std::string>>>();
  void set_state(wrenharbor::tray::TrayState state, std::string_view text) override {
    states->emplace_back(state, std::string(text));
  }
};

inline wrenharbor_core::settings::Account account(std::string id, std::string name = "") {
  wrenharbor_core::settings::Account made;
  made.id = std::move(id);
  made.name = name.empty() ? made.id : std::move(name);
  return made;
}

inline engine::Event settings_event(std::vector<wrenharbor_core::settings::Account> accounts) {
  wrenharbor_core::settings::Settings settings;
  settings.accounts = std::move(accounts);
  return engine::Event{engine::Event::SettingsChanged{std::move(settings)}};
}

}  // namespace shell_test
