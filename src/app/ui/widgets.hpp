#pragma once
// The program's own widget kit, drawn over the toolkit: buttons, links, side-panel rows, cards,
// page headers, two-sided rows, segmented controls, a switch, option rows, a progress bar and a
// separator. Each is an immediate-mode function: called once per frame where it should appear,
// it takes its space, paints itself with the palette of the current style, mirrors itself when
// the style is right to left, adds itself to the frame's record and returns its response (or the
// index chosen) for the caller to act on. Texts are passed in logical order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/bidi.hpp"
#include "ui/fonts.hpp"
#include "ui/layout.hpp"
#include "ui/palette.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::widgets {

using ui::Response;

// Text with icons: sections of one line, each with its own font and colour.
struct Job {
  struct Section {
    std::string text;
    theme::Font font;
    ImU32 colour;
  };
  std::vector<Section> sections;
};

// The text split into runs of private-use characters (the icons, drawn in "icons" at the size + 1)
// and runs of all other characters (in the given font), all in the colour.
Job mixed(std::string_view text, theme::Font font, ImU32 colour);
ImVec2 job_size(const Job& job);
// Draws the job with its top-left corner at `at`, its sections in the reading direction.
void draw_job(ImDrawList* list, const Job& job, ImVec2 at);

// A border stroke; width 0 draws none.
struct Stroke {
  float width = 0;
  ImU32 colour = 0;
};

// A button of the label in "medium" 13, corner radius 8, at least 32 high; not drawn until added.
struct Button {
  std::string label;
  ImU32 text_colour;
  ImU32 fill;
  Stroke border;
  bool follows_states = false;  // takes the hovered and pressed visuals of the style's controls
  Response add(bool enabled) const;
};
Button button(std::string_view label, ImU32 text_colour, ImU32 fill, Stroke border);

Response primary(bool enabled, std::string_view label);
Response secondary(bool enabled, std::string_view label);
Response danger(bool enabled, std::string_view label);
Response link(std::string_view text);

Response icon_button(std::string_view glyph, std::string_view tooltip);
Response icon_circle(std::string_view glyph, ImU32 glyph_colour, ImU32 disc_colour, float diameter);

Response nav_item(std::string_view glyph, std::string_view label, bool selected);
struct StorageUse {
  std::uint64_t used;
  std::uint64_t total;
};
Response account_item(std::string_view name, ImU32 dot, std::optional<StorageUse> storage, bool selected);
Response provider_button(std::string_view label, float width);
Response choice(bool selected, std::string_view title, std::string_view description);

// One choosable segment of segmented_at.
struct Segment {
  std::string name;   // the accessible name
  std::string label;  // the text shown
  std::string hint;   // tooltip, empty for none
  bool enabled;       // it can be chosen
};

std::optional<std::size_t> segmented(std::span<const std::pair<std::string_view, std::string_view>> items,
                                     std::size_t selected);
float segmented_width(std::span<const std::string> labels);
std::optional<std::size_t> segmented_at(std::string_view id_salt, std::span<const Segment> segments,
                                        std::size_t selected, bool enabled, float end_x, float centre_y);

Response toggle_at(ImRect rect, ImGuiID id, bool on, std::string_view label);
void progress(std::optional<float> fraction);
void separator();
// The busy mark: an arc that turns, `diameter` wide, centred on `centre`, in the colour; it asks
// for the next frame while it is drawn. The sized form takes its own square in the layout.
void spinner_at(ImVec2 centre, float diameter, ImU32 colour);
Response spinner(float diameter, ImU32 colour);

Response card_title(std::string_view glyph, std::string_view title, std::string_view subtitle);
Response setting_label(std::string_view title, std::string_view description);

// Text the pages draw: wrapped to the scope's width (cards and pages), or one line cut with an
// ellipsis that shows the whole text as a tooltip when cut (secondary lines of list rows).
Response label(std::string_view text, theme::Font font, ImU32 colour);
Response line(std::string_view text, theme::Font font, ImU32 colour);

// Records the toolkit widget drawn just before (a text field, a number field, a combo box)
// under the label that names it, so that it joins the keyboard order (a field then takes the
// typing focus) and the accessibility tree. `role` is "entry" or "text field", "password
// text", "spin button" or "combo box"; `text` is its value as shown, never recorded for a
// hidden field (role "password text", or the state word "hidden"); `state` holds the role's
// words ("disabled" is added for a disabled item).
void last_item(std::string_view role, std::string_view name, std::string_view text, std::string_view state = {});
// The entry recorded last is a widget that takes input under `id` (a number field drawn by the
// kit over the toolkit's), showing `value`: it joins the keyboard order too.
void recorded_takes_input(ImGuiID id, std::string_view value);

// Shows the tooltip when the pointer has rested on the widget for the style's delay (0.35 s).
void tooltip(const Response& response, std::string_view text);

// --- Frames and rows that draw a body -------------------------------------------------------

struct Frame {
  ImU32 fill;
  ImU32 border;  // a transparent colour draws no border
  float rounding;
  float margin;
  ImDrawListSplitter splitter;
  ImVec2 top_left;
  float margin_y = -1;  // the margin above and below the body; below 0: `margin`
  float vertical_margin() const { return margin_y < 0 ? margin : margin_y; }
};
void begin_frame(Frame& frame);
ImRect end_frame(Frame& frame);

// A card: fill surface, border, corner radius 12, margin 18; the body takes the full width.
template <class Body>
auto card(Body&& body) {
  const auto& p = theme::palette();
  Frame frame{p.surface, p.border, 12, 18, {}, {}};
  begin_frame(frame);
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    body();
    end_frame(frame);
  } else {
    auto result = body();
    end_frame(frame);
    return result;
  }
}

// The same frame with margin 6, its rows touching.
template <class Body>
auto list_card(Body&& body) {
  const auto& p = theme::palette();
  Frame frame{p.surface, p.border, 12, 6, {}, {}};
  begin_frame(frame);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    body();
    ImGui::PopStyleVar();
    end_frame(frame);
  } else {
    auto result = body();
    ImGui::PopStyleVar();
    end_frame(frame);
    return result;
  }
}

// The two sides of a row: the text side at the start takes what the actions at the end leave
// (never less than 80); the actions' width is remembered from the last frame.
struct Sides {
  ImGuiID key;
  float left, right;  // the whole row
  float text_left, text_right;
  float actions_left, actions_right;
  float top;
  float text_bottom;
};
Sides begin_text_side();
void begin_actions_side(Sides& sides);  // ends the text side
void end_sides(const Sides& sides);

template <class Text, class Actions>
auto text_and_actions(Text&& text, Actions&& actions) {
  Sides sides = begin_text_side();
  if constexpr (std::is_void_v<std::invoke_result_t<Text>>) {
    text();
    begin_actions_side(sides);
    actions();
    end_sides(sides);
  } else {
    auto result = text();
    begin_actions_side(sides);
    actions();
    end_sides(sides);
    return result;
  }
}

void page_header_text(std::string_view title, std::string_view subtitle);
template <class Actions>
void page_header(std::string_view title, std::string_view subtitle, Actions&& actions) {
  text_and_actions([&] { page_header_text(title, subtitle); }, actions);
  ui::space(14);
}

// --- Long lists and value pickers --------------------------------------------------------------

// One line of text of a list row.
struct RowLine {
  std::string_view text;
  theme::Font font;
  ImU32 colour;
};

// One row of a long list, drawn in one piece: the glyph (family "icons", 15) at the start edge,
// beside it the main line with the optional second line 1 below it, and the optional trailing
// text at the far edge, all centred in a row of at least `min_height` across the scope. Both lines
// are cut to one line with an ellipsis and show the whole text as a tooltip when cut. A row
// outside the visible part of its window is recorded but neither measured nor painted, so a list
// of a thousand rows costs what its visible rows cost. Recorded as a "list item" of the main text,
// then one "text" per line.
Response list_row(std::string_view glyph, ImU32 glyph_colour, RowLine main, std::optional<RowLine> second,
                  std::optional<RowLine> trailing, float min_height);

// A field of a whole number in [min, max], with the unit after it (before it in right to left),
// 4 apart. Dragging changes the number; a double click (or Ctrl and a click) lets the user type
// one: only digits are taken, a number outside the range is held to it, and any other text leaves
// the value as it was. Recorded as a "spin button" of the accessible label, its state the value.
// Returns whether the value changed this frame.
bool number_field(std::string_view id_salt, std::string_view label, std::uint64_t& value, std::uint64_t min,
                  std::uint64_t max, std::string_view unit, float width = 64);

// A combo box `width` wide that shows `current` and, when opened, the items with the selected one
// marked; texts are drawn in their display form and mirrored in right to left. Recorded as a
// "combo box" of the accessible label (state "expanded" while open) and, while open, one "menu
// item" per item. Returns the index of the item clicked this frame, the selected one too.
std::optional<std::size_t> combo(std::string_view id_salt, std::string_view label, std::string_view current,
                                 std::span<const std::string> items, std::optional<std::size_t> selected,
                                 float width);

}  // namespace wrenharbor::widgets
