// The real program under a virtual X server: it starts and shows its window, a second
// start shows it or hands files over and ends, and closing it without a menu-bar icon quits
// and stops the engine's rclone daemon.

#include <gtest/gtest.h>

#include "../desktop_bus.hpp"
#include "program_fixture.hpp"

namespace {

using namespace program_test;

TEST(Program, StartsShowsItsWindowAndASecondStartShowsItAgainAndEnds) {
  Program program;
  const pid_t pid = program.start();
  auto window = program.visible_window();
  ASSERT_TRUE(window) << program.log();
  EXPECT_EQ(program.geometry(*window), "980x660");
  EXPECT_EQ(window_min_size(program.display(), *window), (std::pair<int, int>{780, 540}));
  ASSERT_FALSE(program.wait_for_rclone(pid).empty()) << program.log();
  // The window draws: its middle shows the page background, not the screen's black.
  const std::string drawn = program.drawn_pixel("wrenharbor-started.png", 490, 330);
  EXPECT_NE(drawn, "srgb(0,0,0)");
  EXPECT_TRUE(drawn.starts_with("srgb(")) << drawn;

  // Hidden from outside; a second start without files brings it back and ends at once.
  ASSERT_EQ(program.run({"xdotool", "windowunmap", std::to_string(*window)}), 0);
  ASSERT_FALSE(program.is_visible(*window));
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(program.second_start(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_EQ(program.visible_window(5s), window);
  EXPECT_FALSE(fs::exists(program.settings_dir() / "show-window"));
  EXPECT_TRUE(running(pid));
  EXPECT_EQ(program.drawn_pixel("wrenharbor-shown-again.png", 490, 330), drawn);
}

TEST(Program, ASecondStartWithTwoPathsHandsThemOverAndEnds) {
  Program program;
  // Without a menu-bar icon even a start at login shows the window (closing it quits).
  const pid_t pid = program.start({"--autostart"});
  ASSERT_TRUE(program.visible_window()) << program.log();
  EXPECT_EQ(program.second_start({"--free-up", "/nowhere/a.txt", "/nowhere/b.txt"}), 0);
  // The running instance takes both request files within about a frame.
  const fs::path requests = program.settings_dir() / "open-requests";
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fs::exists(requests) && !fs::is_empty(requests) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(requests));
  EXPECT_TRUE(fs::is_empty(requests));
  EXPECT_FALSE(fs::exists(program.settings_dir() / "show-window"));
  EXPECT_TRUE(running(pid));
}

TEST(Program, WhenTheGuardCannotRunItSaysSoAndRunsAlone) {
  Program program;
  fs::create_directories(program.settings_dir() / "instance.lock");  // a folder cannot be locked
  const pid_t pid = program.start();
  ASSERT_TRUE(program.visible_window()) << program.log();
  ASSERT_FALSE(program.wait_for_rclone(pid).empty()) << program.log();
  EXPECT_NE(program.log().find("Cannot check for a running Wrenharbor: "), std::string::npos) << program.log();
}

TEST(Program, WithoutADisplayItSaysWhyEndsFailingAndStopsTheEngine) {
  Program program;
  Env env;
  for (const auto& pair : program.env())
    if (!pair.starts_with("DISPLAY=")) env.push_back(pair);
  const fs::path log = program.settings_dir() / ".." / "no-display.log";
  const pid_t pid = spawn({WRENHARBOR_PROGRAM}, env, log);
  EXPECT_EQ(wait_exit(pid, 30s), 1);
  const std::string said = wrenharbor_testing::read_file(log);
  EXPECT_NE(said.find("cannot start the window system"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(program.settings_dir() / "rclone-session.json"));
}

TEST(Program, TheWindowFollowsTheScreensDensity) {
  Program program("2560x1600");
  ASSERT_TRUE(set_screen_resources(program.display(), "Xft.dpi:\t192\n"));
  program.start();
  auto window = program.visible_window();
  ASSERT_TRUE(window) << program.log();
  EXPECT_EQ(program.geometry(*window), "1960x1320");
  EXPECT_EQ(window_min_size(program.display(), *window), (std::pair<int, int>{1560, 1080}));
  // Fonts baked for two pixels a point: the page draws in its palette all the same.
  EXPECT_EQ(program.drawn_pixel("wrenharbor-dense-screen.png", 200, 660), "srgb(246,246,248)") << program.log();
}

TEST(Program, ClosingWithoutAMenuBarIconOrEndingTheSessionQuitsAndStopsRclone) {
  for (const char* how : {"close", "SIGTERM"}) {
    SCOPED_TRACE(how);
    Program program;
    // The preferences are read at the start and saved at the end: the language as chosen,
    // an appearance in another case as the system's.
    const fs::path prefs = program.state_dir() / "ui.json";
    wrenharbor_testing::write_file(prefs, R"({"appearance": "Dark", "language": "de"})");
    const pid_t pid = program.start();
    auto window = program.visible_window();
    ASSERT_TRUE(window) << program.log();
    auto daemons = program.wait_for_rclone(pid);
    ASSERT_FALSE(daemons.empty()) << program.log();
    if (std::string(how) == "close") {
      ASSERT_TRUE(send_window_close(program.display(), *window));
    } else {
      ::kill(pid, SIGTERM);
    }
    EXPECT_EQ(wait_exit(pid, 20s), 0) << program.log();
    EXPECT_TRUE(all_ended(daemons, 5s));
    EXPECT_FALSE(fs::exists(program.settings_dir() / "rclone-session.json"));
    const std::string saved = wrenharbor_testing::read_file(prefs);
    EXPECT_NE(saved.find(R"("appearance": "system")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("language": "de")"), std::string::npos) << saved;
    EXPECT_TRUE(fs::exists(program.state_dir() / "imgui.ini"));
  }
}

TEST(Program, TheWindowShowsItsIconAndThePalettesBackgroundLightAndDark) {
  // The page background of each palette, and "system" as the light look (the desktop's own
  // preference is not read).
  const std::vector<std::pair<std::string, std::string>> looks = {
      {"light", "srgb(246,246,248)"}, {"dark", "srgb(20,20,21)"}, {"system", "srgb(246,246,248)"}};
  for (const auto& [appearance, background] : looks) {
    SCOPED_TRACE(appearance);
    Program program;
    wrenharbor_testing::write_file(program.state_dir() / "ui.json", R"({"appearance": ")" + appearance + R"("})");
    program.start();
    auto window = program.visible_window();
    ASSERT_TRUE(window) << program.log();
    // Beside the welcome page's column, where the page shows its background.
    EXPECT_EQ(program.drawn_pixel("wrenharbor-" + appearance + ".png", 100, 330), background);
    // Edge to edge: the corners are the page's too, neither rounded off nor bordered.
    EXPECT_EQ(program.drawn_pixel("wrenharbor-" + appearance + ".png", 0, 0), background);
    EXPECT_EQ(program.drawn_pixel("wrenharbor-" + appearance + ".png", 979, 659), background);

    const auto icon = window_icon(program.display(), *window);
    ASSERT_EQ(icon.size(), 2u + 256u * 256u);
    EXPECT_EQ(icon[0], 256u);
    EXPECT_EQ(icon[1], 256u);
    // The picture is drawn: some pixels are opaque, some not (the icon's rounded corners).
    const auto alpha = [](unsigned long argb) { return (argb >> 24) & 0xFF; };
    EXPECT_TRUE(std::any_of(icon.begin() + 2, icon.end(), [&](unsigned long p) { return alpha(p) == 0xFF; }));
    EXPECT_TRUE(std::any_of(icon.begin() + 2, icon.end(), [&](unsigned long p) { return alpha(p) == 0; }));
  }
}

TEST(Program, TheSystemAppearanceFollowsTheDesktopsLookWhileItRuns) {
  desktop_bus::SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  desktop_bus::ServedPortal served(bus.address(), 1);
  ASSERT_TRUE(served.portal().ready());
  Program program;
  program.add_env("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
  program.start();
  ASSERT_TRUE(program.visible_window()) << program.log();
  // The desktop prefers dark when the window opens: its first frame is dark.
  EXPECT_EQ(program.drawn_pixel("wrenharbor-desktop-dark.png", 100, 330), "srgb(20,20,21)") << program.log();
  EXPECT_EQ(served.portal().reads, 1);

  // The desktop turns light: the running window follows.
  served.portal().set_scheme(2);
  served.portal().change("org.freedesktop.appearance", "color-scheme", 2);
  std::string pixel;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    pixel = program.drawn_pixel("wrenharbor-desktop-light.png", 100, 330);
  } while (pixel != "srgb(246,246,248)" && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(pixel, "srgb(246,246,248)") << program.log();
}

}  // namespace
