#pragma once
// An engine without accounts over a real rclone daemon, driven on the test's thread: the
// test hands it commands as the engine loop does, and `pump` also hands it the commands
// that its worker threads post (the login flow's). Extra daemon environment points rclone's
// backends at stand-ins on loopback.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../commands/commands_fixture.hpp"
#include "../engine/engine_fixture.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace forms_tests {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
namespace settings = wrenharbor_core::settings;
namespace signin = wrenharbor_core::signin;
using engine::Command;
using engine::Event;
using nlohmann::json;
using namespace std::chrono_literals;

class Forms {
 public:
  explicit Forms(const wrenharbor_core::rclone::EnvPairs& extra_env = {}) {
    if (::chdir("/") != 0) throw std::runtime_error("chdir /");
    home_.write_settings({});
    home_.write_remotes({});
    auto env = engine_test::loopback();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto started = engine::Engine::start(engine::Emitter(events_.first, {}), commands_.first,
                                         wrenharbor_testing::rclone_program(), env);
    if (!started) throw std::runtime_error(started.error().render());
    engine_.emplace(std::move(*started));
    drain();
  }

  engine::Engine& engine() { return *engine_; }
  engine_test::Home& home() { return home_; }
  fs::path settings_dir() const { return home_.settings_dir(); }

  template <class Payload>
  std::vector<Event> handle(Payload payload) {
    engine_->handle(Command{std::move(payload)});
    return drain();
  }

  std::vector<Event> drain() {
    std::vector<Event> seen;
    while (auto event = events_.second.try_recv()) {
      seen_all_.push_back(*event);
      seen.push_back(std::move(*event));
    }
    return seen;
  }

  // Hands the posted commands to the engine until `done` holds for the events seen so far;
  // throws after `limit`.
  std::vector<Event> pump(const std::function<bool(const std::vector<Event>&)>& done,
                          std::chrono::milliseconds limit = 30s) {
    std::vector<Event> seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto command = commands_.second.try_recv()) engine_->handle(*command);
      for (auto& event : drain()) seen.push_back(std::move(event));
      if (done(seen)) return seen;
      std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("the engine did not get there in time");
  }

  // Ticks until a sync ends; the events seen.
  std::vector<Event> until_sync_ends(std::chrono::milliseconds limit = 60s) {
    return engine_test::tick_until_sync_ends(*engine_, [this] { return drain(); }, limit);
  }

  // rclone's options of a remote as it holds them now.
  json remote(const std::string& name) {
    auto got = engine_->rclone.client().call("config/get", json{{"name", name}});
    if (!got) throw std::runtime_error(got.error().render());
    return *got;
  }

  // Every event since the start, for checks that no text shows a secret.
  const std::vector<Event>& all_events() const { return seen_all_; }

 private:
  engine_test::Home home_;
  std::pair<engine::Sender<Event>, engine::Receiver<Event>> events_ = engine::channel<Event>();
  std::pair<engine::Sender<Command>, engine::Receiver<Command>> commands_ = engine::channel<Command>();
  std::optional<engine::Engine> engine_;
  std::vector<Event> seen_all_;
};

using commands_tests::reports;

inline bool has_error(const std::vector<Event>& events) {
  for (const auto& event : events)
    if (event.get<Event::Error>()) return true;
  return false;
}

// The sign-in steps of the events, in order.
inline std::vector<signin::SignInStep> steps(const std::vector<Event>& events) {
  std::vector<signin::SignInStep> out;
  for (const auto& event : events)
    if (const auto* step = event.get<Event::SignIn>()) out.push_back(step->step);
  return out;
}

// Whether any text the engine sent (messages and steps) holds `secret`.
inline bool shows(const std::vector<Event>& events, const std::string& secret) {
  for (const auto& event : events) {
    if (const auto* info = event.get<Event::Info>(); info && info->text.find(secret) != std::string::npos) return true;
    if (const auto* error = event.get<Event::Error>(); error && error->text.find(secret) != std::string::npos)
      return true;
    if (const auto* step = event.get<Event::SignIn>()) {
      if (const auto* browser = step->step.get<signin::SignInStep::InBrowser>();
          browser && browser->url && browser->url->find(secret) != std::string::npos)
        return true;
    }
  }
  return false;
}

}  // namespace forms_tests
