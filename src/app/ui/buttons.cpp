// Buttons, links and icon buttons.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font BUTTON_FONT{theme::Family::Medium, 13};
constexpr ImU32 WHITE = IM_COL32(255, 255, 255, 255);

}  // namespace

// The result has follows_states off, so it keeps the colours given here until a caller sets the
// flag, as secondary() does.
Button button(std::string_view label, ImU32 text_colour, ImU32 fill, Stroke border) {
  return Button{std::string(label), text_colour, fill, border, false};
}

// Measures the label, allocates its rectangle and asks for the interaction before anything is
// drawn, so the colours show this frame's hover and press.
Response Button::add(bool enabled) const {
  const auto& style = theme::current();
  const Job job = mixed(label, BUTTON_FONT, text_colour);
  const ImVec2 text = job_size(job);
  // The two floors keep a short label easy to hit: text 16 high with a padding of 6 gives 28, so
  // the height becomes 32.
  const ImVec2 size(std::max(text.x + 2 * style.button_padding.x, style.interact_size.x),
                    std::max(text.y + 2 * style.button_padding.y, 32.0f));
  const ImRect rect = ui::allocate(size);
  // The id is made from the label, so two buttons with the same label need different id scopes
  // around them.
  Response r = ui::interact(ui::widget_id("button", label), rect, true, enabled);

  ImU32 fill_now = fill;
  Stroke stroke = border;
  // Held is tested before hovered, because a pressed button usually has the pointer over it too. A
  // disabled button skips this block and keeps its own fill and border, which are dimmed below.
  if (follows_states && enabled) {
    const theme::WidgetVisuals& v = r.held ? style.active : r.hovered ? style.hovered : style.inactive;
    fill_now = v.fill;
    stroke = {v.border_width, v.border};
  }
  // Only the colours of this copy change, so the size measured from the undimmed job still centres
  // it.
  Job shown = job;
  if (!enabled) {
    fill_now = ui::disabled(fill_now);
    stroke.colour = ui::disabled(stroke.colour);
    for (auto& s : shown.sections) s.colour = ui::disabled(s.colour);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, fill_now, 8);
  if (stroke.width > 0) list->AddRect(rect.Min, rect.Max, stroke.colour, 8, 0, stroke.width);
  draw_job(list, shown, ImVec2(rect.GetCenter().x - text.x / 2, rect.GetCenter().y - text.y / 2));
  ui::record_widget("button", label, r);
  return r;
}

Response primary(bool enabled, std::string_view label) {
  const auto& p = theme::palette();
  return button(label, p.on_primary, p.primary_fill, {}).add(enabled);
}

// A secondary button rests in the control colours and follows the style's hovered and pressed
// visuals, like every other control.
Response secondary(bool enabled, std::string_view label) {
  const auto& p = theme::palette();
  // This fill and border show only while the button is disabled; when enabled, add() takes both
  // from the style's visuals.
  Button b = button(label, p.text, p.control, {1, p.control_border});
  b.follows_states = true;
  return b.add(enabled);
}

Response danger(bool enabled, std::string_view label) {
  const auto& p = theme::palette();
  return button(label, WHITE, p.danger, {}).add(enabled);
}

Response link(std::string_view text) {
  constexpr theme::Font font{theme::Family::Medium, 12.5f};
  const ImVec2 size = ui::text_size(font, text);
  // The rectangle has no padding, so the area that reacts is exactly the measured text.
  const ImRect rect = ui::allocate(size);
  Response r = ui::interact(ui::widget_id("link", text), rect, true, true);
  ui::draw_text(ImGui::GetWindowDrawList(), font, theme::palette().accent_text, rect.Min, text);
  ui::record_widget("link", text, r);
  return r;
}

Response icon_button(std::string_view glyph, std::string_view tip) {
  const auto& p = theme::palette();
  const ImRect rect = ui::allocate(ImVec2(32, 32));
  // The tip, not the glyph, makes the id and the recorded label: buttons sharing a glyph stay
  // distinct as long as their tips differ, and the record holds words instead of an icon
  // character.
  Response r = ui::interact(ui::widget_id("icon", tip), rect, true, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (r.held) {
    list->AddRectFilled(rect.Min, rect.Max, p.control_active, 8);
  } else if (r.hovered) {
    list->AddRectFilled(rect.Min, rect.Max, p.control_hover, 8);
  }
  ui::text_centred(list, {theme::Family::Icons, 16}, p.icon_tint, rect, glyph);
  ui::record_widget("button", tip, r);
  tooltip(r, tip);
  return r;
}

Response icon_circle(std::string_view glyph, ImU32 glyph_colour, ImU32 disc_colour, float diameter) {
  const ImRect rect = ui::allocate(ImVec2(diameter, diameter));
  Response r = ui::interact(ui::widget_id("circle", glyph), rect, false, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddCircleFilled(rect.GetCenter(), diameter / 2, disc_colour, 48);
  // The glyph scales with the disc: a diameter of 40 asks for an icon size of 18.4.
  ui::text_centred(list, {theme::Family::Icons, 0.46f * diameter}, glyph_colour, rect, glyph);
  ui::record_widget("image", glyph, r);
  return r;
}

}  // namespace wrenharbor::widgets
