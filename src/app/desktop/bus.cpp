// The program's session-bus connection.

#include "desktop/bus.hpp"

namespace wrenharbor::desktop {

// Opens the program's own connection to the message bus and closes it again. session() asks GLib
// for the login's bus address and hands it to connect(), which waits until the bus has accepted
// the connection. When either step fails, take_message() turns the GError into the error text and
// frees it.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

std::expected<std::shared_ptr<Bus>, std::string> Bus::session() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) return std::unexpected(take_message(error));
  auto bus = connect(address);
  g_free(address);
  return bus;
}

std::expected<std::shared_ptr<Bus>, std::string> Bus::connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) return std::unexpected(take_message(error));
  // The bus going away ends the desktop's services for this run, not the program.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::make_shared<Bus>(connection);
}

// A connection opened by address is not GLib's shared one from g_bus_get_sync, so closing it cuts
// off no other GLib user.
Bus::~Bus() {
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

}  // namespace wrenharbor::desktop
