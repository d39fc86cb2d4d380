// The busy mark of a sync that runs.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

void spinner_at(ImVec2 centre, float diameter, ImU32 colour) {
  constexpr float pi = 3.14159265f;
  // Three quarters of a circle, one turn a second; mirrored layouts turn it the other way.
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2 * pi * (ui::rtl() ? -1.0f : 1.0f);
  const float radius = diameter / 2 - diameter / 10;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(centre, radius, start, start + 1.5f * pi, 32);
  list->PathStroke(colour, 0, std::max(1.5f, diameter / 8));
  ui::record("spinner", "", "busy", ImVec2(centre.x - diameter / 2, centre.y - diameter / 2),
             ImVec2(centre.x + diameter / 2, centre.y + diameter / 2));
  ui::request_repaint();
}

Response spinner(float diameter, ImU32 colour) {
  const ImRect rect = ui::allocate(ImVec2(diameter, diameter));
  spinner_at(rect.GetCenter(), diameter, colour);
  Response r;
  r.min = rect.Min;
  r.max = rect.Max;
  return r;
}

}  // namespace wrenharbor::widgets
