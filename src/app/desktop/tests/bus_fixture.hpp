#pragma once
// What the desktop tests share: a session bus of the test's own, stand-ins for the desktop's
// services served by threads of their own (as the desktop's are processes of their own), a
// client that calls over the bus from another thread while the test's thread serves the
// program's side, and the main context run until a condition holds.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/tests/desktop_bus.hpp"

namespace desktop_test {

using namespace std::chrono_literals;

using desktop_bus::connect;
using desktop_bus::Served;

inline bool own_name(GDBusConnection* bus, const char* name) {
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (owned == nullptr) return false;
  guint32 answer = 0;
  g_variant_get(owned, "(u)", &answer);
  g_variant_unref(owned);
  return answer == 1;
}

// Runs the calling thread's default main context (the program's side) until `done` holds or
// `limit` passed; whether it held.
inline bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs `call` on another thread while this thread serves its main context; its result.
template <class F>
auto while_serving(F call) {
  auto future = std::async(std::launch::async, std::move(call));
  serve_until([&] { return future.wait_for(0ms) == std::future_status::ready; }, 10s);
  return future.get();
}

// A synchronous call from a client's connection; the reply or null (with the error's text).
inline GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                      const char* method, GVariant* arguments, std::string* error_text = nullptr) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, &error);
  if (error) {
    if (error_text) *error_text = error->message;
    g_error_free(error);
  }
  return reply;
}

// The desktop's StatusNotifierWatcher: records the items that register.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string& address) : bus_(connect(address)) {
    if (bus_ == nullptr) return;
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
        "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
        "<property name='ProtocolVersion' type='i' access='read'/>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable table = {&StandInWatcher::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &table, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(node);
    owned_ = own_name(bus_, "org.kde.StatusNotifierWatcher");
  }
  ~StandInWatcher() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  bool ready() const { return owned_; }
  // The bus names of the items registered so far, one per registration.
  std::vector<std::string> items() {
    std::lock_guard guard(mutex_);
    return items_;
  }
  GDBusConnection* bus() const { return bus_; }

 private:
  static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StandInWatcher*>(data);
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      std::lock_guard guard(self->mutex_);
      // A service given as a path is the sender's; a name stands for itself.
      self->items_.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
  std::mutex mutex_;
  std::vector<std::string> items_;
};

}  // namespace desktop_test
