#pragma once
// What one frame drew: every widget of the kit adds one entry with its role, label, state
// and rectangle, and every card, row and dialog opens a container that the entries drawn
// inside it belong to. Tests find and press widgets through it, keyboard focus walks it in
// reading order, and the accessibility bridge publishes it. Used on the window's thread only.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace wrenharbor::ui {

struct Drawn {
  std::string role;   // "button", "link", "switch", "text", "heading", "card", "row", ...
  std::string label;  // the text as the program passed it (logical order, before reordering)
  std::string state;  // "" or words the role defines: "disabled", "on", "off", "selected", ...;
                      // a text that heads a page says "heading"
  ImVec2 min;         // the widget's rectangle on the screen, in points
  ImVec2 max;
  ImGuiID id = 0;            // the toolkit id of a widget that takes input; 0 for none
  std::string description;   // the tooltip the widget shows, if any
  std::string text;          // a field's content; always empty for a hidden field
  int parent = -1;           // the entry of the enclosing container; -1 for the window itself
  bool focusable = false;    // keyboard focus can reach it (enabled and taking input)
  bool focused = false;      // it has the keyboard focus
  bool operator==(const Drawn&) const = default;
};

// Starts the record of a new frame (the window host calls it before drawing).
void begin_record();
// Adds one drawn widget to the current frame's record, inside the innermost open container.
void record(std::string_view role, std::string_view label, std::string_view state, ImVec2 min, ImVec2 max);
void record(Drawn entry);
// The widgets the current frame has drawn so far, in drawing order.
const std::vector<Drawn>& recorded();
// The first recorded widget of that role whose label is `label`, or none.
const Drawn* find_recorded(std::string_view role, std::string_view label);

// Opens a container ("card", "row", "dialog", "panel") named by `title`; with no title it is
// named by the first heading drawn inside it, else by its first text. Returns its entry.
std::size_t begin_container(std::string_view role, std::string_view title = {});
// Closes the innermost container, which covers the rectangle.
void end_container(ImVec2 min, ImVec2 max);
// The entry recorded last, to add to what its widget said (none in an empty record).
Drawn* last_recorded();
// Gives the recorded widget with that id the tooltip text as its description.
void describe(ImGuiID id, std::string_view description);

}  // namespace wrenharbor::ui
