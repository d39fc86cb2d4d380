#pragma once
// A session bus of a test's own (dbus-daemon), a connection of its own to it, stand-ins served
// by threads of their own, and a stand-in for the desktop's settings portal on it, which answers
// the colour scheme it holds and announces its changes.

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "wrenharbor_testing/temp_dir.hpp"

namespace desktop_bus {

namespace fs = std::filesystem;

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
    // A child of the test's own (not forked away), so that the test waits for its end.
    const std::string config_option = "--config-file=" + config.string();
    int report[2];
    if (::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(report[1], 3);
      for (int fd = 4; fd < 1024; ++fd) ::close(fd);
      ::execlp("dbus-daemon", "dbus-daemon", config_option.c_str(), "--nofork", "--print-address=3", nullptr);
      ::_exit(127);
    }
    ::close(report[1]);
    // The address is the first line the bus reports, within five seconds.
    pollfd wait{report[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&wait, 1, 5000) > 0 && ::read(report[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(report[0]);
  }
  ~SessionBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  wrenharbor_testing::TempDir dir_{"wrenharbor-bus"};
  std::string address_;
  pid_t pid_ = -1;
};

// A connection of its own to the bus at `address`.
inline GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A stand-in served on a thread of its own with a main context of its own, as the desktop's
// services are processes of their own: `make` runs on that thread (so the stand-in's objects
// answer there) and the stand-in goes with the value.
template <class T>
class Served {
 public:
  explicit Served(std::function<std::unique_ptr<T>()> make)
      : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<void> made;
    serving_ = std::thread([&, make = std::move(make)] {
      g_main_context_push_thread_default(context_);
      object_ = make();
      made.set_value();
      g_main_loop_run(loop_);
      object_.reset();
      g_main_context_pop_thread_default(context_);
    });
    made.get_future().wait();
  }
  ~Served() {
    // The loop may not run yet: the quit waits in its context until it does.
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    serving_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  T& operator*() { return *object_; }
  T* operator->() { return object_.get(); }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
  std::unique_ptr<T> object_;
  std::thread serving_;
};

constexpr const char* portal_xml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The desktop's settings portal: answers the colour scheme it holds and announces changes.
// Its calls are served by the main context that is the thread's own when it is made.
class StandInPortal {
 public:
  explicit StandInPortal(const std::string& address, std::uint32_t scheme) : scheme_(scheme) {
    bus_ = connect(address);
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
  void set_scheme(std::uint32_t scheme) { scheme_ = scheme; }
  std::atomic<int> reads = 0;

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
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(self->scheme_.load()))));
  }
  GDBusConnection* bus_ = nullptr;
  std::atomic<std::uint32_t> scheme_;
};

// The stand-in portal served by a thread of its own; stopped when the value goes.
class ServedPortal : public Served<StandInPortal> {
 public:
  ServedPortal(const std::string& address, std::uint32_t scheme)
      : Served([address, scheme] { return std::make_unique<StandInPortal>(address, scheme); }) {}
  StandInPortal& portal() { return **this; }
};

}  // namespace desktop_bus
