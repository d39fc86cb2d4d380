#pragma once
// The application's own D-Bus interface, org.freedesktop.Application, under the name of its
// desktop file: the desktop starts it through it (DBusActivatable) and hands it the
// placeholders opened in the file manager (`Open`) and the desktop actions "free-up" and
// "download" (`ActivateAction`, the file URLs as its parameter). Files go to the
// `open_documents` queue, `Activate` asks for the window; each wakes the window.

#include <memory>
#include <optional>
#include <string>

#include "desktop/bus.hpp"
#include "wrenharbor_core/engine.hpp"

namespace wrenharbor::desktop {

class ApplicationService {
 public:
  // Exports the interface and asks for the name; an error text when the object cannot be made.
  static std::expected<std::unique_ptr<ApplicationService>, std::string> start(std::shared_ptr<Bus> bus,
                                                                             wrenharbor_core::engine::Wake wake);
  ApplicationService(std::shared_ptr<Bus> bus, wrenharbor_core::engine::Wake wake)
      : bus_(std::move(bus)), wake_(std::move(wake)) {}
  ~ApplicationService();
  ApplicationService(const ApplicationService&) = delete;
  ApplicationService& operator=(const ApplicationService&) = delete;

  // Whether the bus gave the name (false until it answered, or when another program holds it).
  bool owns_name() const { return owned_; }

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

  std::shared_ptr<Bus> bus_;
  wrenharbor_core::engine::Wake wake_;
  guint object_ = 0;
  guint name_ = 0;
  bool owned_ = false;
};

}  // namespace wrenharbor::desktop
