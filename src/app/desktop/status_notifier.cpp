// The tray icon: a StatusNotifierItem and its D-Bus menu, over GDBus.

#include "desktop/status_notifier.hpp"

#include <unistd.h>

#include <array>
#include <optional>
#include <string_view>

#include "ui/art.hpp"
#include "ui/assets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::desktop {

namespace {

using tray::TrayAction;
using tray::TrayState;
namespace i18n = wrenharbor_core::i18n;

// Puts an icon with a menu into the desktop's tray by exporting two D-Bus objects, the item and
// its menu, and announcing the item to the tray's watcher. make_tray() does so at once when a
// watcher runs; LateTray waits until one appears. GDBus answers calls and property reads through
// static callbacks that receive the StatusNotifier as their data. Clicks become TrayActions, sent
// to the channel and followed by a wake. set_state() takes in a new state, text or language and
// signals what changed, so that the tray reads it again.
constexpr const char* item_xml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/><arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

// GDBus checks incoming calls against this description before menu_call() runs, so the signatures
// here and the format strings there must change together.
constexpr const char* menu_xml =
    "<node><interface name='com.canonical.dbusmenu'>"
    "<property name='Version' type='u' access='read'/>"
    "<property name='TextDirection' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconThemePath' type='as' access='read'/>"
    "<method name='GetLayout'><arg type='i' name='parentId' direction='in'/>"
    "<arg type='i' name='recursionDepth' direction='in'/><arg type='as' name='propertyNames' direction='in'/>"
    "<arg type='u' name='revision' direction='out'/><arg type='(ia{sv}av)' name='layout' direction='out'/></method>"
    "<method name='GetGroupProperties'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='as' name='propertyNames' direction='in'/><arg type='a(ia{sv})' name='properties' direction='out'/></method>"
    "<method name='GetProperty'><arg type='i' name='id' direction='in'/><arg type='s' name='name' direction='in'/>"
    "<arg type='v' name='value' direction='out'/></method>"
    "<method name='Event'><arg type='i' name='id' direction='in'/><arg type='s' name='eventId' direction='in'/>"
    "<arg type='v' name='data' direction='in'/><arg type='u' name='timestamp' direction='in'/></method>"
    "<method name='EventGroup'><arg type='a(isvu)' name='events' direction='in'/>"
    "<arg type='ai' name='idErrors' direction='out'/></method>"
    "<method name='AboutToShow'><arg type='i' name='id' direction='in'/><arg type='b' name='needUpdate' direction='out'/></method>"
    "<method name='AboutToShowGroup'><arg type='ai' name='ids' direction='in'/>"
    "<arg type='ai' name='updatesNeeded' direction='out'/><arg type='ai' name='idErrors' direction='out'/></method>"
    "<signal name='ItemsPropertiesUpdated'><arg type='a(ia{sv})' name='updatedProps'/>"
    "<arg type='a(ias)' name='removedProps'/></signal>"
    "<signal name='LayoutUpdated'><arg type='u' name='revision'/><arg type='i' name='parent'/></signal>"
    "</interface></node>";

// The tray draws icons at about 22 pixels; the larger one serves dense screens.
constexpr std::array<std::uint32_t, 2> pixmap_edges = {22, 44};

// One menu entry: its id, its English text ("" for separators and the state line) and the
// action it posts.
struct Item {
  // Also the entry's id on the bus, where 0 stands for the root of the menu, which has no row in
  // the table.
  MenuId id;
  std::string_view source;
  // An entry without an action is shown disabled, unless it is a separator, and a click on it
  // posts nothing.
  std::optional<TrayAction> action;
};
// The order of the rows is the order in the menu, because layout_of() walks them from front to
// back.
constexpr std::array<Item, 7> menu = {{
    {MenuOpen, "Open Wrenharbor", TrayAction::Open},
    {MenuSeparator1, "", std::nullopt},
    {MenuStatus, "", std::nullopt},
    {MenuSync, "Sync now", TrayAction::SyncNow},
    {MenuDrive, "Open Wrenharbor folder", TrayAction::OpenFolder},
    {MenuSeparator2, "", std::nullopt},
    {MenuQuit, "Quit Wrenharbor", TrayAction::Quit},
}};

// The icon drawn twice: a wide dark stroke under the white one.
std::string halo_svg(std::string_view svg) {
  // When "<svg" is missing, the inner search gives npos and the outer one, starting there, gives
  // npos too, so the check below covers both.
  const auto open_end = svg.find('>', svg.find("<svg"));
  const auto close = svg.rfind("</svg>");
  if (open_end == std::string_view::npos || close == std::string_view::npos) return std::string(svg);
  // The content between the root's tags: in "<svg a><p/></svg>" open_end is 6 and close is 11,
  // which leaves the 4 characters "<p/>".
  const std::string_view inner = svg.substr(open_end + 1, close - open_end - 1);
  std::string out(svg.substr(0, open_end + 1));
  // Later shapes cover earlier ones, so the dark group has to come first. The group's stroke
  // reaches the shapes by inheritance only; a shape that sets its own stroke keeps it.
  out += "<g stroke=\"#1b1b1b\" stroke-opacity=\"0.7\" stroke-width=\"4\">";
  out += inner;
  out += "</g><g stroke=\"#ffffff\">";
  out += inner;
  out += "</g></svg>";
  return out;
}

// The exported item with its menu. GDBus holds a raw pointer to it from start() until the
// destructor, so the object must not move in between.
class StatusNotifier final : public tray::Tray {
 public:
  StatusNotifier(std::shared_ptr<Bus> bus, wrenharbor_core::engine::Wake wake,
                 wrenharbor_core::engine::Sender<TrayAction> actions)
      : bus_(std::move(bus)), wake_(std::move(wake)), actions_(std::move(actions)), language_(i18n::language()) {
    status_text_ = i18n::t("Starting…");
    // state_ is still Neutral here; rendering now means that the first read of IconPixmap already
    // finds pixels.
    render_icons();
  }

  // Returns the error text, or nothing on success, so a value means failure. What was registered
  // before a failure is withdrawn by the destructor.
  std::optional<std::string> start() {
    GError* error = nullptr;
    GDBusNodeInfo* item = g_dbus_node_info_new_for_xml(item_xml, &error);
    // The second description is parsed only when the first succeeded, so error holds the message
    // of the one that failed.
    GDBusNodeInfo* menu_node = item ? g_dbus_node_info_new_for_xml(menu_xml, &error) : nullptr;
    if (menu_node == nullptr) {
      if (item) g_dbus_node_info_unref(item);
      return take_message(error);
    }
    // The null entry is the property setter: the properties in both descriptions are read-only.
    static const GDBusInterfaceVTable item_table = {&StatusNotifier::item_call, &StatusNotifier::item_property,
                                                    nullptr, {}};
    static const GDBusInterfaceVTable menu_table = {&StatusNotifier::menu_call, &StatusNotifier::menu_property,
                                                    nullptr, {}};
    item_object_ = g_dbus_connection_register_object(bus_->get(), item_path, item->interfaces[0], &item_table,
                                                     this, nullptr, &error);
    // The menu is registered only after the item, so a zero menu_object_ below stands for the
    // failure of either.
    if (item_object_ != 0)
      menu_object_ = g_dbus_connection_register_object(bus_->get(), menu_path, menu_node->interfaces[0],
                                                       &menu_table, this, nullptr, &error);
    // The registrations keep their own references to the interface descriptions, so the parsed
    // trees can be released here.
    g_dbus_node_info_unref(item);
    g_dbus_node_info_unref(menu_node);
    if (menu_object_ == 0) return take_message(error);
    // A watcher that comes back (the panel restarted) gets the item again.
    watch_ = g_dbus_connection_signal_subscribe(bus_->get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                "NameOwnerChanged", "/org/freedesktop/DBus", watcher_name,
                                                G_DBUS_SIGNAL_FLAGS_NONE, &StatusNotifier::watcher_changed, this,
                                                nullptr);
    // Announced last, because the tray may read the properties and the menu as soon as it hears of
    // the item. The subscription is already in place, so a watcher that restarts from here on is
    // noticed.
    register_item();
    return std::nullopt;
  }

  // The registrations carry this object as their callback data and must end before it does. An id
  // of 0 means that start() did not get that far.
  ~StatusNotifier() override {
    if (watch_ != 0) g_dbus_connection_signal_unsubscribe(bus_->get(), watch_);
    if (item_object_ != 0) g_dbus_connection_unregister_object(bus_->get(), item_object_);
    if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_->get(), menu_object_);
  }

  // Returns early when nothing changed, so repeated calls with the same values send no signals. A
  // new state signals the icon; a new text signals the tooltip and the menu; a new language
  // signals the menu.
  void set_state(TrayState state, std::string_view text) override {
    bool relabel = false;
    // A language switch alters the menu labels even when state and text stay the same, so it has
    // to be noticed before the early return.
    if (const auto now = i18n::language(); now != language_) {
      language_ = now;
      relabel = true;
    }
    if (!relabel && last_ && last_->first == state && last_->second == text) return;
    // Has to be worked out before last_ is overwritten; the first call finds last_ empty and
    // counts as a new icon.
    const bool new_icon = !last_ || last_->first != state;
    state_ = state;
    last_ = std::pair(state, std::string(text));
    if (new_icon) {
      // Rendered before the signal, since a tray answers NewIcon by reading the pixels again.
      render_icons();
      emit_item("NewIcon");
    }
    // Compared with the text on show and not with last_: the constructor has already set one, and
    // a first call that repeats it needs no signal.
    if (status_text_ != text) {
      status_text_ = std::string(text);
      emit_item("NewToolTip");
      // The menu's state line shows the same text as the tooltip, so the layout has to be
      // announced too.
      relabel = true;
    }
    if (relabel) {
      // Raised before the signal, so that the number announced is the one GetLayout then reports.
      // Parent 0 means that the whole menu is to be read again.
      ++revision_;
      g_dbus_connection_emit_signal(bus_->get(), nullptr, menu_path, "com.canonical.dbusmenu", "LayoutUpdated",
                                    g_variant_new("(ui)", revision_, 0), nullptr);
    }
  }

 private:
  void render_icons() {
    pixmaps_.clear();
    for (std::uint32_t edge : pixmap_edges) pixmaps_.emplace_back(edge, icon_pixmap(state_, edge));
  }

  void register_item() {
    // The watcher is told the connection's unique name, so the tray needs no well-known bus name
    // of its own.
    const char* name = g_dbus_connection_get_unique_name(bus_->get());
    // Nobody waits for the answer, and no watcher is started for it; one that comes later is
    // served by watcher_changed().
    g_dbus_connection_call(bus_->get(), watcher_name, "/StatusNotifierWatcher", watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", name ? name : ""), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }

  void emit_item(const char* signal) {
    g_dbus_connection_emit_signal(bus_->get(), nullptr, item_path, "org.kde.StatusNotifierItem", signal, nullptr,
                                  nullptr);
  }

  void post(TrayAction action) {
    (void)actions_.send(action);  // the window may be gone
    // The wake follows the send, so the woken loop finds the action already queued.
    if (wake_) wake_();
  }

  // Translated at each request instead of being stored, so after a language switch it is enough to
  // announce a new layout.
  std::string label(const Item& item) const {
    if (item.id == MenuStatus) return status_text_;
    return std::string(i18n::t(item.source));
  }

  // ---- org.kde.StatusNotifierItem ----
  GVariant* pixmap_variant() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& [edge, pixels] : pixmaps_) {
      // The pixels are copied into the variant, so a later render_icons() cannot change an answer
      // on its way out. The builder takes over the floating reference through "@ay".
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
      g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(edge), static_cast<gint32>(edge), bytes);
    }
    return g_variant_builder_end(&list);
  }

  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer data) {
    auto* self = static_cast<StatusNotifier*>(data);
    const std::string_view property = name;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string("wrenharbor");
    if (property == "Title") return g_variant_new_string("Wrenharbor");
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "IconName") return g_variant_new_string("");
    if (property == "IconPixmap") return self->pixmap_variant();
    if (property == "ToolTip") {
      const std::string title = "Wrenharbor \u2013 " + self->status_text_;
      return g_variant_new("(s@a(iiay)ss)", "", self->pixmap_variant(), title.c_str(), "");
    }
    // With TRUE a tray may open the menu on the primary click, and the Activate call that
    // item_call() waits for would not come.
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(menu_path);
    // GDBus asks only for properties that item_xml declares, and each of those is answered above;
    // a property added there needs a branch here.
    return nullptr;
  }

  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifier*>(data);
    // Only the primary click is an action; the menu opens by the tray's own gesture.
    if (std::string_view(method) == "Activate") self->post(TrayAction::IconClick);
    // The other declared methods have no effect but are answered too, so that the caller does not
    // wait for its timeout. This call consumes the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static void watcher_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
    const gchar* name = nullptr;
    const gchar* before = nullptr;
    const gchar* after = nullptr;
    // "&s" lends pointers into parameters, so the strings are valid only during this callback and
    // need no freeing.
    g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
    // The new owner is empty when the watcher has left the bus; then there is nobody to register
    // with.
    if (after != nullptr && *after != '\0') static_cast<StatusNotifier*>(data)->register_item();
  }

  // ---- com.canonical.dbusmenu ----
  const Item* find(std::int32_t id) const {
    // The root's id 0 has no row and gives null like an unknown id, so callers that accept the
    // root test for it first.
    for (const Item& item : menu)
      if (item.id == id) return &item;
    return nullptr;
  }

  // Returns a floating variant that the caller has to consume or sink. An unknown id gives an
  // empty dictionary, and the root only the hint that it has children.
  GVariant* properties_of(std::int32_t id) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (const Item* item = find(id)) {
      if (item->id == MenuSeparator1 || item->id == MenuSeparator2) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
      } else {
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label(*item).c_str()));
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item->action.has_value()));
      }
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // depth is the number of levels still wanted: 0 leaves the children out, and a negative value
  // sets no limit. With depth 1 the root lists the entries, each built with depth 0. With -1 the
  // entries get -2, yet the recursion ends there because only id 0 has children.
  GVariant* layout_of(std::int32_t id, std::int32_t depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0)
      for (const Item& item : menu) g_variant_builder_add(&children, "v", layout_of(item.id, depth - 1));
    return g_variant_new("(i@a{sv}av)", id, properties_of(id), &children);
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                 GError**, gpointer) {
    const std::string_view property = name;
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string(i18n::is_rtl() ? "rtl" : "ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  void event(std::int32_t id, std::string_view kind) {
    // Hosts also report events such as hovering or opening, which must not set off an action.
    if (kind != "clicked") return;
    // Unknown ids, separators and the state line end here without effect.
    if (const Item* item = find(id); item && item->action) post(*item->action);
  }

  // Each branch answers the invocation exactly once, including the early returns. Strings read
  // with "&s" belong to parameters and must not be kept beyond the call.
  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifier*>(data);
    const std::string_view name = method;
    if (name == "GetLayout") {
      gint32 parent = 0, depth = -1;
      // The null skips the list of wanted property names; the answer carries all the properties an
      // entry has.
      g_variant_get(parameters, "(ii^a&s)", &parent, &depth, nullptr);
      // The root is a valid parent although find() does not know it, so 0 is let through before
      // the lookup.
      if (parent != 0 && self->find(parent) == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", "no such item");
        return;
      }
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout_of(parent, depth)));
    } else if (name == "GetGroupProperties") {
      GVariantIter* ids = nullptr;
      g_variant_get(parameters, "(aias)", &ids, nullptr);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      // Unknown ids are left out of the answer without an error; the root is let in by its own
      // test.
      while (g_variant_iter_next(ids, "i", &id))
        if (id == 0 || self->find(id)) g_variant_builder_add(&out, "(i@a{sv})", id, self->properties_of(id));
      g_variant_iter_free(ids);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* key = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &key);
      GVariant* props = self->properties_of(id);
      GVariant* value = g_variant_lookup_value(props, key, nullptr);
      // props is still floating, so it is sunk first and then released. The value found above
      // holds its own reference and survives this until it is released below.
      g_variant_unref(g_variant_ref_sink(props));
      // An unknown id ends here as well, because its dictionary is empty.
      if (value == nullptr) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty", key);
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* kind = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &kind, nullptr, nullptr);
      self->event(id, kind);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      gint32 id = 0;
      const gchar* kind = nullptr;
      GVariant* payload = nullptr;
      guint32 time = 0;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Each round hands out a new reference to payload, which has to be released in the loop,
      // while kind only points into the events.
      while (g_variant_iter_next(events, "(i&svu)", &id, &kind, &payload, &time)) {
        // An unknown id is reported back but does not stop the rest: a click on "Sync now"
        // followed by an id without a row still posts SyncNow, and only the second id is returned.
        if (self->find(id) == nullptr) g_variant_builder_add(&errors, "i", id);
        self->event(id, kind);
        g_variant_unref(payload);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (name == "AboutToShow") {
      // Changes are announced by LayoutUpdated as they happen, so there is nothing to refresh just
      // before the menu opens.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      // Both lists are empty, and an empty array has no element to take its type from, so the type
      // is given explicitly.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // Keeps the connection open for as long as the item is exported on it.
  std::shared_ptr<Bus> bus_;
  wrenharbor_core::engine::Wake wake_;
  wrenharbor_core::engine::Sender<TrayAction> actions_;
  // The language of the labels last announced; set_state() compares it with the current one.
  i18n::Lang language_;
  TrayState state_ = TrayState::Neutral;
  // The arguments of the last set_state() that was not skipped; empty until the first call.
  std::optional<std::pair<TrayState, std::string>> last_;
  std::string status_text_;
  // The edge length and the pixels of each size, kept so that a property read needs no new
  // rendering.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> pixmaps_;
  std::uint32_t revision_ = 1;
  guint item_object_ = 0;
  guint menu_object_ = 0;
  guint watch_ = 0;
};

}  // namespace

// The number behind the state selects the drawing, so the values of TrayState and the icons of
// tray_svg() have to stay in step.
std::vector<std::uint8_t> icon_pixmap(TrayState state, std::uint32_t edge) {
  auto [rgba, side] = art::render(halo_svg(assets::tray_svg(static_cast<int>(state))), edge);
  std::vector<std::uint8_t> argb(rgba.size());
  // Moves alpha to the front, the byte order that IconPixmap uses: the pixel 10, 20, 30, 255
  // becomes 255, 10, 20, 30. The bound i + 3 keeps the reads inside the buffer.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

std::expected<std::unique_ptr<tray::Tray>, std::string> make_tray(const std::shared_ptr<Bus>& bus,
                                                                  wrenharbor_core::engine::Wake wake,
                                                                  wrenharbor_core::engine::Sender<TrayAction> actions) {
  // The bus daemon answers this itself, at once; it is asked once, before the window's loop.
  GError* error = nullptr;
  // This blocks for at most two seconds. Should the watcher leave after its answer, the
  // subscription made in start() registers the item when it returns.
  GVariant* owned = g_dbus_connection_call_sync(bus->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (owned == nullptr) return std::unexpected("cannot ask the session bus for a tray: " + take_message(error));
  gboolean has_watcher = FALSE;
  g_variant_get(owned, "(b)", &has_watcher);
  g_variant_unref(owned);
  if (!has_watcher) return std::unexpected("the desktop has no tray (no StatusNotifierWatcher on the session bus)");
  auto item = std::make_unique<StatusNotifier>(bus, std::move(wake), std::move(actions));
  // On failure the item is destroyed on return, which withdraws whatever start() had exported.
  if (auto failed = item->start()) return std::unexpected(*failed);
  return item;
}

LateTray::LateTray(std::shared_ptr<Bus> bus, wrenharbor_core::engine::Wake wake,
                   wrenharbor_core::engine::Sender<TrayAction> actions)
    : bus_(std::move(bus)), wake_(std::move(wake)), actions_(std::move(actions)) {
  // The watch also reports a watcher that is running already, so one that came up before this call
  // is not missed. Its leaving needs no handler, because the item registers itself again.
  watch_ = g_bus_watch_name_on_connection(
      bus_->get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<LateTray*>(data)->appeared(); },
      nullptr, this, nullptr);
}

LateTray::~LateTray() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
}

void LateTray::appeared() {
  // Called each time the watcher appears, but the sender is there only the first time; later
  // arrivals are left to the item's own subscription.
  if (!actions_) return;
  auto item = std::make_unique<StatusNotifier>(bus_, wake_, std::move(*actions_));
  // A moved-from optional still holds a value, so without the reset the next arrival would build a
  // second item around an emptied sender.
  actions_.reset();
  if (item->start()) return;  // the item cannot be exported: no tray for this run
  made_ = std::move(item);
  // made_ is set before the wake, so the woken loop finds the tray in place.
  if (wake_) wake_();
}

}  // namespace wrenharbor::desktop
