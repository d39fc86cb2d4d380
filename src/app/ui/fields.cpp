// Text fields, and the toolkit's own widgets that pages draw, in the record and the keyboard order.
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/context.hpp"
#include "ui/draw.hpp"
#include "ui/keyboard.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

void record_item(std::string_view role, std::string_view name, std::string_view text, bool enabled) {
  const ImGuiContext& g = *GImGui;
  const ImGuiID id = g.LastItemData.ID;
  const ImRect rect = g.LastItemData.Rect;
  ui::Drawn entry;
  entry.role = role;
  entry.label = name;
  entry.state = enabled ? "" : "disabled";
  entry.min = rect.Min;
  entry.max = rect.Max;
  entry.id = id;
  entry.text = text;
  entry.focusable = enabled && id != 0;
  entry.focused = entry.focusable && ui::has_focus(id);
  if (entry.focusable) ui::note_focusable(id, rect, role == "entry" || role == "password text");
  ui::record(std::move(entry));
}

}  // namespace

Response field(std::string_view name, std::string& text, bool hidden, float width) {
  const ImRect rect = ui::allocate(ImVec2(width, 32));
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::PushID(name.data(), name.data() + name.size());
  const ImGuiID id = ImGui::GetID("##field");
  auto& k = ui::kit();
  // Focus from the keyboard or a press from outside puts the caret into the field.
  if (ui::take_press(id) || k.focus_field == id) {
    k.focus_field = 0;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::SetNextItemWidth(rect.GetWidth());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (32 - ImGui::GetFontSize()) / 2));
  const ImGuiInputTextFlags flags = hidden ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
  ImGui::InputText("##field", &text, flags);
  ImGui::PopStyleVar();
  Response r;
  r.id = ImGui::GetItemID();
  r.min = ImGui::GetItemRectMin();
  r.max = ImGui::GetItemRectMax();
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  r.clickable = true;
  record_item(hidden ? "password text" : "entry", name, hidden ? std::string_view() : std::string_view(text), true);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(after);
  return r;
}

void last_item(std::string_view role, std::string_view name, std::string_view text) {
  const bool enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
  record_item(role, name, text, enabled);
}

}  // namespace wrenharbor::widgets
