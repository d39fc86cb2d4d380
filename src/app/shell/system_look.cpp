// Following the desktop's light or dark look through the settings portal.

#include "shell/system_look.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace wrenharbor {

namespace {

// Asks the desktop's settings portal over D-Bus whether it prefers a dark look, and follows later
// changes. The constructor requests the session bus; on_bus() then subscribes to changes and sends
// one read. on_read() and on_changed() both pass their value to take(), which sets prefers_dark_.
// The answers arrive as GLib callbacks, so a main context must run, which wait_for_answer() does
// for a limited time. dark_look() puts a fixed light or dark choice before the desktop's.
constexpr const char* portal = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";

// An answer to a cancelled call reaches its callback after the object is gone: it is told
// apart before the object is used.
bool cancelled(GError* error) { return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// A non-empty address counts as a bus without a connection attempt; otherwise $XDG_RUNTIME_DIR/bus
// must exist and be a socket.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool dark_look(std::uint8_t appearance, std::optional<bool> desktop_prefers_dark) {
  if (appearance == 1) return false;
  if (appearance == 2) return true;
  return desktop_prefers_dark.value_or(false);
}

SystemLook::SystemLook() : cancel_(g_cancellable_new()) {
  if (!session_bus_known()) {
    // No callback will come without a bus, so the question counts as answered and
    // wait_for_answer() returns at once.
    answered_ = true;
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, cancel_, &SystemLook::on_bus, this);
}

SystemLook::~SystemLook() {
  g_cancellable_cancel(cancel_);
  if (bus_ != nullptr) {
    // The signal handler holds a bare pointer to this object, so it is removed before the
    // connection is released.
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

void SystemLook::wait_for_answer(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!answered_ && std::chrono::steady_clock::now() < deadline) {
    // The iteration does not block, so with nothing pending the deadline is checked about every
    // millisecond; a blocking one could wait past it.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

// Other numbers, such as 0 or 3, give no preference, which dark_look() with appearance 0 turns
// into the light look.
std::optional<bool> SystemLook::from_scheme(std::uint32_t scheme) {
  if (scheme == 1) return true;
  if (scheme == 2) return false;
  return std::nullopt;
}

void SystemLook::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<SystemLook*>(data);
  if (bus == nullptr) {
    g_error_free(error);
    self->answered_ = true;
    return;
  }
  self->bus_ = bus;
  // A session bus that goes away ends the desktop's answers, not the application.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Changes first, so that one made while the read is under way is not missed.
  self->subscription_ = g_dbus_connection_signal_subscribe(bus, portal, settings_interface, "SettingChanged",
                                                           portal_path, appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &SystemLook::on_changed, self, nullptr);
  // A portal that stays silent ends this call with an error after 2000 ms, and on_read() then
  // still sets answered_.
  g_dbus_connection_call(bus, portal, portal_path, settings_interface, "Read",
                         g_variant_new("(ss)", appearance_namespace, scheme_key), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 2000, self->cancel_, &SystemLook::on_read, self);
}

void SystemLook::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (cancelled(error)) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<SystemLook*>(data);
  self->answered_ = true;
  // No portal, or one without the setting: no preference.
  if (reply == nullptr) {
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  self->take(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void SystemLook::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
  // g_variant_get() below requires exactly this type, so a signal of another shape is dropped
  // first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  // The subscription filters by namespace only, so changes of its other keys arrive here too.
  if (g_strcmp0(name_space, appearance_namespace) == 0 && g_strcmp0(key, scheme_key) == 0)
    static_cast<SystemLook*>(data)->take(value);
  g_variant_unref(value);
}

void SystemLook::take(GVariant* value) {
  // Older portals wrap the value in a second variant.
  GVariant* inner = g_variant_ref(value);
  // The function holds its own reference, so each round can drop the outer value while the
  // caller's stays intact. A variant holding a variant holding uint32 1 ends as 1, dark; a value
  // of another type clears the preference.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  prefers_dark_ = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? from_scheme(g_variant_get_uint32(inner))
                                                                      : std::nullopt;
  g_variant_unref(inner);
}

}  // namespace wrenharbor
