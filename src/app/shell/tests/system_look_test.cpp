// The appearance "system" follows the desktop's look: the settings portal's answer at the
// start and its later changes, on a session bus of the test's own with a stand-in portal.

#include <gtest/gtest.h>

#include <functional>

#include "desktop_bus.hpp"
#include "shell/system_look.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using desktop_bus::SessionBus;
using desktop_bus::StandInPortal;
using wrenharbor::SystemLook;

// Serves the main context until `done` holds, at most `limit`.
bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 2s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

TEST(SystemLook, TheAppearanceChoiceAndTheDesktopsPreferenceGiveTheLook) {
  const std::optional<bool> none;
  EXPECT_FALSE(wrenharbor::dark_look(0, none));
  EXPECT_FALSE(wrenharbor::dark_look(0, false));
  EXPECT_TRUE(wrenharbor::dark_look(0, true));
  EXPECT_FALSE(wrenharbor::dark_look(1, true));
  EXPECT_TRUE(wrenharbor::dark_look(2, false));
  EXPECT_TRUE(wrenharbor::dark_look(2, none));
  EXPECT_EQ(SystemLook::from_scheme(0), none);
  EXPECT_EQ(SystemLook::from_scheme(1), true);
  EXPECT_EQ(SystemLook::from_scheme(2), false);
  EXPECT_EQ(SystemLook::from_scheme(7), none);
}

TEST(SystemLook, WithoutASessionBusTheDesktopStatesNoPreferenceAtOnce) {
  Env env;
  env.unset("DBUS_SESSION_BUS_ADDRESS");
  env.set("XDG_RUNTIME_DIR", "/nonexistent");
  SystemLook look;
  const auto began = std::chrono::steady_clock::now();
  look.wait_for_answer(2s);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms);
  EXPECT_EQ(look.prefers_dark(), std::nullopt);
}

TEST(SystemLook, ReadsTheDesktopsLookAtTheStartAndFollowsItsChanges) {
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  Env env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  {
    // A bus without a portal: an answer of no preference, without waiting out the limit.
    SystemLook look;
    const auto began = std::chrono::steady_clock::now();
    look.wait_for_answer(3s);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
    EXPECT_EQ(look.prefers_dark(), std::nullopt);
  }
  StandInPortal portal(bus.address(), 1);
  ASSERT_TRUE(portal.ready());
  SystemLook look;
  look.wait_for_answer(2s);
  EXPECT_EQ(portal.reads, 1);
  EXPECT_EQ(look.prefers_dark(), true);

  portal.change("org.freedesktop.appearance", "color-scheme", 2);
  EXPECT_TRUE(serve_until([&] { return look.prefers_dark() == false; }));
  // Other settings change nothing.
  portal.change("org.freedesktop.appearance", "accent-color", 1);
  portal.change("org.gnome.desktop.interface", "color-scheme", 1);
  EXPECT_FALSE(serve_until([&] { return look.prefers_dark() != false; }, 300ms));
  portal.change("org.freedesktop.appearance", "color-scheme", 0);
  EXPECT_TRUE(serve_until([&] { return look.prefers_dark() == std::nullopt; }));
  EXPECT_EQ(portal.reads, 1);
}

}  // namespace
