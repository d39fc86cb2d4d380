// The text field and the spinner.
#include "ui/inputs.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <string>

#include "ui/draw.hpp"
#include "ui/fonts.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

ui::Response text_field(std::string_view label, std::string& text, ImVec2 size) {
  const auto& p = theme::palette();
  constexpr theme::Font font{theme::Family::Proportional, 13};
  const ImRect rect = ui::allocate(size);
  ImFont* face = theme::find(font);
  ImGui::PushFont(face);
  const float font_height = ImGui::GetFontSize();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, std::max(0.0f, (size.y - font_height) / 2)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, p.control);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, p.control_hover);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, p.control);
  ImGui::PushStyleColor(ImGuiCol_Border, p.control_border);
  ImGui::PushStyleColor(ImGuiCol_Text, p.text);
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::SetNextItemWidth(size.x);
  const std::string id = "##field-" + std::string(label);
  ui::Response r;
  r.clicked = ImGui::InputText(id.c_str(), &text);
  r.id = ImGui::GetItemID();
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  r.min = rect.Min;
  r.max = rect.Max;
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
  last_item("text field", label, text);
  return r;
}

void spinner_at(ImDrawList* list, ImVec2 centre, float size, ImU32 colour) {
  constexpr float TURN = 2 * IM_PI;
  const float radius = size / 2 - 1;
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * TURN;
  list->PathArcTo(centre, radius, start, start + TURN * 0.7f, 24);
  list->PathStroke(colour, 0, std::max(1.5f, size / 8));
  ui::request_repaint();
}

}  // namespace wrenharbor::widgets
