#pragma once
// The desktop's own choice between a light and a dark look, which the appearance "system"
// follows: the freedesktop settings portal's "color-scheme" of "org.freedesktop.appearance"
// (1 prefers dark, 2 prefers light, 0 states no preference), read when the window opens and
// followed while it runs. It all runs on the GLib main context that the window loop serves.
// Without a session bus, or without a portal on it, the desktop states no preference.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace wrenharbor {

// Whether a session bus runs. Without one GLib would start a bus of its own through the X
// server, which would outlive the application.
bool session_bus_known();

// Whether the window draws dark for the appearance choice (0 follows the desktop, 1 light,
// 2 dark) and the desktop's preference: a desktop that states none gets the light look.
bool dark_look(std::uint8_t appearance, std::optional<bool> desktop_prefers_dark);

class SystemLook {
 public:
  SystemLook();
  ~SystemLook();
  SystemLook(const SystemLook&) = delete;
  SystemLook& operator=(const SystemLook&) = delete;

  // Serves the main context until the desktop has answered, for at most `limit`, so that the
  // first frame already has the desktop's look.
  void wait_for_answer(std::chrono::milliseconds limit);

  // Whether the desktop prefers the dark look: none while it states no preference, has not
  // answered yet or cannot be asked.
  std::optional<bool> prefers_dark() const { return prefers_dark_; }

  // A "color-scheme" value as a preference.
  static std::optional<bool> from_scheme(std::uint32_t scheme);

 private:
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* signal, GVariant* parameters, gpointer self);
  void take(GVariant* value);

  GCancellable* cancel_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  bool answered_ = false;
  std::optional<bool> prefers_dark_;
};

}  // namespace wrenharbor
