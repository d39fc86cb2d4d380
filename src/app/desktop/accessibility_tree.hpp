#pragma once
// The accessibility tree of the window as a plain model: one node per widget, card, row and
// dialog of the frame's record, kept from frame to frame by a key made of the widget's id (or
// its place among its siblings when it has none) and its container's key, and the changes of
// one frame against the last one, which the bridge turns into the desktop's events. Nothing
// here talks to the bus, so the whole diff runs in tests without one.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/record.hpp"

namespace wrenharbor::accessibility {

enum class Role : std::uint8_t {
  PushButton,
  Link,
  ToggleButton,
  RadioButton,
  Entry,
  PasswordText,
  ComboBox,
  SpinButton,
  ProgressBar,
  Separator,
  Heading,
  Label,
  Image,
  Panel,
  Dialog,
  Menu,
  MenuItem,
};

// The states a node publishes, as bits.
enum State : std::uint32_t {
  Enabled = 1u << 0,  // also "sensitive"
  Focusable = 1u << 1,
  Focused = 1u << 2,
  Checkable = 1u << 3,
  Checked = 1u << 4,
  Selectable = 1u << 5,
  Selected = 1u << 6,
  Editable = 1u << 7,
  SingleLine = 1u << 8,
  Showing = 1u << 9,  // also "visible"
  Expandable = 1u << 10,
  Expanded = 1u << 11,
};

using Key = std::uint64_t;
// The window's own key: the parent of every top-level node.
inline constexpr Key window_key = 0;

struct Node {
  Key key = 0;
  Key parent = window_key;
  Role role = Role::Label;
  std::string name;         // without icon glyphs and direction marks
  std::string description;  // the tooltip, cleaned the same way
  std::string text;         // a visible field's content; never a hidden field's
  std::uint32_t states = 0;
  float x = 0, y = 0, width = 0, height = 0;  // points, from the window's top-left corner
  ImGuiID id = 0;                             // what "click" presses; 0 when nothing
  // A field's label: the text beside it in its container that names it (0 for none); and
  // for that text, the field it labels.
  Key labelled_by = 0;
  Key label_for = 0;
  // The record's texts this node was made from, so an unchanged label is not cleaned again.
  std::string raw_label, raw_description;
  std::uint64_t seen = 0;  // the last update that met it
};

// Where a node joined or left its container.
struct Placed {
  Key key;
  Key parent;
  int index;
};

// What one update changed. Removed nodes are listed with their former place and are gone from
// the tree already; added ones with their new place.
struct Changes {
  std::vector<Placed> removed;
  std::vector<Placed> added;
  std::vector<Key> renamed;
  std::vector<Key> described;
  std::vector<std::pair<Key, std::uint32_t>> states;  // the node and the state bits that flipped
  std::vector<Key> text;                              // a field whose content changed
  Key focus = window_key;                             // a node that took the focus, else window_key
  bool empty() const {
    return removed.empty() && added.empty() && renamed.empty() && described.empty() && states.empty() &&
           text.empty() && focus == window_key;
  }
  void clear();
};

// The name a listener hears for a label: without private-use characters (the icons) and
// bidirectional marks and isolates, trimmed of the spaces they leave.
std::string spoken(std::string_view text);

class Tree {
 public:
  // Reads one frame's record; the changes since the last update (all empty when nothing changed).
  const Changes& update(std::span<const ui::Drawn> record);

  const Node* find(Key key) const;
  // The children of a node (window_key for the window's), in reading order.
  const std::vector<Key>& children(Key parent) const;
  int index_in_parent(Key key) const;
  std::size_t size() const { return nodes_.size(); }

 private:
  void rebuild_children();
  void link_labels();

  std::unordered_map<Key, Node> nodes_;
  std::unordered_map<Key, std::vector<Key>> children_;
  std::vector<Key> order_, last_order_;  // keys in record order, this update and the last
  std::vector<Key> keys_;                // the key of each record entry (0 for one left out)
  std::vector<Key> fresh_;               // nodes new in this update
  std::unordered_map<Key, std::uint32_t> ordinals_;
  Changes changes_;
  Key focused_ = window_key;
  std::uint64_t generation_ = 0;
};

}  // namespace wrenharbor::accessibility
