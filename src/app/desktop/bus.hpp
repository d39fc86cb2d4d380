#pragma once
// The session bus as the desktop integration uses it: one connection of the program's own,
// made once at start-up. Every call over it is asynchronous and every reply and incoming call
// runs on the GLib main context of the thread that made the connection (the window's loop
// serves it); only making the connection waits, once, before the window opens.

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>

namespace wrenharbor::desktop {

class Bus {
 public:
  // The session bus of this login ($DBUS_SESSION_BUS_ADDRESS); an error text without one.
  static std::expected<std::shared_ptr<Bus>, std::string> session();
  // A bus at a given address (a test's own bus).
  static std::expected<std::shared_ptr<Bus>, std::string> connect(const std::string& address);

  explicit Bus(GDBusConnection* connection) : connection_(connection) {}
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  GDBusConnection* get() const { return connection_; }

 private:
  GDBusConnection* connection_;
};

// A GError's message, the error freed.
std::string take_message(GError* error);

}  // namespace wrenharbor::desktop
