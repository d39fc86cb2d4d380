#pragma once
// The desktop's accessibility bus of a test's own: a private session bus, the real AT-SPI bus
// launcher on it (which starts the accessibility bus and, on the first application, the
// registry), and a reader in the test process made with libatspi, as screen readers are.
// Every process it starts runs in one process group, ended with the fixture.

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../shell/tests/desktop_bus.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace accessibility_bus {

using namespace std::chrono_literals;

// An object of the reader, released with the value.
struct Unref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
using Object = std::unique_ptr<AtspiAccessible, Unref>;

// Runs the reader's main context: libatspi learns of the applications' events through it.
inline void pump() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Asks again until `found` holds or `limit` passed.
inline bool eventually(const std::function<bool()>& found, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    pump();
    if (found()) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class AccessibilityBus {
 public:
  AccessibilityBus() {
    const std::string session = "DBUS_SESSION_BUS_ADDRESS=" + session_.address();
    const std::string home = "HOME=" + dir_.path().string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_.path().string();
    launcher_ = ::fork();
    if (launcher_ == 0) {
      ::setpgid(0, 0);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      char* envp[] = {const_cast<char*>(session.c_str()), const_cast<char*>(home.c_str()),
                      const_cast<char*>(runtime.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      ::execle("/usr/libexec/at-spi-bus-launcher", "at-spi-bus-launcher", "--launch-immediately", nullptr, envp);
      ::_exit(127);
    }
    ::setpgid(launcher_, launcher_);
    // The launcher answers on the session bus once its bus runs.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        session_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return;
    eventually([&] {
      GVariant* answer = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                     nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                     nullptr, nullptr);
      if (answer == nullptr) return false;
      const gchar* text = nullptr;
      g_variant_get(answer, "(&s)", &text);
      address_ = text != nullptr ? text : "";
      g_variant_unref(answer);
      return !address_.empty();
    });
    g_object_unref(bus);
  }
  ~AccessibilityBus() {
    if (launcher_ <= 0) return;
    ::kill(-launcher_, SIGTERM);
    ::waitpid(launcher_, nullptr, 0);
    // The bus and the registry the launcher started are of its group.
    ::kill(-launcher_, SIGKILL);
  }
  const std::string& session_address() const { return session_.address(); }
  const std::string& address() const { return address_; }

 private:
  desktop_bus::SessionBus session_;
  wrenharbor_testing::TempDir dir_{"wrenharbor-a11y"};
  pid_t launcher_ = -1;
  std::string address_;
};

inline std::string name_of(AtspiAccessible* object) {
  gchar* name = atspi_accessible_get_name(object, nullptr);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

inline bool has_state(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(object);
  const bool has = set != nullptr && atspi_state_set_contains(set, state);
  if (set != nullptr) g_object_unref(set);
  return has;
}

// The application of that process on the desktop, or none.
inline Object application(pid_t pid) {
  Object desktop(atspi_get_desktop(0));
  atspi_accessible_clear_cache(desktop.get());
  const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    Object app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
    if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid) &&
        name_of(app.get()) == "Wrenharbor")
      return app;
  }
  return nullptr;
}

// The first object below `root` (depth first, in reading order) of the role and name.
inline Object find(AtspiAccessible* root, AtspiRole role, const std::string& name, int depth = 0) {
  if (depth > 12) return nullptr;
  const gint count = atspi_accessible_get_child_count(root, nullptr);
  for (gint i = 0; i < count; ++i) {
    Object child(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!child) continue;
    if (atspi_accessible_get_role(child.get(), nullptr) == role && name_of(child.get()) == name) return child;
    if (Object below = find(child.get(), role, name, depth + 1)) return below;
  }
  return nullptr;
}

// The same, read afresh from the application (nothing the reader cached).
inline Object find_fresh(AtspiAccessible* app, AtspiRole role, const std::string& name) {
  atspi_accessible_clear_cache(app);
  return find(app, role, name);
}

}  // namespace accessibility_bus
