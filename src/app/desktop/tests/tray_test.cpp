// The tray icon on a private session bus, seen by a stand-in of the desktop's tray: its
// registration, its properties, its menu in two languages, and the actions of clicks.

#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/bus.hpp"
#include "desktop/status_notifier.hpp"
#include "desktop/tests/bus_fixture.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace desktop_test;
using wrenharbor::desktop::Bus;
using wrenharbor::tray::TrayAction;
using wrenharbor::tray::TrayState;
namespace desktop = wrenharbor::desktop;
namespace i18n = wrenharbor_core::i18n;

// D-Bus matches interface names exactly, for calls and for signal filters alike, so these strings
// must equal what the tray exports.
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";

// A tray made on a bus of the test's own, with the tray host's side as a client.
struct TrayOnBus : ::testing::Test {
  // A fatal failure in here keeps the test body from running, but TearDown still runs, which is
  // why that one checks host for null. The language is set by a free function and not held in the
  // fixture, so it is put back on both sides of a test; the menu test, for one, ends in Arabic.
  void SetUp() override {
    i18n::set_language("");
    ASSERT_FALSE(session.address().empty());
    auto connected = Bus::connect(session.address());
    ASSERT_TRUE(connected) << connected.error();
    bus = *connected;
    host = connect(session.address());
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override {
    if (host) {
      // Closing comes before the unref, since it needs the object alive. The tray and the bus are
      // still there at this point: they go with the fixture's members, after TearDown.
      g_dbus_connection_close_sync(host, nullptr, nullptr);
      g_object_unref(host);
    }
    i18n::set_language("");
  }

  // Makes the tray while a watcher stands by; the bus name it registered under.
  std::string make(Served<StandInWatcher>& watcher) {
    // The callback counts into wakes and the sender is the fixture's own, so whatever this tray
    // posts comes out of actions().
    auto made = desktop::make_tray(bus, [this] { ++wakes; }, channel.first);
    EXPECT_TRUE(made) << (made ? "" : made.error());
    // gtest's ASSERT macros need a function that returns void, so a failure here is reported with
    // EXPECT and an empty name. The callers stop on that name with their own ASSERT_FALSE.
    if (!made) return "";
    tray = std::move(*made);
    EXPECT_TRUE(serve_until([&] { return !watcher->items().empty(); }));
    // The wait above may end without an item, and front() on an empty list is undefined, so the
    // list is checked once more.
    return watcher->items().empty() ? "" : watcher->items().front();
  }

  // Reads one property as a tray host would. Get answers with a tuple around a variant; "(v)"
  // unboxes it and gives a reference of its own, so the value outlives the reply. The result is
  // null when there was no reply; otherwise the caller must unref it.
  GVariant* property(const std::string& name, const char* path, const char* interface, const char* key) {
    return while_serving([&] {
      GVariant* reply = call(host, name.c_str(), path, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", interface, key));
      GVariant* value = nullptr;
      if (reply) {
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
      }
      return value;
    });
  }

  // The menu's items as (id, label or "-" for a separator, enabled).
  std::vector<std::tuple<int, std::string, bool>> menu(const std::string& name) {
    GVariant* reply = while_serving([&] {
      // Asks from the root (id 0) with depth -1, which means every level below it, and with an
      // empty list of names, which means all properties.
      return call(host, name.c_str(), desktop::menu_path, menu_interface, "GetLayout",
                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    });
    std::vector<std::tuple<int, std::string, bool>> items;
    if (reply == nullptr) return items;
    // The reply is (revision, layout) and the layout is (id, properties, children), hence child 1
    // and then child 2. Each get_child_value returns a new reference that needs its own unref.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      // "@a{sv}" hands out a new reference to the properties, while the null skips the item's own
      // children. The "&s" lookups below only borrow from props, so the label must be copied into
      // the row before props is released.
      g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
      const gchar* label = nullptr;
      const gchar* type = nullptr;
      // g_variant_lookup leaves its target untouched when the key is missing. An item sent without
      // "enabled" therefore counts as enabled, and one without a label or type keeps the null set
      // above.
      gboolean enabled = TRUE;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "type", "&s", &type);
      g_variant_lookup(props, "enabled", "b", &enabled);
      items.emplace_back(id, type && std::string(type) == "separator" ? "-" : (label ? label : ""), enabled != FALSE);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return items;
  }

  // Needs a reply even when the call has no effect. The ASSERT leaves only this helper, not the
  // test that called it, so the test goes on after a failure.
  void send(const std::string& name, const char* path, const char* interface, const char* method, GVariant* args) {
    GVariant* reply = while_serving([&] { return call(host, name.c_str(), path, interface, method, args); });
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }

  // Empties the channel, so every check sees only what was posted since the previous one.
  // Comparing the result with a one-element vector also proves that nothing was posted twice.
  std::vector<TrayAction> actions() {
    std::vector<TrayAction> got;
    while (auto action = channel.second.try_recv()) got.push_back(*action);
    return got;
  }

  // Members are destroyed in reverse order: the tray goes first, while the counter its callback
  // uses, the channel and the bus still exist, and the private session goes last.
  desktop_bus::SessionBus session;
  std::shared_ptr<Bus> bus;
  GDBusConnection* host = nullptr;
  std::pair<wrenharbor_core::engine::Sender<TrayAction>, wrenharbor_core::engine::Receiver<TrayAction>> channel =
      wrenharbor_core::engine::channel<TrayAction>();
  std::atomic<int> wakes = 0;
  std::unique_ptr<wrenharbor::tray::Tray> tray;
};

TEST_F(TrayOnBus, WithoutAWatcherThereIsNoTrayAndTheReasonSaysWhy) {
  auto made = desktop::make_tray(bus, [] {}, channel.first);
  ASSERT_FALSE(made);
  // Only this part of the message is fixed; the text around it may change.
  EXPECT_NE(made.error().find("no StatusNotifierWatcher on the session bus"), std::string::npos) << made.error();
}

TEST_F(TrayOnBus, RegistersAndShowsEachStatesIconWithItsTooltip) {
  Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
  ASSERT_TRUE(watcher->ready());
  const std::string name = make(watcher);
  ASSERT_FALSE(name.empty());

  auto text_of = [&](const char* key) {
    GVariant* value = property(name, desktop::item_path, item_interface, key);
    // A missing property becomes "(none)", so that the comparison fails with readable text instead
    // of reading a null value.
    std::string text = value ? g_variant_get_string(value, nullptr) : "(none)";
    if (value) g_variant_unref(value);
    return text;
  };
  EXPECT_EQ(text_of("Id"), "wrenharbor");
  EXPECT_EQ(text_of("Status"), "Active");
  GVariant* menu_path = property(name, desktop::item_path, item_interface, "Menu");
  ASSERT_NE(menu_path, nullptr);
  // A tray host finds the menu through this property, so it must name the path where the menu is
  // really served.
  EXPECT_STREQ(g_variant_get_string(menu_path, nullptr), desktop::menu_path);
  g_variant_unref(menu_path);

  // The pixmaps of the state shown: ARGB at 22 and 44 pixels, as rendered for it.
  auto pixmaps = [&] {
    std::vector<std::pair<int, std::vector<std::uint8_t>>> out;
    GVariant* value = property(name, desktop::item_path, item_interface, "IconPixmap");
    if (value == nullptr) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    // "@ay" gives a new reference in every round, and data points into it. The pixels are copied
    // into the vector before that reference is dropped.
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      EXPECT_EQ(width, height);
      out.emplace_back(width, std::vector<std::uint8_t>(data, data + size));
      g_variant_unref(bytes);
    }
    g_variant_unref(value);
    return out;
  };
  auto tooltip = [&] {
    GVariant* value = property(name, desktop::item_path, item_interface, "ToolTip");
    const gchar* title = nullptr;
    std::string text = "(none)";
    if (value) {
      // The tooltip is (icon name, pixmaps, title, description) and only the title is taken. It is
      // borrowed from value, so it is copied into text before the unref.
      g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
      text = title;
      g_variant_unref(value);
    }
    return text;
  };
  // Before the first state: the neutral cloud.
  auto first = pixmaps();
  // Fatal, because the next line indexes into the list.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].second, desktop::icon_pixmap(TrayState::Neutral, 22));
  EXPECT_EQ(tooltip(), "Wrenharbor \u2013 Starting\u2026");

  std::vector<std::vector<std::uint8_t>> seen;
  const std::vector<std::pair<TrayState, std::string>> states = {
      {TrayState::UpToDate, "Up to date"}, {TrayState::Busy, "Syncing…"},
      {TrayState::Problem, "Sync problem"}, {TrayState::Neutral, "Choose your folders"}};
  for (const auto& [state, text] : states) {
    SCOPED_TRACE(text);
    // A fresh flag for each state: every set_state has to announce its own NewIcon, and an earlier
    // signal cannot stand in for it.
    std::atomic<bool> new_icon = false;
    // Subscribed before set_state, or a quick signal could pass unseen. GDBus takes a plain
    // function pointer, so the lambda captures nothing and gets the flag as user data.
    const guint watch = g_dbus_connection_signal_subscribe(
        host, nullptr, item_interface, "NewIcon", desktop::item_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer flag) {
          *static_cast<std::atomic<bool>*>(flag) = true;
        },
        &new_icon, nullptr);
    tray->set_state(state, text);
    EXPECT_TRUE(serve_until([&] { return new_icon.load(); }));
    g_dbus_connection_signal_unsubscribe(host, watch);
    auto shown = pixmaps();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, 22);
    EXPECT_EQ(shown[1].first, 44);
    EXPECT_EQ(shown[0].second, desktop::icon_pixmap(state, 22));
    EXPECT_EQ(shown[1].second.size(), 44u * 44u * 4u);
    // Drawn, with a transparent background (alpha is each pixel's first byte).
    std::size_t opaque = 0, clear = 0;
    // Steps from alpha byte to alpha byte through 44 * 44 = 1936 pixels of four bytes.
    // Half-transparent edge pixels, such as alpha 120, count as neither opaque nor clear.
    for (std::size_t i = 0; i < shown[1].second.size(); i += 4) {
      opaque += shown[1].second[i] > 200;
      clear += shown[1].second[i] == 0;
    }
    EXPECT_GT(opaque, 50u);
    EXPECT_GT(clear, 500u);
    seen.push_back(shown[1].second);
    EXPECT_EQ(tooltip(), "Wrenharbor \u2013 " + text);
  }
  // Four different pictures.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST_F(TrayOnBus, TheMenuReadsInTheLanguageOfTheWindowAndFollowsItsChange) {
  Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
  const std::string name = make(watcher);
  ASSERT_FALSE(name.empty());
  tray->set_state(TrayState::UpToDate, "Up to date");
  using Row = std::tuple<int, std::string, bool>;
  // The ids count through the separators too, and the text given to set_state is the disabled row
  // 3. The click test below relies on these ids.
  EXPECT_EQ(menu(name), (std::vector<Row>{{1, "Open Wrenharbor", true},
                                          {2, "-", true},
                                          {3, "Up to date", false},
                                          {4, "Sync now", true},
                                          {5, "Open Wrenharbor folder", true},
                                          {6, "-", true},
                                          {7, "Quit Wrenharbor", true}}));

  // The window's language changes: the next frame's state relabels the menu and announces it.
  std::atomic<bool> updated = false;
  const guint watch = g_dbus_connection_signal_subscribe(
      host, nullptr, menu_interface, "LayoutUpdated", desktop::menu_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer flag) {
        *static_cast<std::atomic<bool>*>(flag) = true;
      },
      &updated, nullptr);
  i18n::set_language("de");
  // The state itself is the same as before, so a changed text and language must be enough to
  // rebuild the menu. Only row 3 gets its text from here; the other labels have to be translated
  // by the tray.
  tray->set_state(TrayState::UpToDate, i18n::t("Up to date"));
  EXPECT_TRUE(serve_until([&] { return updated.load(); }));
  g_dbus_connection_signal_unsubscribe(host, watch);
  EXPECT_EQ(menu(name), (std::vector<Row>{{1, "Wrenharbor öffnen", true},
                                          {2, "-", true},
                                          {3, "Aktuell", false},
                                          {4, "Jetzt synchronisieren", true},
                                          {5, "Wrenharbor-Ordner öffnen", true},
                                          {6, "-", true},
                                          {7, "Wrenharbor beenden", true}}));
  GVariant* direction = property(name, desktop::menu_path, menu_interface, "TextDirection");
  ASSERT_NE(direction, nullptr);
  EXPECT_STREQ(g_variant_get_string(direction, nullptr), "ltr");
  g_variant_unref(direction);
  // Arabic is written from right to left, so the same property must now turn around. The labels
  // are not compared for this language.
  i18n::set_language("ar");
  tray->set_state(TrayState::UpToDate, i18n::t("Up to date"));
  direction = property(name, desktop::menu_path, menu_interface, "TextDirection");
  ASSERT_NE(direction, nullptr);
  EXPECT_STREQ(g_variant_get_string(direction, nullptr), "rtl");
  g_variant_unref(direction);
}

TEST_F(TrayOnBus, ALeftClickAndTheMenusItemsPostTheirActionsAndNothingElseDoes) {
  Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
  const std::string name = make(watcher);
  ASSERT_FALSE(name.empty());
  // The arguments are item id, kind of event, data and timestamp; the last two are only filled in
  // with zeros.
  auto event = [&](int id, const char* kind) {
    send(name, desktop::menu_path, menu_interface, "Event",
         g_variant_new("(isvu)", id, kind, g_variant_new_int32(0), 0u));
  };
  // The tray may already have called back while it was set up, so the click is measured against
  // this count and not against zero.
  const int wakes_before = wakes;
  send(name, desktop::item_path, item_interface, "Activate", g_variant_new("(ii)", 10, 10));
  EXPECT_EQ(actions(), std::vector<TrayAction>{TrayAction::IconClick});
  EXPECT_GT(wakes.load(), wakes_before);
  // The other gestures on the icon are the tray's own (the menu) and post nothing.
  send(name, desktop::item_path, item_interface, "SecondaryActivate", g_variant_new("(ii)", 10, 10));
  send(name, desktop::item_path, item_interface, "ContextMenu", g_variant_new("(ii)", 10, 10));
  send(name, desktop::item_path, item_interface, "Scroll", g_variant_new("(is)", 1, "vertical"));
  EXPECT_TRUE(actions().empty());

  const std::vector<std::pair<int, TrayAction>> items = {{1, TrayAction::Open},
                                                         {4, TrayAction::SyncNow},
                                                         {5, TrayAction::OpenFolder},
                                                         {7, TrayAction::Quit}};
  // The channel is not emptied between the two events, so a hover that also posted would show up
  // as a second action.
  for (const auto& [id, action] : items) {
    event(id, "hovered");
    event(id, "clicked");
    EXPECT_EQ(actions(), std::vector<TrayAction>{action}) << id;
  }
  // The state line, the separators and an unknown id do nothing.
  for (int id : {2, 3, 6, 99}) event(id, "clicked");
  EXPECT_TRUE(actions().empty());
  // A group of events: each known item acts, the unknown id is reported.
  GVariant* reply = while_serving([&] {
    // Passing the builder to g_variant_new ends and consumes it, so it needs no clearing
    // afterwards.
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", 4, "clicked", g_variant_new_int32(0), 0u);
    g_variant_builder_add(&events, "(isvu)", 42, "clicked", g_variant_new_int32(0), 0u);
    return call(host, name.c_str(), desktop::menu_path, menu_interface, "EventGroup", g_variant_new("(a(isvu))", &events));
  });
  ASSERT_NE(reply, nullptr);
  // The reply holds the ids that were not found. Of 4 and 42 only 42 is listed, while 4 still
  // posts its SyncNow.
  GVariant* errors = g_variant_get_child_value(reply, 0);
  ASSERT_EQ(g_variant_n_children(errors), 1u);
  gint32 unknown = 0;
  g_variant_get_child(errors, 0, "i", &unknown);
  EXPECT_EQ(unknown, 42);
  g_variant_unref(errors);
  g_variant_unref(reply);
  EXPECT_EQ(actions(), std::vector<TrayAction>{TrayAction::SyncNow});
}

TEST_F(TrayOnBus, ATrayThatStartsAfterTheProgramGetsTheItemOnce) {
  ASSERT_FALSE(desktop::make_tray(bus, [] {}, channel.first));
  desktop::LateTray late(bus, [this] { ++wakes; }, channel.first);
  // The condition is never true, so this just serves the bus for 200 ms, time in which a tray
  // could wrongly appear without a watcher.
  serve_until([] { return false; }, 200ms);
  EXPECT_EQ(late.take(), nullptr);

  Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
  ASSERT_TRUE(watcher->ready());
  std::unique_ptr<wrenharbor::tray::Tray> taken;
  // take() gives the tray away once, so the poll itself must keep the result. Asking again after a
  // successful poll would return null, as the check below shows.
  ASSERT_TRUE(serve_until([&] { return (taken = late.take()) != nullptr; }));
  // Only LateTray's callback counts here, as the first attempt was given an empty one. The wake
  // tells the program that there is a tray to take.
  EXPECT_GT(wakes.load(), 0);
  EXPECT_EQ(late.take(), nullptr);
  ASSERT_TRUE(serve_until([&] { return !watcher->items().empty(); }));
  const std::string name = watcher->items().front();
  send(name, desktop::item_path, item_interface, "Activate", g_variant_new("(ii)", 0, 0));
  EXPECT_EQ(actions(), std::vector<TrayAction>{TrayAction::IconClick});
}

TEST_F(TrayOnBus, AWatcherThatRestartsGetsTheItemAgain) {
  std::string name;
  {
    // The inner scope ends this watcher, while the tray lives on in the fixture and is not made
    // again.
    Served<StandInWatcher> watcher([&] { return std::make_unique<StandInWatcher>(session.address()); });
    name = make(watcher);
    ASSERT_FALSE(name.empty());
  }
  // The panel restarts: a new watcher takes the name and the item registers with it.
  Served<StandInWatcher> again([&] { return std::make_unique<StandInWatcher>(session.address()); });
  ASSERT_TRUE(again->ready());
  EXPECT_TRUE(serve_until([&] { return !again->items().empty(); }));
  // One entry with the old name: the same item came back, and it registered once.
  EXPECT_EQ(again->items(), std::vector<std::string>{name});
}

}  // namespace
