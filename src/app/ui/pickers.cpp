// The number field and the combo box.
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "ui/context.hpp"
#include "ui/draw.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font FIELD_FONT{theme::Family::Proportional, 13};
// Hides the number the toolkit writes in its drag field, so that it does not show under the kit's
// own.
constexpr ImU32 INVISIBLE = IM_COL32(0, 0, 0, 0);

// What a typed text sets the number to: digits only, held to [min, max]; none for any other text.
std::optional<std::uint64_t> typed_number(std::string_view text, std::uint64_t min, std::uint64_t max) {
  // The empty test is needed because all_of is true for an empty text. Signs and decimal points,
  // which the toolkit's decimal filter lets through, are turned down here, so "-5" or "1.5" sets
  // nothing.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // On overflow from_chars leaves the number at 0, so the case is answered before the clamp, which
  // would give min. Twenty nines do not fit in 64 bits and give max.
  if (error == std::errc::result_out_of_range) return max;
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Needs min <= max. In a range of 10 to 500, typing "75" sets 10 after the first key and 75
  // after the second.
  return std::clamp(number, min, max);
}

}  // namespace

bool number_field(std::string_view id_salt, std::string_view label, std::uint64_t& value, std::uint64_t min,
                  std::uint64_t max, std::string_view unit, float width) {
  const auto& p = theme::palette();
  const float height = theme::current().interact_size.y;
  const float unit_width = ui::text_size(FIELD_FONT, unit).x;
  const ImRect whole = ui::allocate(ImVec2(width + 4 + unit_width, height));
  // The toolkit's field is placed by moving the cursor and moves it again itself. The space is
  // already taken by allocate, so the cursor is put back afterwards.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float field_left = ui::rtl() ? whole.Max.x - width : whole.Min.x;
  const ImRect field(field_left, whole.Min.y, field_left + width, whole.Max.y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float unit_left = ui::rtl() ? whole.Min.x : field.Max.x + 4;
  const ImVec2 unit_at(unit_left, field.GetCenter().y - ui::line_height(FIELD_FONT) / 2);
  ui::draw_text(list, FIELD_FONT, p.text_secondary, unit_at, unit);

  std::string name = "##";
  name.append(id_salt);
  // The same name goes to the text field and the drag field below, so both have this id and the
  // toolkit carries one over into the other. The "##" keeps the name from being shown as a label.
  const ImGuiID id = ImGui::GetID(name.c_str());
  const std::uint64_t before = value;
  ImGui::SetCursorScreenPos(field.Min);
  ImGui::SetNextItemWidth(width);
  bool editing = ImGui::TempInputIsActive(id);
  if (editing) {
    // Typing: the toolkit's text field keeps the text while it is edited; the value follows each
    // edit that reads as a number.
    char text[32] = {};
    // The last byte stays zero to end the text; the longest 64-bit number has 20 digits, so it
    // fits.
    std::to_chars(text, text + sizeof text - 1, value);
    ImGui::GetCurrentWindow()->DC.CursorPos = field.Min;
    if (ImGui::InputTextEx(name.c_str(), nullptr, text, sizeof text, field.GetSize(),
                           static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_CharsDecimal) |
                               static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_NoMarkEdited) |
                               static_cast<ImGuiInputTextFlags>(ImGuiInputTextFlags_MergedItem))) {
      // An emptied or unreadable field keeps the last value that was read.
      if (auto typed = typed_number(text, min, max)) value = *typed;
    }
  } else {
    // The toolkit drags the value; the kit writes it in the language's digits over the field.
    ImGui::PushStyleColor(ImGuiCol_Text, INVISIBLE);
    // The value moves by 0.25 for each point dragged, so 40 points change it by about 10. A double
    // click or Ctrl+click turns the field into a text field.
    ImGui::DragScalar(name.c_str(), ImGuiDataType_U64, &value, 0.25f, &min, &max, "%llu", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleColor();
    // Asked again because the drag field may have become a text field in this very call; the
    // number must not be written over it then.
    editing = ImGui::TempInputIsActive(id);
    // Also corrects a value that came in outside the range: 700 with a max of 500 becomes 500, and
    // the function returns true although nobody touched the field.
    value = std::clamp(value, min, max);
    if (!editing) {
      const std::string shown = wrenharbor_core::i18n::integer(value);
      ui::text_centred(list, FIELD_FONT, p.text, field, shown);
    }
  }
  ImGui::SetCursorScreenPos(cursor);
  // The recorded state has plain digits from to_string, whatever digits the language shows.
  ui::record("spin button", label, std::to_string(value) + (editing ? " editing" : ""), field.Min, field.Max);
  recorded_takes_input(id, wrenharbor_core::i18n::integer(value));
  ui::record("text", unit, "", unit_at, ImVec2(unit_at.x + unit_width, unit_at.y + ui::line_height(FIELD_FONT)));
  return value != before;
}

std::optional<std::size_t> combo(std::string_view id_salt, std::string_view label, std::string_view current,
                                 std::span<const std::string> items, std::optional<std::size_t> selected,
                                 float width) {
  const auto& p = theme::palette();
  const ImRect rect = ui::allocate(ImVec2(width, 32));
  const ImGuiID id = ui::widget_id("combo", id_salt);
  const Response r = ui::interact(id, rect, true, true);
  std::string popup = "##combo-";
  popup.append(id_salt);
  // Opened before the state is read, so that the box is drawn and recorded as expanded in the
  // frame of the click.
  if (r.clicked) ImGui::OpenPopup(popup.c_str());
  const bool open = ImGui::IsPopupOpen(popup.c_str());

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, open || r.hovered ? p.control_hover : p.control, 8);
  list->AddRect(rect.Min, rect.Max, p.control_border, 8, 0, 1);
  constexpr theme::Font chevron_font{theme::Family::Icons, 13};
  const float chevron_width = ui::text_size(chevron_font, icons::CHEVRON_DOWN).x;
  const float chevron_left = ui::rtl() ? rect.Min.x + 10 : rect.Max.x - 10 - chevron_width;
  ui::draw_text(list, chevron_font, p.text_secondary,
                ImVec2(chevron_left, rect.GetCenter().y - ui::line_height(chevron_font) / 2), icons::CHEVRON_DOWN);
  // Leaves 10 at both ends and 8 before the chevron: a box 200 wide with a chevron of 13 has 159
  // for the text. The record below gets the uncut text.
  const std::string shown = ui::cut_to_width(FIELD_FONT, current, std::max(1.0f, width - 20 - chevron_width - 8));
  ui::text_at_start(list, FIELD_FONT, p.text, rect.Min.x, rect.Max.x, 10, rect.GetCenter().y, shown);
  ui::record_widget("combo box", label, r, open ? "expanded" : "");
  ui::record("text", current, "", rect.Min, rect.Max);

  std::optional<std::size_t> chosen;
  // The list opens below the box, their start edges lined up; above it when the window has more
  // room there. It shows at most 320 points and scrolls.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float below = viewport->WorkPos.y + viewport->WorkSize.y - rect.Max.y - 8;
  const float above = rect.Min.y - viewport->WorkPos.y - 8;
  // A row takes 28 and the padding 6 above and below. Five items want 152; eleven want exactly
  // 320, so the list scrolls from the twelfth on.
  const float wanted = std::min(320.0f, 28 * static_cast<float>(items.size()) + 12);
  // Opening downwards wins when the list fits there or the room is at least as large. With 320
  // wanted, 200 below and 500 above, it opens upwards.
  const bool downwards = below >= wanted || below >= above;
  // At least 40, which is one row and the padding, even when neither side has the room.
  const float height = std::max(40.0f, std::min(wanted, downwards ? below : above));
  const float list_left = ui::rtl() ? rect.Max.x - width : rect.Min.x;
  // Position and size are set each frame, so an open list follows its box. When the popup is
  // closed, BeginPopup discards both and they do not reach the next window.
  ImGui::SetNextWindowPos(ImVec2(list_left, downwards ? rect.Max.y + 4 : rect.Min.y - 4 - height));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
  const bool shown_list = ImGui::BeginPopup(popup.c_str(), ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  // The padding is read when the window begins, so it is popped at once, whether or not the list
  // is open.
  ImGui::PopStyleVar();
  if (shown_list) {
    // The list is a window of its own: the scopes of the page around the box are set aside.
    std::vector<ui::Scope> page_scopes = std::exchange(ui::kit().scopes, {});
    ui::record("menu", label, "", ImGui::GetWindowPos(),
               ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    // The height worked out above counts nothing between rows, so vertical spacing is zero here.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ui::begin_column(left, right, ui::rtl());
    constexpr theme::Font check_font{theme::Family::Icons, 13};
    ImDrawList* menu = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ImRect row = ui::allocate(ImVec2(right - left, 28));
      // The id comes from the index within the popup's window, so two items with the same text
      // stay separate widgets.
      const Response item = ui::interact(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), row, true, true);
      // An empty `selected` equals no index, so no row is marked.
      const bool is_selected = selected == i;
      if (item.hovered) menu->AddRectFilled(row.Min, row.Max, p.control_hover, 6);
      if (is_selected) {
        ui::text_at_start(menu, check_font, p.accent, row.Min.x, row.Max.x, 8, row.GetCenter().y, icons::CHECK);
        // Only in the list's first frame; done later too, it would pull the list back whenever the
        // user scrolls.
        if (ImGui::IsWindowAppearing()) ImGui::SetScrollHereY(0.5f);
      }
      const std::string text = ui::cut_to_width(FIELD_FONT, items[i], std::max(1.0f, row.GetWidth() - 34));
      ui::text_at_start(menu, FIELD_FONT, p.text, row.Min.x, row.Max.x, 28, row.GetCenter().y, text);
      ui::record_widget("menu item", items[i], item, is_selected ? "selected" : "");
      if (item.clicked) {
        // The loop goes on after a choice, so the remaining rows are still drawn and recorded this
        // frame.
        chosen = i;
        ImGui::CloseCurrentPopup();
      }
    }
    ui::end_scope();
    // Put back after end_scope, which must close the list's own column and not a scope of the
    // page.
    ui::kit().scopes = std::move(page_scopes);
    ImGui::PopStyleVar();
    ImGui::EndPopup();
  }
  // Set only in the frame of the click, also when the item was already selected. The caller has to
  // store it, since nothing here changes the selection.
  return chosen;
}

}  // namespace wrenharbor::widgets
