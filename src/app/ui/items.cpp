// The toolkit's own widgets that the kit and the pages draw (text fields, number fields, combo
// boxes), in the record and the keyboard order like the kit's widgets.
#include <imgui_internal.h>

#include <string>

#include "ui/keyboard.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

void last_item(std::string_view role, std::string_view name, std::string_view text, std::string_view state) {
  const ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  const ImRect rect = g.LastItemData.Rect;
  const bool enabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  const bool field = role == "entry" || role == "password text" || role == "text field";
  ui::Drawn entry;
  entry.role = role;
  entry.label = name;
  entry.state = state;
  if (!enabled && (" " + entry.state + " ").find(" disabled ") == std::string::npos)
    entry.state += entry.state.empty() ? "disabled" : " disabled";
  entry.min = rect.Min;
  entry.max = rect.Max;
  entry.id = id;
  // A hidden field's text never leaves its form.
  const bool hidden = role == "password text" || (" " + entry.state + " ").find(" hidden ") != std::string::npos;
  if (!hidden) entry.text = text;
  entry.focusable = enabled && id != 0;
  entry.focused = entry.focusable && ui::has_focus(id);
  if (entry.focusable) ui::note_focusable(id, rect, field);
  ui::record(std::move(entry));
}

void recorded_takes_input(ImGuiID id, std::string_view value) {
  ui::Drawn* entry = ui::last_recorded();
  if (entry == nullptr || id == 0) return;
  const bool enabled = entry->state.find("disabled") == std::string::npos;
  entry->id = id;
  entry->text = value;
  entry->focusable = enabled;
  entry->focused = enabled && ui::has_focus(id);
  if (enabled) ui::note_focusable(id, ImRect(entry->min, entry->max), false);
}

}  // namespace wrenharbor::widgets
