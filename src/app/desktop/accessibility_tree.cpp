// The record of a frame turned into the accessibility tree, and what changed since the last one.
#include "desktop/accessibility_tree.hpp"

#include <algorithm>
#include <functional>
#include <tuple>

namespace wrenharbor::accessibility {

namespace {

Key mix(Key seed, Key value) {
  // splitmix64 over the pair: keys of siblings and of nested nodes spread well apart.
  Key z = seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z == window_key ? 1 : z;
}

bool has_word(std::string_view words, std::string_view word) {
  for (std::size_t at = 0; at < words.size();) {
    std::size_t end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(at, end - at) == word) return true;
    at = end + 1;
  }
  return false;
}

// The role of a recorded entry; false for what the tree leaves out (a tooltip becomes the
// description of its widget instead).
bool role_of(std::string_view role, Role& out) {
  struct Pair {
    std::string_view name;
    Role role;
  };
  static constexpr Pair roles[] = {
      {"button", Role::PushButton},     {"text", Role::Label},         {"row", Role::Panel},
      {"radio button", Role::RadioButton}, {"switch", Role::ToggleButton}, {"link", Role::Link},
      {"heading", Role::Heading},       {"card", Role::Panel},         {"separator", Role::Separator},
      {"entry", Role::Entry},           {"password text", Role::PasswordText}, {"combo box", Role::ComboBox},
      {"spin button", Role::SpinButton}, {"progress bar", Role::ProgressBar}, {"image", Role::Image},
      {"dialog", Role::Dialog},         {"panel", Role::Panel},        {"text field", Role::Entry},
      {"menu", Role::Menu},             {"menu item", Role::MenuItem},
  };
  for (const Pair& p : roles) {
    if (p.name == role) {
      out = p.role;
      return true;
    }
  }
  return false;
}

std::uint32_t states_of(const ui::Drawn& d, Role role) {
  std::uint32_t s = Showing;
  if (!has_word(d.state, "disabled")) s |= Enabled;
  if (d.focusable) s |= Focusable;
  if (d.focused || has_word(d.state, "focused")) s |= Focused;
  switch (role) {
    case Role::ToggleButton:
      s |= Checkable;
      if (has_word(d.state, "on")) s |= Checked;
      break;
    case Role::RadioButton:
      s |= Checkable;
      if (has_word(d.state, "selected")) s |= Checked;
      break;
    case Role::MenuItem:
    case Role::PushButton:
      // Side-panel rows, segments and menu items say which one is chosen.
      if (has_word(d.state, "selected")) s |= Selectable | Selected;
      break;
    case Role::Entry:
    case Role::PasswordText:
      s |= Editable | SingleLine;
      break;
    case Role::ComboBox:
      s |= Expandable;
      if (has_word(d.state, "expanded")) s |= Expanded;
      break;
    default: break;
  }
  return s;
}

// Bytes of one UTF-8 character that a listener should not hear: icons of the private-use area
// U+E000..U+F8FF, the marks U+200E, U+200F, U+061C and the embeddings and isolates
// U+202A..U+202E and U+2066..U+2069. Its length, or 0 for a character to keep.
std::size_t silent(std::string_view t, std::size_t at) {
  const auto b = [&](std::size_t i) { return at + i < t.size() ? static_cast<unsigned char>(t[at + i]) : 0u; };
  if (b(0) == 0xEE && b(1) != 0 && b(2) != 0) return 3;
  if (b(0) == 0xEF && b(1) >= 0x80 && b(1) <= 0xA3 && b(2) != 0) return 3;
  if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE))) return 3;
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return 3;
  if (b(0) == 0xD8 && b(1) == 0x9C) return 2;
  return 0;
}

}  // namespace

namespace {

// A tooltip that only repeats the name (an icon button's) adds nothing to hear.
std::string description_of(std::string_view tooltip, const std::string& name) {
  std::string description = spoken(tooltip);
  return description == name ? std::string() : description;
}

}  // namespace

std::string spoken(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t skip = silent(text, at)) {
      at += skip;
      continue;
    }
    out += text[at++];
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out.erase(out.find_last_not_of(' ') + 1);
  out.erase(0, first);
  return out;
}

void Changes::clear() {
  removed.clear();
  added.clear();
  renamed.clear();
  described.clear();
  states.clear();
  text.clear();
  focus = window_key;
}

const Changes& Tree::update(std::span<const ui::Drawn> record) {
  ++generation_;
  changes_.clear();
  keys_.assign(record.size(), window_key);
  order_.clear();
  ordinals_.clear();
  std::vector<Key>& fresh = fresh_;
  fresh.clear();
  Key focused = window_key;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const ui::Drawn& d = record[i];
    Role role;
    if (!role_of(d.role, role)) continue;
    // A text field recorded by its kind says "hidden" for a secret.
    if (role == Role::Entry && has_word(d.state, "hidden")) role = Role::PasswordText;
    if (role == Role::Label && has_word(d.state, "heading")) role = Role::Heading;
    const Key parent = d.parent >= 0 && static_cast<std::size_t>(d.parent) < i ? keys_[static_cast<std::size_t>(d.parent)]
                                                                                : window_key;
    // A widget that takes input is known by its id; any other by its place among the
    // siblings of its role, so a text whose words change stays the same node.
    Key key;
    if (d.id != 0) {
      key = mix(parent, d.id);
    } else {
      const Key slot = mix(parent, std::hash<std::string_view>{}(d.role));
      key = mix(slot, ++ordinals_[slot]);
    }
    auto [it, is_new] = nodes_.try_emplace(key);
    // The same id drawn twice in one frame: the second is told apart by its place.
    while (!is_new && it->second.seen == generation_) {
      key = mix(key, i);
      std::tie(it, is_new) = nodes_.try_emplace(key);
    }
    keys_[i] = key;
    order_.push_back(key);
    Node& n = it->second;
    n.seen = generation_;
    const std::uint32_t states = states_of(d, role);
    const bool hidden = role == Role::PasswordText;
    if (is_new) {
      n.key = key;
      n.parent = parent;
      n.role = role;
      n.raw_label = d.label;
      n.name = spoken(d.label);
      n.raw_description = d.description;
      n.description = description_of(d.description, n.name);
      n.text = hidden ? std::string() : d.text;
      n.states = states;
      n.id = d.focusable ? d.id : 0;
      fresh.push_back(key);
    } else {
      if (n.raw_label != d.label) {
        n.raw_label = d.label;
        if (std::string name = spoken(d.label); name != n.name) {
          n.name = std::move(name);
          changes_.renamed.push_back(key);
        }
      }
      if (n.raw_description != d.description) {
        n.raw_description = d.description;
        if (std::string description = description_of(d.description, n.name); description != n.description) {
          n.description = std::move(description);
          changes_.described.push_back(key);
        }
      }
      if (!hidden && n.text != d.text) {
        n.text = d.text;
        changes_.text.push_back(key);
      }
      if (n.states != states) {
        changes_.states.emplace_back(key, n.states ^ states);
        n.states = states;
      }
      n.role = role;
      n.id = d.focusable ? d.id : 0;
    }
    n.x = d.min.x;
    n.y = d.min.y;
    n.width = d.max.x - d.min.x;
    n.height = d.max.y - d.min.y;
    if (focused == window_key && (states & Focused) != 0) focused = key;
  }

  if (order_ != last_order_) {
    // Something joined or left: the nodes not met this time go, with their former places.
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (it->second.seen == generation_) {
        ++it;
        continue;
      }
      changes_.removed.push_back(Placed{it->first, it->second.parent, index_in_parent(it->first)});
      it = nodes_.erase(it);
    }
    // From the last place to the first, so each former index stays right as siblings go.
    std::ranges::sort(changes_.removed, std::ranges::greater{}, &Placed::index);
    rebuild_children();
    for (Key key : fresh) {
      changes_.added.push_back(Placed{key, nodes_.at(key).parent, index_in_parent(key)});
    }
    last_order_.swap(order_);
    link_labels();
  } else if (!changes_.renamed.empty()) {
    link_labels();
  }
  if (focused != focused_) {
    focused_ = focused;
    changes_.focus = focused;
  }
  return changes_;
}

void Tree::rebuild_children() {
  for (auto& [parent, list] : children_) list.clear();
  for (Key key : order_) children_[nodes_.at(key).parent].push_back(key);
  std::erase_if(children_, [](const auto& entry) { return entry.second.empty() && entry.first != window_key; });
}

// A field is labelled by the nearest text before it in its container that bears its name.
void Tree::link_labels() {
  for (auto& [parent, list] : children_) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      Node& n = nodes_.at(list[i]);
      if (n.role == Role::Label) n.label_for = 0;
      if (n.role != Role::Entry && n.role != Role::PasswordText && n.role != Role::ComboBox &&
          n.role != Role::SpinButton)
        continue;
      n.labelled_by = 0;
      for (std::size_t j = i; j-- > 0;) {
        Node& label = nodes_.at(list[j]);
        if (label.role == Role::Label && label.name == n.name) {
          n.labelled_by = label.key;
          label.label_for = n.key;
          break;
        }
      }
    }
  }
}

const Node* Tree::find(Key key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

const std::vector<Key>& Tree::children(Key parent) const {
  static const std::vector<Key> none;
  auto it = children_.find(parent);
  return it == children_.end() ? none : it->second;
}

int Tree::index_in_parent(Key key) const {
  auto node = nodes_.find(key);
  if (node == nodes_.end()) return -1;
  const auto& siblings = children(node->second.parent);
  auto at = std::ranges::find(siblings, key);
  return at == siblings.end() ? -1 : static_cast<int>(at - siblings.begin());
}

}  // namespace wrenharbor::accessibility
