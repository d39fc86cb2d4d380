#pragma once
// What the pages share for their layout: the panels and scroll areas they draw in, the labels
// of buttons with an icon, and the colour of an account's status dot (side panel and accounts card).

#include <functional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/app.hpp"
#include "ui/fonts.hpp"

namespace wrenharbor::pages {

// The side panel's fixed width in points, whatever the window's width.
inline constexpr float side_panel_width = 232;

// Inner margins of a panel, in points.
struct Margins {
  float left, right, top, bottom;
};

// A panel over the rectangle: its fill painted, the body drawn in a region inset by the margins
// (mirrored in right to left: `left` is the start edge's margin), with no scroll bar of its own.
void panel(std::string_view id, const ImRect& rect, ImU32 fill, Margins margins, const std::function<void()>& body);

// A vertical scroll area that takes the width of the current region and `height` points (the
// rest of the region when 0 or less). Its body is laid out top-down, aligned to the start of the
// reading direction, so the kit's widgets inside it mirror as everywhere else.
void scroll_area(std::string_view id, float height, const std::function<void()>& body);

// A leading item `lead_width` wide at the start edge and the rest of the region beside it, `gap`
// apart, from the same top: the rest is drawn first, in a column aligned to the start, then the
// lead gets its rectangle (as high as the row, at least `min_height`), so it can centre itself.
void beside(float lead_width, float gap, float min_height, const std::function<void(const ImRect&)>& lead,
            const std::function<void()>& rest);
// Draws the body in a column over the rectangle (for an item placed by `beside`).
void inside(const ImRect& rect, const std::function<void()>& body);

// One line of text at its own width (never wrapped or cut), for the actions side of a row.
void plain_text(std::string_view text, theme::Font font, ImU32 colour);

// A button's label with its icon: the glyph, two spaces, the label.
inline std::string with_icon(std::string_view glyph, std::string_view label) {
  return std::string(glyph) + "  " + std::string(label);
}

// The status dot's colour of an account in the current palette.
ImU32 status_colour(Status::Kind kind);

// The page the central panel shows for `App.page`.
void route_page(App& app);

}  // namespace wrenharbor::pages
