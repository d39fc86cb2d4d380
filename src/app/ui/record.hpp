#pragma once
// What one frame drew: every widget of the kit adds one entry with its role, label, state
// and rectangle. Tests find and press widgets through it (and a screen reader bridge could
// read it); the program itself never reads it. Used on the window's thread only.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace wrenharbor::ui {

struct Drawn {
  std::string role;   // "button", "link", "switch", "text", "heading", ...
  std::string label;  // the text as the program passed it (logical order, before reordering)
  std::string state;  // "" or a word the role defines: "disabled", "on", "off", "selected", ...
  ImVec2 min;         // the widget's rectangle on the screen, in points
  ImVec2 max;
  bool operator==(const Drawn&) const = default;
};

// Starts the record of a new frame (the window host calls it before drawing).
void begin_record();
// Adds one drawn widget to the current frame's record.
void record(std::string_view role, std::string_view label, std::string_view state, ImVec2 min, ImVec2 max);
// The widgets the current frame has drawn so far, in drawing order.
const std::vector<Drawn>& recorded();
// The first recorded widget of that role whose label is `label`, or none.
const Drawn* find_recorded(std::string_view role, std::string_view label);

}  // namespace wrenharbor::ui
