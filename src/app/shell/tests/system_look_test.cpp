// The appearance "system" follows the desktop's look: the settings portal's answer at the
// start and its later changes, on a session bus of the test's own with a stand-in portal.

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>

#include <cstdio>
#include <functional>

#include "shell/system_look.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace shell_test;
using wrenharbor::SystemLook;

// A session bus of its own: no service is started on demand, so only the stand-in answers.
class SessionBus {
 public:
  SessionBus() {
    const fs::path config = dir_ / "session.conf";
    wrenharbor_testing::write_file(
        config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" + dir_.path().string() +
                "</listen><auth>EXTERNAL</auth><servicedir>" + (dir_ / "services").string() +
                "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string command = "dbus-daemon --config-file=" + config.string() + " --fork --print-address=1 --print-pid=1";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out)) address_ = std::string(line).substr(0, std::string(line).find('\n'));
    if (std::fgets(line, sizeof line, out)) pid_ = std::atoi(line);
    ::pclose(out);
    env_.set("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  ~SessionBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-bus"};
  Env env_;
  std::string address_;
  pid_t pid_ = -1;
};

constexpr const char* portal_xml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The desktop's settings portal: answers the colour scheme it holds and announces changes.
class StandInPortal {
 public:
  explicit StandInPortal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_ == nullptr) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInPortal::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
  }
  ~StandInPortal() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  bool ready() const { return bus_ != nullptr; }
  void change(const char* name_space, const char* key, std::uint32_t scheme) {
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", name_space, key, g_variant_new_uint32(scheme)), nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  int reads = 0;

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    ++self->reads;
    const gchar* name_space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &name_space, &key);
    if (g_strcmp0(name_space, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no such key");
      return;
    }
    // The portal's first version wraps the value in a second variant.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme_))));
  }
  GDBusConnection* bus_ = nullptr;
  std::uint32_t scheme_;
};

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
