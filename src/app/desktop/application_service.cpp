// org.freedesktop.Application: the desktop's road to the running program.

#include "desktop/application_service.hpp"

#include <string_view>
#include <vector>

#include "desktop/app_id.hpp"
#include "desktop/open_documents.hpp"

namespace wrenharbor::desktop {

namespace {

// Publishes an object on the bus through which other programs ask the running one to show its
// window, open files or run a file action. Starting registers the object from this XML and then
// requests the well-known name. Each incoming call is unpacked, handed to open_documents,
// answered, and followed by a wake. GDBus checks calls against this XML before dispatching them,
// so the handler relies on these names and signatures: change both together.
constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='Open'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "<method name='ActivateAction'><arg type='s' name='action_name' direction='in'/>"
    "<arg type='av' name='parameter' direction='in'/><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// The "&s" format lends a pointer into the array, so each string is copied and nothing is freed.
// An empty array gives an empty vector.
std::vector<std::string> strings_of(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const gchar* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

// The URLs an action's parameter carries: each element a list of URLs or one URL.
std::vector<std::string> uris_of_parameter(GVariant* parameter) {
  std::vector<std::string> uris;
  GVariantIter iter;
  g_variant_iter_init(&iter, parameter);
  GVariant* element = nullptr;
  // Unlike "&s", "v" hands over a new reference for each element, hence the unref at the end of
  // the loop. A parameter holding ['a', 'b'] and then 'c' yields a, b, c; elements of other types
  // are skipped.
  while (g_variant_iter_next(&iter, "v", &element)) {
    if (g_variant_is_of_type(element, G_VARIANT_TYPE_STRING_ARRAY)) {
      auto more = strings_of(element);
      uris.insert(uris.end(), more.begin(), more.end());
    } else if (g_variant_is_of_type(element, G_VARIANT_TYPE_STRING)) {
      uris.emplace_back(g_variant_get_string(element, nullptr));
    }
    g_variant_unref(element);
  }
  return uris;
}

}  // namespace

void ApplicationService::call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                              GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<ApplicationService*>(data);
  const std::string_view name = method;
  if (name == "Activate") {
    open_documents::request_window();
  } else if (name == "Open") {
    GVariant* uris = g_variant_get_child_value(parameters, 0);
    open_documents::add(instance::FileAction::Open, open_documents::files_of(strings_of(uris)));
    g_variant_unref(uris);
  } else if (name == "ActivateAction") {
    const gchar* action = nullptr;
    GVariant* parameter = nullptr;
    // The action name is borrowed from the parameters and must not be freed, while "@av" returns a
    // reference released below. The null leaves the platform data unread.
    g_variant_get(parameters, "(&s@av@a{sv})", &action, &parameter, nullptr);
    const std::string_view which = action;
    std::optional<instance::FileAction> kind;
    if (which == "free-up") kind = instance::FileAction::FreeUp;
    if (which == "download") kind = instance::FileAction::Download;
    if (kind) open_documents::add(*kind, open_documents::files_of(uris_of_parameter(parameter)));
    g_variant_unref(parameter);
    // An unknown action is answered with an error and returns early, because an invocation takes
    // exactly one reply; nothing is queued and the window is not woken.
    if (!kind) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                 "no such action");
      return;
    }
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (self->wake_) self->wake_();
}

std::expected<std::unique_ptr<ApplicationService>, std::string> ApplicationService::start(
    std::shared_ptr<Bus> bus, wrenharbor_core::engine::Wake wake) {
  auto service = std::make_unique<ApplicationService>(std::move(bus), std::move(wake));
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, &error);
  if (node == nullptr) return std::unexpected(take_message(error));
  static const GDBusInterfaceVTable table = {&ApplicationService::call, nullptr, nullptr, {}};
  // The object goes up before the name is requested, so a caller who finds the name finds the
  // object too. GDBus keeps the raw service pointer, which stays valid when the unique_ptr moves.
  service->object_ = g_dbus_connection_register_object(service->bus_->get(), app_path, node->interfaces[0], &table,
                                                       service.get(), nullptr, &error);
  // The registration holds its own reference to the interface description, so the parsed node can
  // go.
  g_dbus_node_info_unref(node);
  if (service->object_ == 0) return std::unexpected(take_message(error));
  // The answer comes on the window's loop; the object answers whoever calls it meanwhile.
  service->name_ = g_bus_own_name_on_connection(
      service->bus_->get(), app_id, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<ApplicationService*>(data)->owned_ = true; },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<ApplicationService*>(data)->owned_ = false; },
      service.get(), nullptr);
  return service;
}

// Zero marks a step that start never reached, so a half-started service is also torn down
// correctly. Both calls end the use of the raw pointer given to GDBus.
ApplicationService::~ApplicationService() {
  if (name_ != 0) g_bus_unown_name(name_);
  if (object_ != 0) g_dbus_connection_unregister_object(bus_->get(), object_);
}

}  // namespace wrenharbor::desktop
