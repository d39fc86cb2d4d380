// Scenes of the main layout's own pages: the populated overview, the welcome and fatal pages.

#include "../populated.hpp"
#include "scenes.hpp"

namespace {

using pages_screens::Stage;
namespace engine = wrenharbor_core::engine;

const bool overview = pages_screens::add_scene("overview", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  stage.app.page = wrenharbor::Page{wrenharbor::Page::Overview};
});

const bool overview_lower = pages_screens::add_scene("overview-lower", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  stage.wheel = 5;
});

const bool overview_bottom = pages_screens::add_scene("overview-bottom", [](Stage& stage) {
  pages_test::populate(stage.wired, stage.home);
  stage.wheel = 12;
});

const bool welcome = pages_screens::add_scene("welcome", [](Stage& stage) {
  stage.wired.feed(shell_test::settings_event({}));
  stage.wired.feed(engine::Event{engine::Event::RcloneVersion{"v1.75.0", "/usr/bin/rclone"}});
  stage.wired.frame();
});

const bool fatal = pages_screens::add_scene("fatal", [](Stage& stage) {
  stage.wired.feed(engine::Event{engine::Event::Fatal{"rclone is missing: /usr/lib/wrenharbor/rclone does not exist."}});
  stage.wired.frame();
});

}  // namespace

namespace {

// The status card when an account needs the user: a refused server key, a failed sync.
const bool overview_sign_in = pages_screens::add_scene("overview-sign-in", [](Stage& stage) {
  auto accounts = pages_test::three_accounts(stage.home);
  accounts[2].needs_sign_in = true;
  for (auto& account : accounts) {
    account.pending_deletes.clear();
    account.conflicts.clear();
  }
  stage.wired.feed(shell_test::settings_event(accounts));
  stage.wired.feed(engine::Event{engine::Event::SyncEnded{"photos", "rclone: the disk is full", false}});
  stage.wired.frame();
});

}  // namespace
