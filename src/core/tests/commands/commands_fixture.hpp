#pragma once
// Helpers for driving the engine's command handler: an engine over a real rclone daemon
// (the bisync fixture's accounts "a1", "a2", ... with `type = local` remotes), commands
// handed to `Engine::handle` as the engine loop does, and the events they send.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../bisync/bisync_fixture.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace commands_tests {

using namespace bisync_tests;
namespace ondemand = wrenharbor_core::ondemand;
using engine::Command;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

template <class Payload>
void handle(Bisync& fx, Payload payload) {
  fx.engine().handle(Command{std::move(payload)});
}

// The Info and Error events with their account: "info a1: text", "error -: text".
inline std::vector<std::string> reports(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* info = event.get<Event::Info>()) out.push_back("info " + info->account.value_or("-") + ": " + info->text);
    if (const auto* error = event.get<Event::Error>())
      out.push_back("error " + error->account.value_or("-") + ": " + error->text);
  }
  return out;
}

inline std::size_t settings_events(const std::vector<Event>& events) { return all<Event::SettingsChanged>(events).size(); }

// The settings as saved on disk.
inline settings::Settings saved_settings() {
  auto loaded = settings::Settings::load();
  if (!loaded) throw std::runtime_error(loaded.error().render());
  return *loaded;
}

inline settings::Account saved_account(const settings::Settings& saved, const std::string& id) {
  const auto* account = saved.account(id);
  if (!account) throw std::runtime_error("no saved account " + id);
  return *account;
}

inline ondemand::OnDemand load_record(const std::string& id) {
  auto loaded = ondemand::OnDemand::load(ondemand::OnDemand::file(id));
  if (!loaded) throw std::runtime_error(loaded.error().render());
  return *loaded;
}

inline void save_record(const std::string& id, const ondemand::OnDemand& record) {
  if (!record.save(ondemand::OnDemand::file(id))) throw std::runtime_error("cannot save the record");
}

// Marks every runtime as synced a moment ago, so that a cleared time shows.
inline void mark_synced(Bisync& fx) {
  for (auto& [id, runtime] : fx.engine().runtimes) runtime.last_sync = std::chrono::steady_clock::now();
}

inline bool cleared(Bisync& fx, const std::string& id) { return !fx.engine().runtimes.at(id).last_sync.has_value(); }

// Polls the downloads as the tick does until none runs; the events seen.
inline std::vector<Event> finish_downloads(Bisync& fx) {
  std::vector<Event> seen;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fx.engine().downloads.empty() && std::chrono::steady_clock::now() < deadline) {
    fx.engine().poll_downloads();
    for (auto& event : fx.drain()) seen.push_back(std::move(event));
    if (!fx.engine().downloads.empty()) std::this_thread::sleep_for(50ms);
  }
  if (!fx.engine().downloads.empty()) throw std::runtime_error("a download did not end");
  return seen;
}

}  // namespace commands_tests
