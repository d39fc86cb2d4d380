// The real program under a virtual X server with a stand-in tray on its own session bus:
// closing the window hides it while syncing goes on, the tray's menu syncs and quits, and a
// start at login stays in the tray until the icon is clicked.

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/autostart.hpp"
#include "desktop/tests/bus_fixture.hpp"
#include "shell/tests/program/program_fixture.hpp"
#include "wrenharbor_testing/idle_accounts.hpp"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;
using program_test::Program;
using program_test::wait_exit;

bool all_ended(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::none_of(pids.begin(), pids.end(), program_test::alive)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

template <class F>
bool within(std::chrono::milliseconds limit, F done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// What the folders hold, for a failure's message.
std::string listing(const fs::path& root) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(root / "cloud")) text += entry.path().string() + "\n";
  const std::string log = wrenharbor_testing::read_file(root / "config" / "wrenharbor" / "rclone.log");
  return text + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

// The program on a bus whose tray a stand-in host plays.
struct ProgramWithTray : ::testing::Test {
  void SetUp() override {
    ASSERT_FALSE(session.address().empty());
    ASSERT_TRUE(watcher->ready());
    host = connect(session.address());
    ASSERT_NE(host, nullptr);
    program.add_env("DBUS_SESSION_BUS_ADDRESS=" + session.address());
  }
  void TearDown() override {
    if (host) {
      g_dbus_connection_close_sync(host, nullptr, nullptr);
      g_object_unref(host);
    }
  }
  // The bus name of the item the program registered, waiting for it.
  std::string item() {
    within(20s, [&] { return !watcher->items().empty(); });
    return watcher->items().empty() ? "" : watcher->items().front();
  }
  bool click(const std::string& name, int id) {
    GVariant* reply = call(host, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
  fs::path home() const { return program.settings_dir().parent_path().parent_path(); }

  desktop_bus::SessionBus session;
  Served<StandInWatcher> watcher{[this] { return std::make_unique<StandInWatcher>(session.address()); }};
  GDBusConnection* host = nullptr;
  Program program;
};

TEST_F(ProgramWithTray, ClosingTheWindowHidesItSyncingGoesOnAndTheMenusQuitEndsItWithRcloneGone) {
  wrenharbor_testing::write_idle_accounts(home(), 1);
  // The accounts' online folders are paths below "/" as rclone reads them from its folder.
  const fs::path here = fs::current_path();
  fs::current_path("/");
  const pid_t pid = program.start();
  fs::current_path(here);
  const std::string name = item();
  ASSERT_FALSE(name.empty()) << program.log();
  auto window = program.visible_window();
  ASSERT_TRUE(window) << program.log();
  auto daemons = program.wait_for_rclone(pid);
  ASSERT_FALSE(daemons.empty()) << program.log();
  EXPECT_EQ(program.log().find("No tray icon"), std::string::npos) << program.log();

  // Start at login is on and an account exists: the entry starts this very program.
  const fs::path entry = home() / "config" / "autostart" / "com.wrenharbor.Wrenharbor.desktop";
  ASSERT_TRUE(within(10s, [&] { return fs::exists(entry); })) << program.log();
  EXPECT_EQ(wrenharbor_testing::read_file(entry),
            wrenharbor::autostart::entry_content(fs::canonical(WRENHARBOR_PROGRAM)).value());

  ASSERT_TRUE(send_window_close(program.display(), *window));
  EXPECT_TRUE(within(10s, [&] { return !program.is_visible(*window); }));
  EXPECT_FALSE(wait_exit(pid, 1s)) << program.log();
  EXPECT_TRUE(std::all_of(daemons.begin(), daemons.end(), program_test::alive));

  // Hidden, it still syncs: a new file goes online after the menu's "Sync now".
  const fs::path added = home() / "local" / "a1" / "Docs" / "after-close.txt";
  wrenharbor_testing::write_file(added, "written while the window was hidden\n");
  const fs::path online = home() / "cloud" / "a1" / "Docs" / "after-close.txt";
  // A sync may run already (the first one of the start): the click then waits for its end.
  ASSERT_TRUE(click(name, 4));
  if (!within(20s, [&] { return fs::exists(online); })) click(name, 4);
  EXPECT_TRUE(within(20s, [&] { return fs::exists(online); })) << program.log() << listing(home());
  EXPECT_FALSE(program.is_visible(*window));

  ASSERT_TRUE(click(name, 7));
  EXPECT_EQ(wait_exit(pid, 20s), 0) << program.log();
  EXPECT_TRUE(all_ended(daemons, 5s));
}

TEST_F(ProgramWithTray, StartedAtLoginItStaysInTheTrayUntilItsIconIsClicked) {
  const pid_t pid = program.start({"--autostart"});
  const std::string name = item();
  ASSERT_FALSE(name.empty()) << program.log();
  EXPECT_FALSE(program.visible_window(3s)) << program.log();
  GVariant* reply = call(host, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 0, 0));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  auto window = program.visible_window(10s);
  ASSERT_TRUE(window) << program.log();
  // Hidden again by its close button, the window comes back when the desktop's launcher
  // activates the program through its own interface.
  ASSERT_TRUE(send_window_close(program.display(), *window));
  EXPECT_TRUE(within(10s, [&] { return !program.is_visible(*window); }));
  reply = call(host, "com.wrenharbor.Wrenharbor", "/com/wrenharbor/Wrenharbor", "org.freedesktop.Application",
               "Activate", g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  ASSERT_NE(reply, nullptr) << program.log();
  g_variant_unref(reply);
  EXPECT_TRUE(program.visible_window(10s)) << program.log();
  // Without an account there is no entry to start at login.
  EXPECT_FALSE(fs::exists(home() / "config" / "autostart" / "com.wrenharbor.Wrenharbor.desktop"));
  ASSERT_TRUE(click(name, 7));
  EXPECT_EQ(wait_exit(pid, 20s), 0) << program.log();
}

}  // namespace

namespace {

TEST(ProgramWithALateTray, ATrayThatStartsAfterTheProgramTakesTheIconAndClosingThenHides) {
  desktop_bus::SessionBus session;
  ASSERT_FALSE(session.address().empty());
  Program program;
  program.add_env("DBUS_SESSION_BUS_ADDRESS=" + session.address());
  const pid_t pid = program.start({"--autostart"});
  // No tray at the start: the window shows, and the program says why.
  auto window = program.visible_window();
  ASSERT_TRUE(window) << program.log();
  EXPECT_TRUE(within(10s, [&] { return program.log().find("No tray icon: ") != std::string::npos; })) << program.log();

  Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
  ASSERT_TRUE(watcher->ready());
  ASSERT_TRUE(within(10s, [&] { return !watcher->items().empty(); })) << program.log();
  // The icon exists now (its state is shown within a frame): closing hides the window.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(send_window_close(program.display(), *window));
  EXPECT_TRUE(within(10s, [&] { return !program.is_visible(*window); }));
  EXPECT_FALSE(wait_exit(pid, 1s)) << program.log();
  program_test::stop(pid);
}

}  // namespace

namespace {

TEST(ProgramWithoutABus, RunsAsBeforeSaysWhyItHasNoTrayAndClosingQuits) {
  Program program;
  program.add_env("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/wrenharbor-bus");
  const pid_t pid = program.start();
  auto window = program.visible_window();
  ASSERT_TRUE(window) << program.log();
  EXPECT_TRUE(within(10s, [&] { return program.log().find("No tray icon: no session bus: ") != std::string::npos; }))
      << program.log();
  ASSERT_TRUE(send_window_close(program.display(), *window));
  EXPECT_EQ(wait_exit(pid, 20s), 0) << program.log();
}

}  // namespace
