// The controller with a real engine and a real rclone daemon: no accounts, a free-up
// request for a file that belongs to no account, and the shut-down.

#include <gtest/gtest.h>

#include "shell/frame.hpp"
#include "shell/instance.hpp"
#include "shell_fixture.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"

namespace {

using namespace shell_test;

TEST(LogicWithEngine, FoldsTheStartOfARealEngineAndItsAnswerToAHandedOverFile) {
  Home home;
  // Written before the engine is spawned, so that it finds the update check already turned off
  // when it starts.
  wrenharbor_testing::write_file(home.settings_dir() / "settings.toml", "check_updates = false\n");
  auto wake = std::make_shared<wrenharbor::wake::Wake>();
  // The callback holds a share of the counter, and the counter is atomic, so wakes from another
  // thread are counted correctly.
  auto wakes = std::make_shared<std::atomic<int>>(0);
  wake->set_window(wrenharbor::wake::Repaint([wakes] { ++*wakes; }));
  App app(engine::spawn(wrenharbor::wake::Wake::callback(wake), wrenharbor_testing::rclone_program(),
                        wrenharbor_testing::loopback_env()),
          wake);
  // Until the first settings arrive the main page is shown; an empty account list then leads to
  // the welcome page.
  EXPECT_EQ(wrenharbor::route(app), wrenharbor::Route::Main);

  // Stands in for the window loop: it runs the controller every 20 ms until the condition holds or
  // 30 seconds pass. The condition is asked once more at the end, so a success in the last round
  // still counts.
  auto run_until = [&](auto done) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      wrenharbor::Viewport viewport;
      app.logic(viewport);
      std::this_thread::sleep_for(20ms);
    }
    return done();
  };
  ASSERT_TRUE(run_until([&] { return app.settings.has_value() && app.rclone.has_value(); }));
  // The streamed message is evaluated only when the check fails, so the empty optional is not
  // dereferenced.
  EXPECT_FALSE(app.fatal) << *app.fatal;
  EXPECT_TRUE(app.rclone->first.starts_with("v1.")) << app.rclone->first;
  EXPECT_TRUE(app.settings->accounts.empty());
  EXPECT_EQ(wrenharbor::route(app), wrenharbor::Route::Welcome);
  EXPECT_EQ(app.status().kind, wrenharbor::Status::UpToDate);
  EXPECT_GT(wakes->load(), 0);

  // A file outside every account cannot be freed up; the engine says why.
  wrenharbor::send_files(app.engine, {{wrenharbor::instance::FileAction::FreeUp, home.dir / "note.txt"}});
  ASSERT_TRUE(run_until([&] { return !app.activity.empty(); }));
  EXPECT_EQ(app.activity.front().kind, wrenharbor::EntryKind::Error);
  EXPECT_FALSE(app.activity.front().account);
  EXPECT_NE(app.activity.front().text.find("note.txt"), std::string::npos) << app.activity.front().text;

  // The session file lives as long as the daemon's session: present while the engine runs, gone
  // once shutdown has returned.
  const auto session = home.settings_dir() / "rclone-session.json";
  EXPECT_TRUE(fs::exists(session));
  wake->set_window(std::nullopt);
  app.engine.shutdown();
  EXPECT_FALSE(fs::exists(session));
}

}  // namespace
