#pragma once
// An App over a real engine thread and a real rclone daemon, in a home folder of its own, with
// the engine's web services pointed at stand-ins on loopback before its loop starts (what cannot
// run here: a provider's sign-in pages and APIs on the internet).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "../../shell/tests/shell_fixture.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"

namespace pages_test {

namespace engine = wrenharbor_core::engine;

class RealEngine {
 public:
  using Adjust = std::function<void(engine::Engine&)>;

  // `settings` is the settings file the engine starts from, `remotes` its rclone file; "{home}"
  // in the settings stands for the home folder.
  explicit RealEngine(Adjust adjust = {}, std::string settings = "check_updates = false\n",
                      const std::string& remotes = "") {
    for (std::size_t at; (at = settings.find("{home}")) != std::string::npos;)
      settings.replace(at, 6, home.dir.path().string());
    wrenharbor_testing::write_file(home.settings_dir() / "settings.toml", settings);
    if (!remotes.empty()) wrenharbor_testing::write_file(home.settings_dir() / "rclone.conf", remotes);
    auto [command_sender, command_receiver] = engine::channel<engine::Command>();
    auto [event_sender, event_receiver] = engine::channel<engine::Event>();
    engine::Sender<engine::Command> own = command_sender;
    std::thread thread([commands = std::move(command_receiver), events = std::move(event_sender),
                        own = std::move(own), adjust = std::move(adjust)]() mutable {
      engine::Emitter emitter(std::move(events), {});
      auto started = engine::Engine::start(emitter, std::move(own), wrenharbor_testing::rclone_program(),
                                           wrenharbor_testing::loopback_env());
      if (!started) {
        emitter.send(engine::Event{engine::Event::Fatal{started.error().render()}});
        return;
      }
      if (adjust) adjust(*started);
      started->run(commands);
    });
    app = std::make_unique<wrenharbor::App>(
        engine::EngineHandle(std::move(command_sender), std::move(event_receiver), std::move(thread)),
        std::make_shared<wrenharbor::wake::Wake>());
    app->shown = true;
  }
  ~RealEngine() { app->engine.shutdown(); }
  RealEngine(const RealEngine&) = delete;
  RealEngine& operator=(const RealEngine&) = delete;

  shell_test::Home home;
  std::unique_ptr<wrenharbor::App> app;
};

}  // namespace pages_test
