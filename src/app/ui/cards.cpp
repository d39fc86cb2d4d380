// Cards, card titles, two-sided rows, page headers and setting labels.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"
#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

// Wrapped lines drawn at the start edge of [left, right] from `top`; returns the height used.
float draw_lines(ImDrawList* list, const std::vector<std::string>& lines, theme::Font font, ImU32 colour, float left,
                 float right, float top) {
  // Each line is measured by itself, because its x depends on its own width when lines sit flush
  // right. An empty list draws nothing and returns 0.
  float y = top;
  for (const auto& l : lines) {
    const float w = ui::text_size(font, l).x;
    ui::draw_text(list, font, colour, ImVec2(ui::start_anchored(left, right, 0, w), y), l);
    y += ui::line_height(font);
  }
  return y - top;
}

}  // namespace

// Opens a card whose size is not known yet. The corner and the draw splitter stay in the Frame, so
// the same object must reach end_frame() after the body is drawn.
void begin_frame(Frame& frame) {
  ui::begin_container("card");
  const float left = ui::region_left();
  const float right = ui::region_right();
  frame.top_left = ImVec2(left, ui::next_y());
  ImDrawList* list = ImGui::GetWindowDrawList();
  frame.splitter.Split(list, 2);
  // The body goes to channel 1, leaving channel 0 for the background that end_frame() can draw
  // only once the height is known.
  frame.splitter.SetCurrentChannel(list, 1);
  ImGui::SetCursorScreenPos(ImVec2(left + frame.margin, frame.top_left.y + frame.vertical_margin()));
  // The right edge never falls left of the left one: a region from 0 to 20 with a margin of 16
  // would give 16 to 4, and becomes 16 to 16.
  ui::begin_column(left + frame.margin, std::max(left + frame.margin, right - frame.margin), ui::rtl());
}

ImRect end_frame(Frame& frame) {
  // Closes the column that begin_frame() opened, so scopes opened inside the body must already be
  // closed.
  const ImRect body = ui::end_scope();
  const float left = frame.top_left.x;
  const float right = body.Max.x + frame.margin;
  // The inner maximum gives an empty card both its margins. With the top at 100 and a vertical
  // margin of 12, a body ending at 180 puts the bottom at 192, and one ending at or above 112 puts
  // it at 124.
  const float bottom = std::max(body.Max.y, frame.top_left.y + frame.vertical_margin()) + frame.vertical_margin();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Merging places channel 0 beneath channel 1, so the fill lands behind the body although it is
  // drawn later.
  frame.splitter.SetCurrentChannel(list, 0);
  list->AddRectFilled(frame.top_left, ImVec2(right, bottom), frame.fill, frame.rounding);
  list->AddRect(frame.top_left, ImVec2(right, bottom), frame.border, frame.rounding, 0, 1);
  frame.splitter.Merge(list);
  // Back at the card's corner, the card is allocated as one rectangle with its margins included,
  // and the same rectangle closes the container.
  ImGui::SetCursorScreenPos(frame.top_left);
  const ImRect rect = ui::allocate(ImVec2(right - left, bottom - frame.top_left.y));
  ui::end_container(rect.Min, rect.Max);
  return rect;
}

Response card_title(std::string_view glyph, std::string_view title, std::string_view subtitle) {
  const auto& p = theme::palette();
  constexpr theme::Font icon_font{theme::Family::Icons, 16};
  constexpr theme::Font title_font{theme::Family::Semibold, 14};
  constexpr theme::Font subtitle_font{theme::Family::Proportional, 12.5f};
  const float left = ui::region_left();
  const float right = ui::region_right();
  const float width = right - left;
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // The glyph is measured first because the title wraps in what it leaves: a width of 300 with a
  // glyph of 16 and a gap of 8 leaves 276.
  const float icon_w = ui::text_size(icon_font, glyph).x;
  // The row: the glyph at the start, then the title wrapping in what is left; both aligned to top.
  const std::vector<std::string> title_lines = ui::wrap(title_font, title, std::max(1.0f, width - icon_w - gap));
  const float title_h = ui::line_height(title_font) * static_cast<float>(title_lines.size());
  const ImRect row = ui::allocate(ImVec2(width, std::max(title_h, ui::line_height(icon_font))));
  ImDrawList* list = ImGui::GetWindowDrawList();
  ui::draw_text(list, icon_font, p.icon_tint, ImVec2(ui::start_anchored(left, right, 0, icon_w), row.Min.y), glyph);
  // The title's box lies on the side away from the glyph, so both edges swap roles with the
  // reading direction while the width stays the same.
  const float title_left = ui::rtl() ? left : left + icon_w + gap;
  const float title_right = ui::rtl() ? right - icon_w - gap : right;
  draw_lines(list, title_lines, title_font, p.text, title_left, title_right, row.Min.y);
  ui::record("heading", title, "", row.Min, row.Max);
  // The response returned belongs to the subtitle; without one the caller gets a default response,
  // never the title's interaction.
  if (subtitle.empty()) return ui::Response{};
  return label(subtitle, subtitle_font, p.text_secondary);
}

Response setting_label(std::string_view title, std::string_view description) {
  const auto& p = theme::palette();
  // Tightens only the vertical spacing. The pop has to wait until the column is finished, since
  // both labels are laid out inside it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
  auto [title_response, column] = bidi::column([&] {
    Response t = label(title, {theme::Family::Medium, 13}, p.text);
    if (!description.empty()) label(description, {theme::Family::Proportional, 12}, p.text_faint);
    return t;
  });
  ImGui::PopStyleVar();
  (void)column;
  // Hover and clicks reported to the caller are those of the title, not of the description or the
  // whole column.
  return title_response;
}

// Starts a row of text beside actions. The order is this call, the text, begin_actions_side(), the
// actions, end_sides(), with the same Sides throughout. The text must be laid out before the
// actions are measured, so it uses the width they took in the previous frame.
Sides begin_text_side() {
  ui::begin_container("row");
  Sides s{};
  // The key travels in Sides, so end_sides() writes the slot that was read here.
  s.key = ImGui::GetID("actions-width");
  const float remembered = ImGui::GetStateStorage()->GetFloat(s.key, 0);
  s.left = ui::region_left();
  s.right = ui::region_right();
  // A row of 500 with remembered actions of 120 gives the text 500 - 120 - 16 = 364. On the first
  // frame nothing is remembered, so the text gets 484 and the actions' column is zero wide.
  const float text_width = std::max(s.right - s.left - remembered - 16, 80.0f);
  s.top = ui::next_y();
  if (ui::rtl()) {
    s.text_left = s.right - text_width;
    s.text_right = s.right;
    s.actions_left = s.left;
    s.actions_right = std::max(s.left, s.text_left - 16);
  } else {
    s.text_left = s.left;
    s.text_right = s.left + text_width;
    s.actions_left = std::min(s.right, s.text_right + 16);
    s.actions_right = s.right;
  }
  ImGui::SetCursorScreenPos(ImVec2(s.text_left, s.top));
  ui::begin_column(s.text_left, s.text_right, ui::rtl());
  return s;
}

void begin_actions_side(Sides& sides) {
  // The text's bottom is kept because the actions start again at the row's top; end_sides() needs
  // both to find the height.
  sides.text_bottom = ui::end_scope().Max.y;
  ImGui::SetCursorScreenPos(ImVec2(sides.actions_left, sides.top));
  ui::begin_column(sides.actions_left, sides.actions_right, false);
  // The actions start at the end edge: right to left in a left-to-right layout, and the other way.
  ui::begin_row(!ui::rtl());
}

void end_sides(const Sides& sides) {
  // Scopes close innermost first: the row, whose rectangle tells the width used, then the column
  // around it.
  const ImRect actions = ui::end_scope();
  ui::end_scope();
  // The width the actions used lays the text out next frame; a change of half a point or less
  // is not worth another frame.
  const float used = actions.GetWidth();
  const float remembered = ImGui::GetStateStorage()->GetFloat(sides.key, 0);
  if (std::fabs(used - remembered) > 0.5f) {
    ImGui::GetStateStorage()->SetFloat(sides.key, used);
    // This frame was laid out with the old width, so another one is needed; the requests stop once
    // the width repeats within the tolerance.
    ui::request_repaint();
  }
  // The taller side decides the row's height, so what follows clears both.
  const float bottom = std::max(sides.text_bottom, actions.Max.y);
  ImGui::SetCursorScreenPos(ImVec2(sides.left, sides.top));
  const ImRect row = ui::allocate(ImVec2(sides.right - sides.left, std::max(0.0f, bottom - sides.top)));
  ui::end_container(row.Min, row.Max);
}

void page_header_text(std::string_view title, std::string_view subtitle) {
  const auto& p = theme::palette();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  // The entry that this label records is the one marked as heading below, so nothing else may be
  // recorded between the two.
  label(title, {theme::Family::Semibold, 22}, p.text);
  // The page's title is the heading a reader jumps to.
  if (ui::Drawn* entry = ui::last_recorded()) entry->state += entry->state.empty() ? "heading" : " heading";
  if (!subtitle.empty()) label(subtitle, {theme::Family::Proportional, 13}, p.text_secondary);
  ImGui::PopStyleVar();
}

}  // namespace wrenharbor::widgets
