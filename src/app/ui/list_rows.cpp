// Rows of long lists.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font ROW_ICON{theme::Family::Icons, 15};

// One line of a row between left and right from `top`, cut to that width; the whole text as a
// tooltip when it was cut. Recorded after the row's other lines are placed, in reading order.
ui::Drawn row_line(ImDrawList* list, const RowLine& line, float left, float right, float top) {
  bool cut = false;
  const std::string shown = ui::cut_to_width(line.font, line.text, std::max(1.0f, right - left), &cut);
  const float width = ui::text_size(line.font, shown).x;
  const float x = ui::rtl() ? right - width : left;
  const ImRect rect(x, top, x + width, top + ui::line_height(line.font));
  ui::draw_text(list, line.font, line.colour, rect.Min, shown);
  if (cut) {
    const Response r = ui::interact(ui::widget_id("row-line", line.text), rect, false, true);
    tooltip(r, line.text);
  }
  return ui::Drawn{"text", std::string(line.text), cut ? "cut" : "", rect.Min, rect.Max};
}

}  // namespace

Response list_row(std::string_view glyph, ImU32 glyph_colour, RowLine main, std::optional<RowLine> second,
                  std::optional<RowLine> trailing, float min_height) {
  const float text_height = ui::line_height(main.font) + (second ? 1 + ui::line_height(second->font) : 0);
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), std::max(min_height, text_height)));
  Response row;
  row.min = rect.Min;
  row.max = rect.Max;
  ui::record("list item", main.text, "", rect.Min, rect.Max);
  if (!ImGui::IsRectVisible(rect.Min, rect.Max)) {
    // Scrolled away: only the record, so that a reader of it still finds every row.
    ui::record("text", main.text, "", rect.Min, rect.Max);
    if (second) ui::record("text", second->text, "", rect.Min, rect.Max);
    if (trailing) ui::record("text", trailing->text, "", rect.Min, rect.Max);
    return row;
  }
  row.hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max) && ImGui::IsWindowHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float left = rect.Min.x;
  const float right = rect.Max.x;
  const float centre = rect.GetCenter().y;
  const float gap = ImGui::GetStyle().ItemSpacing.x;

  const float glyph_width = ui::text_size(ROW_ICON, glyph).x;
  ui::draw_text(list, ROW_ICON, glyph_colour,
                ImVec2(ui::start_anchored(left, right, 0, glyph_width), centre - ui::line_height(ROW_ICON) / 2), glyph);

  float far_width = 0;
  ImRect far;
  if (trailing) {
    const ImVec2 size = ui::text_size(trailing->font, trailing->text);
    const float x = ui::rtl() ? left : right - size.x;
    const ImVec2 at(x, centre - ui::line_height(trailing->font) / 2);
    ui::draw_text(list, trailing->font, trailing->colour, at, trailing->text);
    far = ImRect(at, ImVec2(at.x + size.x, at.y + ui::line_height(trailing->font)));
    far_width = size.x + gap;
  }

  // The lines take what lies between the glyph and the trailing text.
  const float lines_left = ui::rtl() ? left + far_width : left + glyph_width + gap;
  const float lines_right = ui::rtl() ? right - glyph_width - gap : right - far_width;
  const float top = centre - text_height / 2;
  ui::record(row_line(list, main, lines_left, lines_right, top));
  if (second) ui::record(row_line(list, *second, lines_left, lines_right, top + ui::line_height(main.font) + 1));
  if (trailing) ui::record("text", trailing->text, "", far.Min, far.Max);
  return row;
}

}  // namespace wrenharbor::widgets
