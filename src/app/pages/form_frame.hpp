#pragma once
// The frame that holds every sign-in form and step (see sign_in_forms.hpp).

#include <imgui.h>

#include "ui/layout.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::pages {

template <class Body>
void form_frame(Body&& body) {
  ui::space(4);
  const auto& p = theme::palette();
  widgets::Frame frame{p.control, 0, 8, 14, {}, {}};
  widgets::begin_frame(frame);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  body();
  ImGui::PopStyleVar();
  widgets::end_frame(frame);
}

}  // namespace wrenharbor::pages

namespace wrenharbor::pages {

// A top-aligned row, mirrored in right to left: the glyph in `font` and `colour`, `gap` points,
// then the body in a column that takes the rest of the width, aligned to the reading direction.
template <class Body>
void beside_icon(std::string_view glyph, theme::Font font, ImU32 colour, float gap, Body&& body) {
  ui::begin_row(ui::rtl());
  const ui::Response icon = widgets::label(glyph, font, colour);
  const float left = ui::rtl() ? ui::region_left() : icon.max.x + gap;
  const float right = ui::rtl() ? icon.min.x - gap : ui::region_right();
  ui::begin_column(left, right > left ? right : left, ui::rtl());
  body();
  ui::end_scope();
  ui::end_scope();
}

}  // namespace wrenharbor::pages
