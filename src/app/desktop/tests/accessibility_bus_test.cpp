// The real program under a virtual X server with a private session bus and the real AT-SPI
// bus and registry, read by a reader made with libatspi as screen readers are: the
// application and its window, the side panel by role and name in English and Arabic, the
// states, "click", equal buttons told apart by their rows, and Tab and Enter typed with
// xdotool sending a button's command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../../shell/tests/program/program_fixture.hpp"
#include "accessibility_bus.hpp"
#include "wrenharbor_testing/idle_accounts.hpp"

namespace {

using namespace accessibility_bus;
using program_test::Program;
namespace fs = std::filesystem;

// The names of the sources of the events of one kind a reader hears while it lives.
class Heard {
 public:
  explicit Heard(const char* kind) : kind_(kind) {
    listener_ = atspi_event_listener_new(
        [](AtspiEvent* event, void* data) {
          static_cast<Heard*>(data)->names.push_back(name_of(event->source));
          g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        this, nullptr);
    atspi_event_listener_register(listener_, kind_, nullptr);
  }
  ~Heard() {
    atspi_event_listener_deregister(listener_, kind_, nullptr);
    g_object_unref(listener_);
  }
  std::vector<std::string> names;

 private:
  const char* kind_;
  AtspiEventListener* listener_;
};

class ReadByAScreenReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test accounts name their online folders (local remotes) by paths relative to the
    // root folder, so the programs start from there.
    cwd_ = fs::current_path();
    ASSERT_EQ(::chdir("/"), 0);
    bus_ = new AccessibilityBus();
    ASSERT_FALSE(bus_->address().empty()) << "the accessibility bus did not start";
    // The reader of this process joins the test's own accessibility bus.
    ::setenv("AT_SPI_BUS_ADDRESS", bus_->address().c_str(), 1);
    ASSERT_EQ(atspi_init(), 0);
  }
  static void TearDownTestSuite() {
    atspi_exit();
    delete bus_;
    bus_ = nullptr;
    if (!cwd_.empty()) fs::current_path(cwd_);
  }

  // The program with one synced account, on the test's session bus, in the language.
  pid_t start(Program& program, const std::string& language = "") {
    wrenharbor_testing::write_idle_accounts(program.settings_dir().parent_path().parent_path(), 1);
    if (!language.empty())
      wrenharbor_testing::write_file(program.state_dir() / "ui.json", "{\"language\": \"" + language + "\"}\n");
    program.add_env("DBUS_SESSION_BUS_ADDRESS=" + bus_->session_address());
    return program.start();
  }

  // The program's application on the bus, once its window shows the side panel.
  Object joined(pid_t pid, const std::string& first_page) {
    Object app;
    eventually([&] {
      app = application(pid);
      return app && find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, first_page) != nullptr;
    }, 30s);
    return app;
  }

  // Starts the program in English and waits until its window shows and the reader finds it.
  void open(Program& program) {
    pid_ = start(program);
    window_ = program.visible_window();
    ASSERT_TRUE(window_) << program.log();
    app_ = joined(pid_, "Overview");
    ASSERT_TRUE(app_) << program.log();
  }

  static AccessibilityBus* bus_;
  static fs::path cwd_;
  pid_t pid_ = -1;
  std::optional<unsigned long> window_;
  Object app_;
};
AccessibilityBus* ReadByAScreenReader::bus_ = nullptr;
fs::path ReadByAScreenReader::cwd_;

TEST_F(ReadByAScreenReader, FindsTheApplicationItsWindowAndTheSidePanelInEnglishAndArabic) {
  struct Language {
    std::string code, overview, activity, settings;
  };
  for (const Language& l : {Language{"", "Overview", "Activity", "Settings"},
                            Language{"ar", "نظرة عامة", "النشاط", "الإعدادات"}}) {
    SCOPED_TRACE(l.code.empty() ? "English" : l.code);
    Program program;
    const pid_t pid = start(program, l.code);
    ASSERT_TRUE(program.visible_window()) << program.log();
    Object app = joined(pid, l.overview);
    ASSERT_TRUE(app) << program.log();
    EXPECT_EQ(atspi_accessible_get_role(app.get(), nullptr), ATSPI_ROLE_APPLICATION);
    ASSERT_EQ(atspi_accessible_get_child_count(app.get(), nullptr), 1);
    Object window(atspi_accessible_get_child_at_index(app.get(), 0, nullptr));
    EXPECT_EQ(atspi_accessible_get_role(window.get(), nullptr), ATSPI_ROLE_FRAME);
    EXPECT_EQ(name_of(window.get()), "Wrenharbor");
    EXPECT_TRUE(has_state(window.get(), ATSPI_STATE_SHOWING));

    // The side panel's pages, named without their icons; the chosen one is selected.
    Object overview = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, l.overview);
    Object activity = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, l.activity);
    Object settings = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, l.settings);
    ASSERT_TRUE(overview && activity && settings);
    for (AtspiAccessible* item : {overview.get(), activity.get(), settings.get()}) {
      for (AtspiStateType state : {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_FOCUSABLE,
                                   ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE})
        EXPECT_TRUE(has_state(item, state)) << name_of(item) << " " << state;
    }
    EXPECT_TRUE(has_state(overview.get(), ATSPI_STATE_SELECTED));
    EXPECT_FALSE(has_state(settings.get(), ATSPI_STATE_SELECTED));
    EXPECT_TRUE(find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Account 1"));
    // The page's title is a heading.
    EXPECT_TRUE(find_fresh(app.get(), ATSPI_ROLE_HEADING, l.overview));

    // Its place: inside the window on the screen, a row of the side panel (36 points high).
    gint wx = 0, wy = 0, ww = 0, wh = 0;
    AtspiRect* w = atspi_component_get_extents(atspi_accessible_get_component_iface(window.get()), ATSPI_COORD_TYPE_SCREEN,
                                               nullptr);
    ASSERT_NE(w, nullptr);
    wx = w->x, wy = w->y, ww = w->width, wh = w->height;
    g_free(w);
    EXPECT_EQ(ww, 980);
    EXPECT_EQ(wh, 660);
    AtspiRect* r = atspi_component_get_extents(atspi_accessible_get_component_iface(settings.get()),
                                               ATSPI_COORD_TYPE_SCREEN, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->height, 36);
    EXPECT_GE(r->x, wx);
    EXPECT_GE(r->y, wy);
    EXPECT_LE(r->x + r->width, wx + ww);
    // In Arabic the side panel stands at the right.
    if (l.code == "ar") {
      EXPECT_GT(r->x, wx + ww / 2);
    } else {
      EXPECT_LT(r->x + r->width, wx + ww / 2);
    }
    g_free(r);
  }
}

TEST_F(ReadByAScreenReader, AHiddenWindowIsNoLongerShowingAndComesBackWhenShown) {
  Program program;
  ASSERT_NO_FATAL_FAILURE(open(program));
  Object& app = app_;
  const auto shown = window_;
  const auto window_showing = [&] {
    atspi_accessible_clear_cache(app.get());
    Object window(atspi_accessible_get_child_at_index(app.get(), 0, nullptr));
    return window && has_state(window.get(), ATSPI_STATE_SHOWING);
  };
  ASSERT_TRUE(window_showing());
  ASSERT_EQ(program.run({"xdotool", "windowunmap", std::to_string(*shown)}), 0);
  EXPECT_TRUE(eventually([&] { return !window_showing(); }));
  // A second start shows the window again, and the reader hears it.
  EXPECT_EQ(program.second_start(), 0);
  EXPECT_TRUE(eventually(window_showing));
  EXPECT_TRUE(find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Settings"));
}

TEST_F(ReadByAScreenReader, ClickOnSettingsPressesItAsTheMouseWould) {
  Program program;
  ASSERT_NO_FATAL_FAILURE(open(program));
  Object& app = app_;
  Object settings = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Settings");
  ASSERT_TRUE(settings);
  AtspiAction* action = atspi_accessible_get_action_iface(settings.get());
  ASSERT_NE(action, nullptr);
  ASSERT_EQ(atspi_action_get_n_actions(action, nullptr), 1);
  gchar* name = atspi_action_get_action_name(action, 0, nullptr);
  EXPECT_STREQ(name, "click");
  g_free(name);
  ASSERT_TRUE(atspi_action_do_action(action, 0, nullptr));
  g_object_unref(action);
  EXPECT_TRUE(eventually([&] {
    Object now = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Settings");
    return now && has_state(now.get(), ATSPI_STATE_SELECTED);
  }));
  Object overview = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Overview");
  ASSERT_TRUE(overview);
  EXPECT_FALSE(has_state(overview.get(), ATSPI_STATE_SELECTED));
  // The Settings page takes the overview's place.
  EXPECT_TRUE(find_fresh(app.get(), ATSPI_ROLE_HEADING, "Settings"));
  EXPECT_FALSE(find_fresh(app.get(), ATSPI_ROLE_HEADING, "Overview"));
}

// Presses the object's "click" as a reader does.
bool click(AtspiAccessible* object) {
  AtspiAction* action = atspi_accessible_get_action_iface(object);
  if (action == nullptr) return false;
  const bool done = atspi_action_do_action(action, 0, nullptr);
  g_object_unref(action);
  return done;
}

TEST_F(ReadByAScreenReader, ASwitchsCheckedStateFollowsAClickAndItsCommandArrives) {
  Program program;
  ASSERT_NO_FATAL_FAILURE(open(program));
  Object& app = app_;
  Object settings = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Settings");
  ASSERT_TRUE(settings && click(settings.get()));
  Object updates;
  ASSERT_TRUE(eventually([&] {
    updates = find_fresh(app.get(), ATSPI_ROLE_TOGGLE_BUTTON, "Check for updates");
    return updates != nullptr;
  }));
  // A switch in a row named by its setting, inside the Sync card.
  Object row(atspi_accessible_get_parent(updates.get(), nullptr));
  EXPECT_EQ(name_of(row.get()), "Check for updates");
  EXPECT_TRUE(has_state(updates.get(), ATSPI_STATE_CHECKABLE));
  EXPECT_FALSE(has_state(updates.get(), ATSPI_STATE_CHECKED));
  // The number field is labelled by its row and reads its value.
  Object interval = find_fresh(app.get(), ATSPI_ROLE_SPIN_BUTTON, "Sync every");
  EXPECT_TRUE(interval);

  Heard checked("object:state-changed:checked");
  ASSERT_TRUE(click(updates.get()));
  EXPECT_TRUE(eventually([&] {
    Object now = find_fresh(app.get(), ATSPI_ROLE_TOGGLE_BUTTON, "Check for updates");
    return now && has_state(now.get(), ATSPI_STATE_CHECKED);
  }));
  // The reader was told, once, without asking.
  EXPECT_TRUE(eventually([&] { return !checked.names.empty(); }));
  EXPECT_EQ(checked.names, std::vector<std::string>{"Check for updates"});
  // The switch shows what the engine saved.
  EXPECT_NE(wrenharbor_testing::read_file(program.settings_dir() / "settings.toml").find("check_updates = true"),
            std::string::npos);
  ASSERT_TRUE(click(find_fresh(app.get(), ATSPI_ROLE_TOGGLE_BUTTON, "Check for updates").get()));
  EXPECT_TRUE(eventually([&] {
    Object now = find_fresh(app.get(), ATSPI_ROLE_TOGGLE_BUTTON, "Check for updates");
    return now && !has_state(now.get(), ATSPI_STATE_CHECKED);
  }));
}

// The "Sync now" button of the account's row: the one in the container named by the account.
Object account_sync_now(AtspiAccessible* app) {
  atspi_accessible_clear_cache(app);
  Object row = find(app, ATSPI_ROLE_PANEL, "Account 1 \u00B7 OneDrive");
  return row ? find(row.get(), ATSPI_ROLE_PUSH_BUTTON, "Sync now") : nullptr;
}

TEST_F(ReadByAScreenReader, EqualButtonsAreToldApartByTheirRowAndTabAndEnterSendTheirCommand) {
  Program program;
  ASSERT_NO_FATAL_FAILURE(open(program));
  Object& app = app_;
  const auto window = window_;
  // Two "Sync now" buttons: all accounts in the status card, this one in the account's row.
  Object all = find_fresh(app.get(), ATSPI_ROLE_PUSH_BUTTON, "Sync now");
  ASSERT_TRUE(all);
  ASSERT_TRUE(eventually([&] {
    Object one = account_sync_now(app.get());
    return one && has_state(one.get(), ATSPI_STATE_ENABLED);
  }, 60s)) << "the first sync did not end";
  Object one = account_sync_now(app.get());
  Object all_parent(atspi_accessible_get_parent(all.get(), nullptr));
  Object one_parent(atspi_accessible_get_parent(one.get(), nullptr));
  EXPECT_NE(name_of(all_parent.get()), name_of(one_parent.get()));
  EXPECT_EQ(name_of(one_parent.get()), "Account 1 \u00B7 OneDrive");

  // A file made here goes online only when the account syncs again, which the button asks for.
  const fs::path root = program.settings_dir().parent_path().parent_path();
  const fs::path online = root / "cloud" / "a1" / "Docs" / "typed.txt";
  ASSERT_TRUE(eventually([&] { return fs::exists(root / "cloud" / "a1" / "Docs" / "file-0.txt"); }, 30s))
      << program.log() << [&] {
           // What the account's row says (its status line tells why a sync failed).
           std::string texts;
           atspi_accessible_clear_cache(app.get());
           Object row = find(app.get(), ATSPI_ROLE_PANEL, "Account 1 \u00B7 OneDrive");
           if (!row) return texts;
           for (gint i = 0; i < atspi_accessible_get_child_count(row.get(), nullptr); ++i) {
             Object c(atspi_accessible_get_child_at_index(row.get(), i, nullptr));
             texts += name_of(c.get()) + "\n";
           }
           return texts;
         }();
  wrenharbor_testing::write_file(root / "local" / "a1" / "Docs" / "typed.txt", "typed\n");
  // The reader hears each widget that takes or leaves the focus.
  Heard focus("object:state-changed:focused");
  ASSERT_EQ(program.run({"xdotool", "windowfocus", "--sync", std::to_string(*window)}), 0);
  EXPECT_TRUE(eventually([&] {
    atspi_accessible_clear_cache(app.get());
    Object frame(atspi_accessible_get_child_at_index(app.get(), 0, nullptr));
    return has_state(frame.get(), ATSPI_STATE_ACTIVE);
  }));
  bool reached = false;
  for (int tab = 0; tab < 20 && !reached; ++tab) {
    ASSERT_EQ(program.run({"xdotool", "key", "--window", std::to_string(*window), "Tab"}), 0);
    reached = eventually([&] {
      Object now = account_sync_now(app.get());
      return now && has_state(now.get(), ATSPI_STATE_FOCUSED);
    }, 2s);
  }
  ASSERT_TRUE(reached);
  EXPECT_TRUE(eventually([&] { return std::ranges::find(focus.names, "Sync now") != focus.names.end(); }));
  program.screenshot("accessibility-focus-ring.png");
  EXPECT_FALSE(fs::exists(online));
  ASSERT_EQ(program.run({"xdotool", "key", "--window", std::to_string(*window), "Return"}), 0);
  EXPECT_TRUE(eventually([&] { return fs::exists(online); }, 60s)) << program.log();
}

TEST_F(ReadByAScreenReader, WithNoAtBridgeTheProgramStaysOffTheBus) {
  Program program;
  program.add_env("NO_AT_BRIDGE=1");
  const pid_t pid = start(program);
  ASSERT_TRUE(program.visible_window()) << program.log();
  ASSERT_FALSE(program.wait_for_rclone(pid).empty()) << program.log();
  EXPECT_FALSE(eventually([&] { return application(pid) != nullptr; }, 3s));
}

}  // namespace
