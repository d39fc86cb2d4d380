// The side panel's navigation and account rows, the provider tiles and the option rows.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font ROW_FONT{theme::Family::Medium, 13.5f};
constexpr theme::Font ICON_16{theme::Family::Icons, 16};

// Fill of a side-panel row: the soft accent when selected, the hover colour when hovered.
void row_background(ImDrawList* list, const ImRect& rect, bool selected, bool hovered) {
  const auto& p = theme::palette();
  if (selected) {
    list->AddRectFilled(rect.Min, rect.Max, p.accent_soft, 8);
  } else if (hovered) {
    list->AddRectFilled(rect.Min, rect.Max, p.control_hover, 8);
  }
}

// The rectangle shrunk by `by` on all sides, as left, top, right, bottom, the form the text
// functions take for clipping.
ImVec4 inset(const ImRect& rect, float by) {
  return ImVec4(rect.Min.x + by, rect.Min.y + by, rect.Max.x - by, rect.Max.y - by);
}

// The usage bar of an account row between `from` and `to` (left to right on the screen), filled
// from its start edge.
void usage_bar(ImDrawList* list, float from, float to, float centre_y, StorageUse storage) {
  const auto& p = theme::palette();
  const float space = to - from;
  // A long storage text can leave no room or a negative width; the bar is then left out.
  if (space <= 0) return;
  list->AddRectFilled(ImVec2(from, centre_y - 2), ImVec2(to, centre_y + 2), p.dark ? p.control_border : p.control_active,
                      2);
  // Up to 8 wide the bar stays an empty track, as a fill could hardly be read.
  if (space <= 8) return;
  // A total of 0 counts as empty instead of being divided by, and use above the total counts as
  // full. 3 of 12 in a space of 200 fills 50.
  const double share = storage.total == 0 ? 0.0 : std::min(1.0, static_cast<double>(storage.used) / storage.total);
  const float fill = static_cast<float>(space * share);
  if (fill <= 0) return;
  if (ui::rtl()) {
    list->AddRectFilled(ImVec2(to - fill, centre_y - 2), ImVec2(to, centre_y + 2), p.accent, 2);
  } else {
    list->AddRectFilled(ImVec2(from, centre_y - 2), ImVec2(from + fill, centre_y + 2), p.accent, 2);
  }
}

}  // namespace

Response nav_item(std::string_view glyph, std::string_view text, bool selected) {
  const auto& p = theme::palette();
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), 36));
  Response r = ui::interact(ui::widget_id("nav", text), rect, true, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The fill comes before the glyph and text because the draw list paints in call order and would
  // otherwise cover them.
  row_background(list, rect, selected, r.hovered);
  const float mid = rect.GetCenter().y;
  // Offsets count from the start edge, so the row mirrors in right to left. The glyph starts at 14
  // and is 16 in size, which leaves about 12 before the text at 42, where account names start too.
  ui::text_at_start(list, ICON_16, selected ? p.accent : p.icon_tint, rect.Min.x, rect.Max.x, 14, mid, glyph);
  ui::text_at_start(list, ROW_FONT, selected ? p.accent_text : p.text_secondary, rect.Min.x, rect.Max.x, 42, mid,
                    text);
  ui::record_widget("button", text, r, selected ? "selected" : "");
  return r;
}

Response account_item(std::string_view name, ImU32 dot, std::optional<StorageUse> storage, bool selected) {
  const auto& p = theme::palette();
  // The row grows from 36 to 54 when there is a storage line to show.
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), storage ? 54.0f : 36.0f));
  Response r = ui::interact(ui::widget_id("account", name), rect, true, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  row_background(list, rect, selected, r.hovered);
  // 18 is also the middle of a row 36 high, so the name lies equally far from the top with or
  // without storage.
  const float first = storage ? rect.Min.y + 18 : rect.GetCenter().y;
  list->AddCircleFilled(ImVec2(ui::from_start(rect.Min.x, rect.Max.x, 21), first), 4, dot, 16);
  // A long name is not shortened with a mark but clipped 4 inside the row's edges.
  const ImVec4 clip = inset(rect, 4);
  ui::text_at_start(list, ROW_FONT, selected ? p.accent_text : p.text, rect.Min.x, rect.Max.x, 42, first, name, &clip);
  if (storage) {
    using namespace wrenharbor_core::i18n;
    // The placeholders have names, so a translation can put the two amounts in its own order.
    const std::string use = tf("{used} of {total}", {{"used", bytes(storage->used)}, {"total", bytes(storage->total)}});
    constexpr theme::Font small{theme::Family::Proportional, 11};
    const float second = rect.Min.y + 37;
    const float width = ui::text_size(small, use).x;
    // The storage text's end edge lies 12 from the row's end; the bar runs from 42 from the
    // start to 8 before the text.
    const float text_left = ui::rtl() ? rect.Min.x + 12 : rect.Max.x - 12 - width;
    ui::draw_text(list, small, p.text_faint, ImVec2(text_left, second - ui::line_height(small) / 2), use);
    // In a row from 0 to 240 with a text 70 wide, the text starts at 158 and the bar runs from 42
    // to 150. Mirrored, the text ends at 82 and the bar runs from 90 to 198, again 108 long.
    if (ui::rtl()) {
      usage_bar(list, text_left + width + 8, rect.Max.x - 42, second, *storage);
    } else {
      usage_bar(list, rect.Min.x + 42, text_left - 8, second, *storage);
    }
  }
  ui::record_widget("button", name, r, selected ? "selected" : "");
  return r;
}

Response provider_button(std::string_view text, float width) {
  const auto& p = theme::palette();
  const ImRect rect = ui::allocate(ImVec2(width, 48));
  Response r = ui::interact(ui::widget_id("provider", text), rect, true, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, r.hovered ? p.control_hover : p.surface, 8);
  list->AddRect(rect.Min, rect.Max, r.hovered ? p.accent_border : p.border, 8, 0, 1);
  // The disc's centre is 26 from the start edge and its radius 14, so it covers 12 to 40 and
  // leaves 10 before the text at 50.
  const ImVec2 disc(ui::from_start(rect.Min.x, rect.Max.x, 26), rect.GetCenter().y);
  list->AddCircleFilled(disc, 14, p.accent_soft, 32);
  // The square around the disc centres the glyph on it, whichever side the disc is on.
  ui::text_centred(list, {theme::Family::Icons, 15}, p.accent, ImRect(disc.x - 14, disc.y - 14, disc.x + 14, disc.y + 14),
                   "\uE088");
  const ImVec4 clip = inset(rect, 4);
  ui::text_at_start(list, {theme::Family::Medium, 14}, p.text, rect.Min.x, rect.Max.x, 50, rect.GetCenter().y, text,
                    &clip);
  ui::record_widget("button", text, r);
  return r;
}

Response choice(bool selected, std::string_view title, std::string_view description) {
  const auto& p = theme::palette();
  constexpr theme::Font title_font{theme::Family::Medium, 13.5f};
  constexpr theme::Font description_font{theme::Family::Proportional, 12.5f};
  const float width = ui::available_width();
  // The text starts at 44 and keeps 16 free at the end, together 60. The floor of 1 keeps the wrap
  // width positive in a very narrow scope.
  const float text_width = std::max(1.0f, width - 60);
  const std::vector<std::string> title_lines = ui::wrap(title_font, title, text_width);
  const std::vector<std::string> description_lines = ui::wrap(description_font, description, text_width);
  const float title_h = ui::line_height(title_font) * static_cast<float>(title_lines.size());
  const float description_h = ui::line_height(description_font) * static_cast<float>(description_lines.size());
  // The texts are wrapped first because the height depends on their lines. With a title line of 18
  // and two description lines of 16 it is 14 + 18 + 3 + 32 + 14 = 81.
  const ImRect rect = ui::allocate(ImVec2(width, 14 + title_h + 3 + description_h + 14));
  Response r = ui::interact(ui::widget_id("choice", title), rect, true, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Selection outranks hovering: a selected option looks the same under the pointer.
  if (selected) {
    list->AddRectFilled(rect.Min, rect.Max, p.accent_soft, 8);
    list->AddRect(rect.Min, rect.Max, p.accent, 8, 0, 1);
  } else {
    list->AddRectFilled(rect.Min, rect.Max, r.hovered ? p.control_hover : p.surface, 8);
    list->AddRect(rect.Min, rect.Max, p.border, 8, 0, 1);
  }
  const float title_top = rect.Min.y + 14;
  // The mark is centred on the title's first line, also when the title wraps onto more.
  const ImVec2 mark(ui::from_start(rect.Min.x, rect.Max.x, 22), title_top + ui::line_height(title_font) / 2);
  list->AddCircle(mark, 7.5f, selected ? p.accent : p.text_faint, 32, 1.5f);
  if (selected) list->AddCircleFilled(mark, 4, p.accent, 24);
  float y = title_top;
  for (const auto& l : title_lines) {
    ui::text_at_start(list, title_font, p.text, rect.Min.x, rect.Max.x, 44, y + ui::line_height(title_font) / 2, l);
    y += ui::line_height(title_font);
  }
  // The same 3 that the height above counts between title and description; changing one without
  // the other moves the text off its padding.
  y += 3;
  for (const auto& l : description_lines) {
    ui::text_at_start(list, description_font, p.text_secondary, rect.Min.x, rect.Max.x, 44,
                      y + ui::line_height(description_font) / 2, l);
    y += ui::line_height(description_font);
  }
  // `selected` is drawn and recorded as the caller passed it. A click is reported in the response,
  // and the caller moves the selection.
  ui::record_widget("radio button", title, r, selected ? "selected" : "");
  return r;
}

}  // namespace wrenharbor::widgets
