// The welcome and fatal pages in headless frames: chosen in place of the main layout, their
// centred column settling in the second frame, and what each says.

#include <gtest/gtest.h>

#include "pages_fixture.hpp"
#include "ui/layout.hpp"

namespace {

using namespace pages_test;
using shell_test::account;
using shell_test::settings_event;
using shell_test::Wired;
namespace engine = wrenharbor_core::engine;

TEST(WelcomePage, ShowsWhileTheSettingsHoldNoAccountAndCentresItsColumnFromTheSecondFrame) {
  HeadlessFrame headless(ImVec2(980, 660));
  Wired wired;
  App& app = *wired.app;
  wired.feed(settings_event({}));
  wrenharbor::ui::take_repaint_request();
  headless.run(app);
  // The first frame places the column for 400 points and asks for the next one.
  const Drawn first = find("text", "Welcome to Wrenharbor");
  EXPECT_TRUE(wrenharbor::ui::take_repaint_request());
  EXPECT_FALSE(drawn("button", "Add account"));  // no side panel
  EXPECT_FALSE(drawn("text", "Uses rclone v1.75.0"));
  headless.run(app);
  const Drawn second = find("text", "Welcome to Wrenharbor");
  EXPECT_NE(first.min.y, second.min.y);
  headless.run(app);
  EXPECT_FALSE(wrenharbor::ui::take_repaint_request());
  EXPECT_EQ(find("text", "Welcome to Wrenharbor").min.y, second.min.y);
  // The column's 480 points sit in the middle of the window.
  const Drawn icon = find("image", "Wrenharbor");
  EXPECT_FLOAT_EQ((icon.min.x + icon.max.x) / 2, 490);
  EXPECT_FLOAT_EQ((second.min.x + second.max.x) / 2, 490);

  wired.feed(engine::Event{engine::Event::RcloneVersion{"v1.75.0", "/usr/bin/rclone"}});
  headless.run(app);
  EXPECT_TRUE(drawn("text", "Uses rclone v1.75.0"));
  wired.feed(settings_event({account("a")}));
  headless.run(app);
  EXPECT_FALSE(drawn("text", "Welcome to Wrenharbor"));
  EXPECT_TRUE(drawn("button", "Add account"));
}

TEST(WelcomePage, AWindowShorterThanTheContentStartsTheColumn24PointsBelowTheTop) {
  HeadlessFrame headless(ImVec2(780, 200));
  Wired wired;
  wired.feed(settings_event({}));
  for (int i = 0; i < 3; ++i) headless.run(*wired.app);
  EXPECT_FLOAT_EQ(find("image", "Wrenharbor").min.y, 24);
}

TEST(FatalPage, SaysWhyTheProgramCannotStartAndHasNoControls) {
  HeadlessFrame headless;
  Wired wired;
  wired.feed(settings_event({account("a")}));
  wired.feed(engine::Event{engine::Event::Fatal{"rclone is missing"}});
  headless.run(*wired.app);
  headless.run(*wired.app);
  EXPECT_TRUE(drawn("text", "Wrenharbor cannot start"));
  EXPECT_TRUE(drawn("text", "rclone is missing"));
  EXPECT_TRUE(drawn("text", "The installation is not complete. Install Wrenharbor again."));
  for (const auto& d : wrenharbor::ui::recorded()) EXPECT_NE(d.role, "button") << d.label;
}

}  // namespace
