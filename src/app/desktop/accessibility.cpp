// The accessibility tree published through ATK and the toolkit bridge.
//
// Why ATK and atk-bridge rather than the AT-SPI interfaces written over GDBus: the bridge is
// what GTK 3 and the large browsers use for their own drawn widgets, kept in step with the
// registry and the readers by the same maintainers (registration, the object cache, paths,
// peer-to-peer connections, the event filters by listener); here only the object model is
// ours. It needs no thread of its own: its connection is served by the default GLib context.
#include "desktop/accessibility.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "desktop/accessibility_tree.hpp"
#include "shell/system_look.hpp"
#include "ui/keyboard.hpp"

namespace wrenharbor::accessibility {

namespace {

// Window and Application objects both carry window_key, so the kind, not the key, tells them
// apart. Only a Node's key is looked up in the tree.
enum class Kind : std::uint8_t { Node, Window, Application };

}  // namespace

struct Bridge::Impl {
  std::function<void()> wake;
  // Shared with the start-up questions to the session bus, which hold their own references. The
  // destructor cancels it, and that is how a late answer learns that the bridge is gone.
  GCancellable* cancel = g_cancellable_new();
  bool connected = false;
  Tree tree;
  WindowView view;
  // What readers were last told about the window. frame() compares against these two so that a
  // signal goes out only on a change, and ref_state_set answers from them.
  bool published_shown = false;
  bool published_focused = false;
  AtkObject* application = nullptr;
  AtkObject* window = nullptr;
  // Filled lazily, so a node that no reader asked about and no event concerned has no entry. The
  // window and the application are held in the fields above, not here.
  std::unordered_map<Key, AtkObject*> objects;  // owning references

  // object_for makes a missing object, while existing only looks. Both return a borrowed pointer,
  // or null.
  AtkObject* object_for(Key key);
  AtkObject* existing(Key key) const;
  void apply(const Changes& changes);
  void join();
};

namespace {

// ---- The GObject types: one for every node, one more with the Text interface for fields ----

struct Accessible {
  // Must stay the first member: self() and ATK's casts treat a pointer to the Accessible and one
  // to its AtkObject as the same address.
  AtkObject parent;
  // Null once the node has left the tree or the bridge is destroyed. A reader's reference can keep
  // the object alive longer than either, so the callbacks test this before they reach the tree.
  Bridge::Impl* owner;
  Key key;
  Kind kind;
  // A plain pointer because GObject allocates zeroed memory and runs no C++ constructors or
  // destructors. It is null for objects that are not fields, and finalize deletes it.
  std::string* text;  // a field's text as last published
};
struct AccessibleClass {
  AtkObjectClass parent_class;
};

void component_init(AtkComponentIface* iface);
void action_init(AtkActionIface* iface);
void text_init(AtkTextIface* iface);
void accessible_class_init(AccessibleClass* klass);

GType accessible_type() {
  // A type name can be registered only once in a process, so the first call registers it and later
  // calls return the stored id.
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(
        ATK_TYPE_OBJECT, "WrenharborAccessible", sizeof(AccessibleClass),
        [](gpointer klass, gpointer) { accessible_class_init(static_cast<AccessibleClass*>(klass)); },
        sizeof(Accessible), nullptr, GTypeFlags{});
    const GInterfaceInfo component{[](gpointer iface, gpointer) { component_init(static_cast<AtkComponentIface*>(iface)); },
                                   nullptr, nullptr};
    const GInterfaceInfo action{[](gpointer iface, gpointer) { action_init(static_cast<AtkActionIface*>(iface)); },
                                nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    g_type_add_interface_static(type, ATK_TYPE_ACTION, &action);
  }
  return type;
}

GType field_type() {
  static GType type = 0;
  if (type == 0) {
    // No class init is needed here: GObject starts a derived class as a copy of its parent's class
    // structure, so the functions set by accessible_class_init carry over. Only the Text interface
    // is new.
    type = g_type_register_static_simple(accessible_type(), "WrenharborField", sizeof(AccessibleClass), nullptr,
                                         sizeof(Accessible), nullptr, GTypeFlags{});
    const GInterfaceInfo text{[](gpointer iface, gpointer) { text_init(static_cast<AtkTextIface*>(iface)); }, nullptr,
                              nullptr};
    g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
  }
  return type;
}

// The window: a readers' window, which says when it becomes the active one.
GType window_type() {
  static GType type = 0;
  if (type == 0) {
    type = g_type_register_static_simple(accessible_type(), "WrenharborWindow", sizeof(AccessibleClass), nullptr,
                                         sizeof(Accessible), nullptr, GTypeFlags{});
    // The interface has nothing to fill in, but the type must implement it for the "activate" and
    // "deactivate" signals that frame() emits to exist on the window object.
    const GInterfaceInfo window{[](gpointer, gpointer) {}, nullptr, nullptr};
    g_type_add_interface_static(type, ATK_TYPE_WINDOW, &window);
  }
  return type;
}

Accessible* self(gpointer object) { return reinterpret_cast<Accessible*>(object); }

// The node behind an object; none for the window, the application and a node that is gone.
const Node* node_of(gpointer object) {
  const Accessible* a = self(object);
  if (a->owner == nullptr || a->kind != Kind::Node) return nullptr;
  return a->owner->tree.find(a->key);
}

// Null means there is no list to read: the object is detached, its node is gone, or it is the
// application, whose children n_children and ref_child work out themselves.
const std::vector<Key>* children_of(gpointer object) {
  const Accessible* a = self(object);
  if (a->owner == nullptr) return nullptr;
  if (a->kind == Kind::Window) return &a->owner->tree.children(window_key);
  if (a->kind == Kind::Node && node_of(object) != nullptr) return &a->owner->tree.children(a->key);
  return nullptr;
}

// The root of GTK's own objects once the dialogs started GTK, which then answers for the
// toolkit's root: its windows (the dialogs) stand beside ours under the application.
AtkObject* gtk_root(AtkObject* application) {
  // Until GTK installs its own root, atk_get_root ends in the function set by join() and returns
  // the application itself. Passing that on would make n_children ask itself without end, so it
  // becomes null.
  AtkObject* root = atk_get_root();
  return root != application ? root : nullptr;
}

// The application has our window plus whatever GTK's root has: 1 without GTK, 3 when GTK has two
// windows.
gint n_children(AtkObject* object) {
  if (self(object)->kind == Kind::Application) {
    if (self(object)->owner == nullptr) return 0;
    AtkObject* gtk = gtk_root(object);
    return 1 + (gtk != nullptr ? atk_object_get_n_accessible_children(gtk) : 0);
  }
  const auto* children = children_of(object);
  return children != nullptr ? static_cast<gint>(children->size()) : 0;
}

// The caller gets a new reference and must release it, and the map keeps its own. Under the
// application, index 0 is our window and the others shift by one, so index 2 is child 1 of GTK's
// root. This numbering must match n_children.
AtkObject* ref_child(AtkObject* object, gint i) {
  Accessible* a = self(object);
  if (a->owner == nullptr || i < 0) return nullptr;
  if (a->kind == Kind::Application) {
    if (i == 0) return ATK_OBJECT(g_object_ref(a->owner->window));
    AtkObject* gtk = gtk_root(object);
    return gtk != nullptr ? atk_object_ref_accessible_child(gtk, i - 1) : nullptr;
  }
  const auto* children = children_of(object);
  if (children == nullptr || static_cast<std::size_t>(i) >= children->size()) return nullptr;
  AtkObject* child = a->owner->object_for((*children)[static_cast<std::size_t>(i)]);
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The window's 0 agrees with ref_child, which places it first under the application. The
// application has no parent, hence -1.
gint index_in_parent(AtkObject* object) {
  const Accessible* a = self(object);
  if (a->owner == nullptr) return -1;
  if (a->kind == Kind::Window) return 0;
  if (a->kind == Kind::Application) return -1;
  return a->owner->tree.index_in_parent(a->key);
}

void add_states(AtkStateSet* set, std::uint32_t states, bool shown) {
  const std::pair<std::uint32_t, AtkStateType> mapping[] = {
      {Enabled, ATK_STATE_ENABLED},       {Enabled, ATK_STATE_SENSITIVE},  {Focusable, ATK_STATE_FOCUSABLE},
      {Focused, ATK_STATE_FOCUSED},       {Checkable, ATK_STATE_CHECKABLE}, {Checked, ATK_STATE_CHECKED},
      {Selectable, ATK_STATE_SELECTABLE}, {Selected, ATK_STATE_SELECTED},  {Editable, ATK_STATE_EDITABLE},
      {SingleLine, ATK_STATE_SINGLE_LINE}, {Expandable, ATK_STATE_EXPANDABLE}, {Expanded, ATK_STATE_EXPANDED}};
  for (const auto& [bit, state] : mapping)
    if ((states & bit) != 0) atk_state_set_add_state(set, state);
  // The tree keeps its last nodes while the window is hidden, so a node's own Showing bit is not
  // enough: the window must be shown too.
  if ((states & Showing) != 0 && shown) {
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  }
}

AtkStateSet* ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  const Accessible* a = self(object);
  if (a->owner == nullptr) {
    // A reader may still hold an object whose node or bridge has gone. Defunct tells it to drop
    // the object.
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  switch (a->kind) {
    case Kind::Application: break;
    case Kind::Window:
      atk_state_set_add_state(set, ATK_STATE_ENABLED);
      atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
      atk_state_set_add_state(set, ATK_STATE_RESIZABLE);
      if (a->owner->published_focused) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
      if (a->owner->published_shown) {
        atk_state_set_add_state(set, ATK_STATE_SHOWING);
        atk_state_set_add_state(set, ATK_STATE_VISIBLE);
      }
      break;
    case Kind::Node:
      if (const Node* n = node_of(object)) {
        add_states(set, n->states, a->owner->published_shown);
      } else {
        // The tree is updated before apply() detaches the objects of removed nodes, so for a
        // moment an object can have an owner but no node.
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
      }
      break;
  }
  return set;
}

// "Labelled by" from a field to the text that names it, and "label for" back.
AtkRelationSet* ref_relation_set(AtkObject* object) {
  AtkRelationSet* set = atk_relation_set_new();
  const Node* n = node_of(object);
  if (n == nullptr) return set;
  // A node was found, so the owner is not null here. Key 0 stands for no relation. object_for
  // makes the target if needed, so a reader can follow a label it has never asked about.
  const auto relate = [&](Key other, AtkRelationType type) {
    if (other == 0) return;
    AtkObject* target = self(object)->owner->object_for(other);
    if (target != nullptr) atk_relation_set_add_relation_by_type(set, type, target);
  };
  relate(n->labelled_by, ATK_RELATION_LABELLED_BY);
  relate(n->label_for, ATK_RELATION_LABEL_FOR);
  return set;
}

void accessible_class_init(AccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = &n_children;
  atk->ref_child = &ref_child;
  atk->get_index_in_parent = &index_in_parent;
  atk->ref_state_set = &ref_state_set;
  atk->ref_relation_set = &ref_relation_set;
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    delete self(object)->text;
    self(object)->text = nullptr;
    // This goes straight to ATK's class rather than to the parent of the object's own class. For a
    // field or the window that parent is WrenharborAccessible, whose finalize is this same
    // function, and the call would never end.
    G_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->finalize(object);
  };
}

// ---- Component: the place on the screen ----

void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  const Accessible* a = self(component);
  // The outputs are already zero, so an object with no place reports an empty rectangle instead of
  // unset values.
  if (a->owner == nullptr || a->kind == Kind::Application) return;
  const WindowView& view = a->owner->view;
  // The window itself covers the whole view from 0, 0. A node replaces all four values with its
  // own.
  float left = 0, top = 0, w = view.width, h = view.height;
  if (a->kind == Kind::Node) {
    const Node* n = node_of(component);
    if (n == nullptr) return;
    left = n->x;
    top = n->y;
    w = n->width;
    h = n->height;
  }
  *x = static_cast<gint>(left * view.scale);
  *y = static_cast<gint>(top * view.scale);
  *width = static_cast<gint>(w * view.scale);
  *height = static_cast<gint>(h * view.scale);
  // The origin is added after scaling, so it must already be in scaled units. With scale 2, a node
  // at 10, 20 lies at 20, 40 in the window, and with the origin at 300, 200 it is at 320, 240 on
  // the screen. Without an origin function the position stays relative to the window.
  if (coords == ATK_XY_SCREEN && view.origin) {
    const auto [ox, oy] = view.origin();
    *x += ox;
    *y += oy;
  }
}

AtkLayer layer(AtkComponent* component) {
  return self(component)->kind == Kind::Window ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void component_init(AtkComponentIface* iface) {
  iface->get_extents = &extents;
  iface->get_layer = &layer;
}

// ---- Action: "click" ----

gint n_actions(AtkAction* action) {
  // An id of 0 marks a node that cannot be pressed, so it offers no action.
  const Node* n = node_of(action);
  return n != nullptr && n->id != 0 ? 1 : 0;
}

gboolean do_action(AtkAction* action, gint i) {
  const Node* n = node_of(action);
  if (n == nullptr || n->id == 0 || i != 0) return FALSE;
  // The press waits for the next frame, which draws the widget and acts on it as on a click.
  ui::press_next_frame(n->id);
  // An idle window might not draw for some time, and the press takes effect only in a frame. TRUE
  // therefore means that the press is queued, not that it has been carried out.
  if (self(action)->owner->wake) self(action)->owner->wake();
  return TRUE;
}

const gchar* action_name(AtkAction* action, gint i) { return n_actions(action) > i && i == 0 ? "click" : nullptr; }
const gchar* action_description(AtkAction*, gint) { return ""; }

void action_init(AtkActionIface* iface) {
  iface->get_n_actions = &n_actions;
  iface->do_action = &do_action;
  iface->get_name = &action_name;
  iface->get_localized_name = &action_name;
  iface->get_description = &action_description;
}

// ---- Text: a field's content (a hidden field has none to give) ----

const std::string& text_of(gpointer object) {
  // The result is a reference, so the empty answer needs an object that outlives the call. A
  // password field gets this one too, so its length is 0, its text is empty and apply() has no
  // text change to announce for it.
  static const std::string none;
  const Node* n = node_of(object);
  return n != nullptr && n->role != Role::PasswordText ? n->text : none;
}

// ATK counts offsets in characters, not bytes: "é" is two bytes in UTF-8 but counts as 1.
gint character_count(AtkText* text) { return static_cast<gint>(g_utf8_strlen(text_of(text).c_str(), -1)); }

gchar* get_text(AtkText* text, gint start, gint end) {
  const std::string& t = text_of(text);
  const glong count = g_utf8_strlen(t.c_str(), -1);
  // A negative end means up to the end of the text. With "héllo" the count is 5, so 1 to -1 gives
  // "éllo" and 1 to 3 gives "él". The caller frees the returned string, including the empty one.
  if (end < 0 || end > count) end = static_cast<gint>(count);
  if (start < 0) start = 0;
  if (start >= end) return g_strdup("");
  return g_utf8_substring(t.c_str(), start, end);
}

gint caret_offset(AtkText* text) { return character_count(text); }

gunichar character_at(AtkText* text, gint offset) {
  const std::string& t = text_of(text);
  // The range is checked first because g_utf8_offset_to_pointer does not check it and would walk
  // past the end of the string.
  if (offset < 0 || offset >= character_count(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(t.c_str(), offset));
}

// A single-line field is one line and one sentence; a character is itself.
gchar* string_at(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
  const gint count = character_count(text);
  // With "abc", offset 1 by character gives 1 to 2 and "b", and the same offset by line gives 0 to
  // 3 and "abc".
  if (granularity == ATK_TEXT_GRANULARITY_CHAR && offset >= 0 && offset < count) {
    *start = offset;
    *end = offset + 1;
  } else {
    *start = 0;
    *end = count;
  }
  return get_text(text, *start, *end);
}

void text_init(AtkTextIface* iface) {
  iface->get_text = &get_text;
  iface->get_character_count = &character_count;
  iface->get_caret_offset = &caret_offset;
  iface->get_character_at_offset = &character_at;
  iface->get_string_at_offset = &string_at;
}

// ---- Roles and the toolkit's root ----

AtkRole atk_role(Role role) {
  switch (role) {
    case Role::PushButton: return ATK_ROLE_PUSH_BUTTON;
    case Role::Link: return ATK_ROLE_LINK;
    case Role::ToggleButton: return ATK_ROLE_TOGGLE_BUTTON;
    case Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case Role::Entry: return ATK_ROLE_ENTRY;
    case Role::PasswordText: return ATK_ROLE_PASSWORD_TEXT;
    case Role::ComboBox: return ATK_ROLE_COMBO_BOX;
    case Role::SpinButton: return ATK_ROLE_SPIN_BUTTON;
    case Role::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case Role::Separator: return ATK_ROLE_SEPARATOR;
    case Role::Heading: return ATK_ROLE_HEADING;
    case Role::Label: return ATK_ROLE_LABEL;
    case Role::Image: return ATK_ROLE_IMAGE;
    case Role::Panel: return ATK_ROLE_PANEL;
    case Role::Dialog: return ATK_ROLE_DIALOG;
    case Role::Menu: return ATK_ROLE_MENU;
    case Role::MenuItem: return ATK_ROLE_MENU_ITEM;
  }
  return ATK_ROLE_UNKNOWN;
}

// Decides both the type of a node's object and whether it keeps a copy of its published text. The
// two must agree, since apply() sends text signals only for objects with such a copy.
bool is_field(Role role) { return role == Role::Entry || role == Role::PasswordText; }

// The one bridge's application object, for the toolkit's root.
AtkObject*& the_application() {
  // ATK's get_root is a plain C function pointer without user data, so it cannot carry the bridge
  // and reads the application from here. It is null before join() and again after the destructor.
  static AtkObject* application = nullptr;
  return application;
}

// The caller owns the one reference returned. The text stays null here because text_of needs the
// owner, key and kind in place before object_for can fill it.
AtkObject* make_object(GType type, Bridge::Impl* owner, Key key, Kind kind, AtkRole role, const char* name) {
  auto* object = ATK_OBJECT(g_object_new(type, nullptr));
  Accessible* a = self(object);
  a->owner = owner;
  a->key = key;
  a->kind = kind;
  a->text = nullptr;
  atk_object_set_role(object, role);
  atk_object_set_name(object, name);
  return object;
}

// The first argument holds the bits that changed, the second the states as they are now. One bit
// can give two entries: with Enabled and Focused changed and only Enabled now set, the result is
// enabled on, sensitive on, focused off. Showing needs no test of the window here, because frame()
// reaches apply() only while it is shown.
std::vector<std::pair<AtkStateType, bool>> flipped_states(std::uint32_t bits, std::uint32_t now) {
  std::vector<std::pair<AtkStateType, bool>> out;
  const std::pair<std::uint32_t, AtkStateType> mapping[] = {
      {Enabled, ATK_STATE_ENABLED},       {Enabled, ATK_STATE_SENSITIVE},  {Focusable, ATK_STATE_FOCUSABLE},
      {Focused, ATK_STATE_FOCUSED},       {Checked, ATK_STATE_CHECKED},    {Selectable, ATK_STATE_SELECTABLE},
      {Selected, ATK_STATE_SELECTED},     {Checkable, ATK_STATE_CHECKABLE}, {Editable, ATK_STATE_EDITABLE},
      {Showing, ATK_STATE_SHOWING},       {Showing, ATK_STATE_VISIBLE},     {Expanded, ATK_STATE_EXPANDED}};
  for (const auto& [bit, state] : mapping)
    if ((bits & bit) != 0) out.emplace_back(state, (now & bit) != 0);
  return out;
}

}  // namespace

AtkObject* Bridge::Impl::existing(Key key) const {
  if (key == window_key) return window;
  auto it = objects.find(key);
  return it == objects.end() ? nullptr : it->second;
}

// The object of a node, made at its first use (a reader's question or an event about it).
AtkObject* Bridge::Impl::object_for(Key key) {
  // Also ends the recursion below, since the window always has an object once the bridge has
  // joined.
  if (AtkObject* known = existing(key)) return known;
  const Node* n = tree.find(key);
  if (n == nullptr) return nullptr;
  // Missing ancestors are made first, up to the window, so that a reader can walk from any object
  // to the root. If one of them is not in the tree, no object is made.
  AtkObject* parent = object_for(n->parent);
  if (parent == nullptr) return nullptr;
  AtkObject* object = make_object(is_field(n->role) ? field_type() : accessible_type(), this, key, Kind::Node,
                                  atk_role(n->role), n->name.c_str());
  if (!n->description.empty()) atk_object_set_description(object, n->description.c_str());
  if (is_field(n->role)) self(object)->text = new std::string(text_of(object));
  atk_object_set_parent(object, parent);
  // The map takes over the reference from make_object, so callers that hand the object out must
  // add their own.
  objects.emplace(key, object);
  return object;
}

// Runs after the tree has taken the new frame, so questions asked from inside a signal are
// answered with the new state. Nodes without an object are mostly passed over, since no reader can
// hold anything outdated about them.
void Bridge::Impl::apply(const Changes& changes) {
  for (const Placed& gone : changes.removed) {
    auto it = objects.find(gone.key);
    if (it == objects.end()) continue;
    AtkObject* object = it->second;
    // Taken out of the map before any signal goes out: a listener may ask questions that add
    // objects, which can invalidate the iterator, and it must not find the removed one.
    objects.erase(it);
    // Detached before the signals, so that a reader asking about the object while it hears of the
    // removal already gets the defunct answers.
    self(object)->owner = nullptr;
    if (AtkObject* parent = existing(gone.parent))
      g_signal_emit_by_name(parent, "children-changed::remove", gone.index, object);
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    // Released last, because this may be the final reference and the two signals above still need
    // the object.
    g_object_unref(object);
  }
  for (const Placed& added : changes.added) {
    // Only a container a reader has seen can tell of its new child.
    AtkObject* parent = existing(added.parent);
    if (parent == nullptr) continue;
    if (AtkObject* child = object_for(added.key))
      g_signal_emit_by_name(parent, "children-changed::add", added.index, child);
  }
  for (Key key : changes.renamed) {
    // A key in this list and the ones below must be in the tree when it has an object, since its
    // node is read directly. Setting the name also notifies ATK of the property change, so no
    // signal is sent by hand.
    if (AtkObject* object = existing(key)) atk_object_set_name(object, tree.find(key)->name.c_str());
  }
  for (Key key : changes.described) {
    if (AtkObject* object = existing(key)) atk_object_set_description(object, tree.find(key)->description.c_str());
  }
  for (Key key : changes.text) {
    AtkObject* object = existing(key);
    if (object == nullptr || self(object)->text == nullptr) continue;
    std::string& published = *self(object)->text;
    const std::string& now = text_of(object);
    // An object made earlier in this same call already copied the new text, so there is no change
    // to announce for it.
    if (published == now) continue;
    const auto before = static_cast<gint>(g_utf8_strlen(published.c_str(), -1));
    published = now;
    // The change is told as a removal of the whole old text and an insertion of the whole new one,
    // with lengths in characters. Going from "ab" to "abc" sends delete 0, 2 and then insert 0, 3.
    // An empty side sends nothing.
    if (before > 0) g_signal_emit_by_name(object, "text-changed::delete", 0, before);
    const auto after = static_cast<gint>(g_utf8_strlen(published.c_str(), -1));
    if (after > 0) g_signal_emit_by_name(object, "text-changed::insert", 0, after);
  }
  for (const auto& [key, bits] : changes.states) {
    // A node that gains the focus gets an object even if no reader has asked about it, or the
    // focus move would go unheard. For other changes, including the loss of focus, only existing
    // objects matter.
    AtkObject* object = (bits & Focused) != 0 && key == changes.focus ? object_for(key) : existing(key);
    if (object == nullptr) continue;
    for (const auto& [state, on] : flipped_states(bits, tree.find(key)->states))
      atk_object_notify_state_change(object, state, on);
  }
}

namespace {

// The toolkit bridge hears our objects' signals through the toolkit's global event listeners
// ("Gtk:AtkObject:state-change", "Atk:AtkWindow:activate"): emission hooks on the signal of
// the named type. GTK brings its own; without GTK they are ours.
struct Hook {
  // GLib needs the signal as well as the hook's number to remove a hook, so both are kept under
  // the id given to the caller.
  guint signal;
  gulong hook;
};

std::unordered_map<guint, Hook>& hooks() {
  static std::unordered_map<guint, Hook> all;
  return all;
}

guint add_global_listener(GSignalEmissionHook listener, const gchar* event_type) {
  // "Gtk:AtkObject:state-change" gives three parts, of which the type and the signal are used. The
  // array ends at its first null, so the parts have to be tested in order.
  gchar** parts = g_strsplit(event_type, ":", 3);
  guint id = 0;
  if (parts[0] != nullptr && parts[1] != nullptr && parts[2] != nullptr) {
    const GType type = g_type_from_name(parts[1]);
    if (type != 0) {
      // The signal exists once its class or interface was made.
      gpointer made = G_TYPE_IS_INTERFACE(type) ? g_type_default_interface_ref(type) : g_type_class_ref(type);
      const guint signal = g_signal_lookup(parts[2], type);
      if (signal != 0) {
        // Ids are counted from 1, so that 0 can mean that the type or signal was not found and
        // nothing was added.
        static guint next = 0;
        id = ++next;
        // Detail 0 hears the signal with any detail. The listener gets a copy of the event name as
        // its data, and GLib frees that copy when the hook is removed.
        hooks()[id] = Hook{signal, g_signal_add_emission_hook(signal, 0, listener, g_strdup(event_type), g_free)};
      }
      if (G_TYPE_IS_INTERFACE(type)) {
        g_type_default_interface_unref(made);
      } else {
        g_type_class_unref(made);
      }
    }
  }
  g_strfreev(parts);
  return id;
}

void remove_global_listener(guint id) {
  auto it = hooks().find(id);
  if (it == hooks().end()) return;
  g_signal_remove_emission_hook(it->second.signal, it->second.hook);
  hooks().erase(it);
}

}  // namespace

void Bridge::Impl::join() {
  // The toolkit's root is our application; its name and the toolkit's are the program's.
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  // These are slots of ATK's utility class, so they hold for the whole process. GTK puts its own
  // there when it starts, which is the case gtk_root looks for.
  util->get_root = [] { return the_application(); };
  util->get_toolkit_name = [] { return "Wrenharbor"; };
  util->get_toolkit_version = [] { return "1"; };
  util->add_global_event_listener = &add_global_listener;
  util->remove_global_event_listener = &remove_global_listener;
  application = make_object(accessible_type(), this, window_key, Kind::Application, ATK_ROLE_APPLICATION, "Wrenharbor");
  window = make_object(window_type(), this, window_key, Kind::Window, ATK_ROLE_FRAME, "Wrenharbor");
  atk_object_set_parent(window, application);
  the_application() = application;
  // Comes last because the toolkit bridge asks for the root and adds its event listeners while it
  // starts: the slots above and the_application() must be in place by then.
  connected = atk_bridge_adaptor_init(nullptr, nullptr) == 0;
  // frame() ignored every frame until now, so one more is asked for to publish the tree even if
  // the window is idle.
  if (connected && wake) wake();
}

namespace {

// The question to the session bus on its way: it outlives a bridge that goes first, and then
// finds its cancellable cancelled.
struct Asking {
  // An own reference, so the flag can still be read after the bridge has gone. The pointer to the
  // Impl below is not owned and may be used only after that flag was found unset.
  GCancellable* cancel;
  Bridge::Impl* impl;
  ~Asking() { g_object_unref(cancel); }
};

void address_answered(GObject* source, GAsyncResult* answer, gpointer data) {
  // Takes ownership back from the C callback, so the question is freed on each way out.
  std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
  GError* error = nullptr;
  GVariant* address = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), answer, &error);
  if (address == nullptr) {
    g_error_free(error);  // no accessibility bus (or the bridge went): the window runs without one
    return;
  }
  const gchar* text = nullptr;
  g_variant_get(address, "(&s)", &text);
  // The bridge may go after the answer has arrived but before this runs, so success alone does not
  // prove that the Impl still exists. The text points into the variant and must be read before the
  // unref below.
  if (text != nullptr && *text != '\0' && !g_cancellable_is_cancelled(asking->cancel)) asking->impl->join();
  g_variant_unref(address);
}

void bus_answered(GObject*, GAsyncResult* result, gpointer data) {
  auto* asking = static_cast<Asking*>(data);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr || g_cancellable_is_cancelled(asking->cancel)) {
    if (error != nullptr) g_error_free(error);
    if (bus != nullptr) g_object_unref(bus);
    // No further call is made on this path, so the question is freed here. Otherwise
    // address_answered takes it over and frees it.
    delete asking;
    return;
  }
  // The session bus says where the accessibility bus is, starting it on demand; the toolkit
  // bridge asks again, at once, when it is known to be there.
  g_dbus_connection_call(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, asking->cancel, &address_answered, asking);
  // The pending call keeps its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace

// Always returns a bridge. When the accessibility bus is switched off or cannot be reached, it
// simply stays unconnected and frame() does nothing.
std::unique_ptr<Bridge> Bridge::start(std::function<void()> wake) {
  auto impl = std::make_unique<Impl>();
  impl->wake = std::move(wake);
  std::unique_ptr<Bridge> bridge(new Bridge(std::move(impl)));
  const char* disabled = std::getenv("NO_AT_BRIDGE");
  // Only a value that reads as the number 1 switches the bridge off: "0" or "yes", which atoi
  // turns into 0, leaves it on.
  if (disabled != nullptr && std::atoi(disabled) == 1) return bridge;
  if (!session_bus_known()) return bridge;
  // The raw Impl pointer stays valid when the bridge's unique_ptr is moved, because the Impl has
  // its own place on the heap.
  auto* asking = new Asking{G_CANCELLABLE(g_object_ref(bridge->impl_->cancel)), bridge->impl_.get()};
  g_bus_get(G_BUS_TYPE_SESSION, bridge->impl_->cancel, &bus_answered, asking);
  return bridge;
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() {
  // First of all, so that an answer still on its way never touches the Impl destroyed here.
  g_cancellable_cancel(impl_->cancel);
  g_object_unref(impl_->cancel);
  // The toolkit bridge is shut down while the objects still have their owner, and only then are
  // they detached and released.
  if (impl_->connected) atk_bridge_adaptor_cleanup();
  for (auto& [key, object] : impl_->objects) {
    self(object)->owner = nullptr;
    g_object_unref(object);
  }
  impl_->objects.clear();
  for (AtkObject* object : {impl_->window, impl_->application}) {
    if (object == nullptr) continue;
    // Both are detached before either is released, because a reference held elsewhere may keep
    // them alive after the Impl is gone.
    self(object)->owner = nullptr;
  }
  the_application() = nullptr;
  if (impl_->window) g_object_unref(impl_->window);
  if (impl_->application) g_object_unref(impl_->application);
}

bool Bridge::connected() const { return impl_->connected; }

void Bridge::frame(std::span<const ui::Drawn> record, const WindowView& view) {
  Impl& impl = *impl_;
  if (!impl.connected) return;
  impl.view.scale = view.scale;
  impl.view.width = view.width;
  impl.view.height = view.height;
  // The first origin function given is kept, and those of later frames are ignored. Scale and size
  // follow each frame, even while the window is hidden.
  if (!impl.view.origin) impl.view.origin = view.origin;
  if (view.shown != impl.published_shown) {
    // Stored before the signals, so that a reader asking for the window's states in response gets
    // the new value. The focus below follows the same order.
    impl.published_shown = view.shown;
    atk_object_notify_state_change(impl.window, ATK_STATE_SHOWING, view.shown);
    atk_object_notify_state_change(impl.window, ATK_STATE_VISIBLE, view.shown);
  }
  if (view.focused != impl.published_focused) {
    impl.published_focused = view.focused;
    atk_object_notify_state_change(impl.window, ATK_STATE_ACTIVE, view.focused);
    // Readers follow the active window by these signals.
    g_signal_emit_by_name(impl.window, view.focused ? "activate" : "deactivate");
  }
  // A hidden window keeps the tree of its last shown frame and costs nothing.
  if (!view.shown) return;
  const Changes& changes = impl.tree.update(record);
  // A frame that draws the same widgets again gives no changes and sends nothing.
  if (!changes.empty()) impl.apply(changes);
}

}  // namespace wrenharbor::accessibility
