/*
 * Turns a widget's response into its entry in the frame's record, and supplies one-line text
 * placement, dimmed colours and ids. The entry's state, rectangle and focus come from the
 * response, so a widget interacts first and records afterwards. Recording an enabled, clickable
 * widget also adds it to the keyboard order.
 */
#include "ui/draw.hpp"

#include "ui/keyboard.hpp"
#include "ui/record.hpp"

namespace wrenharbor::ui {

std::string state_words(const Response& r, std::string_view extra) {
  std::string words(extra);
  auto add = [&](std::string_view w) {
    if (!words.empty()) words += ' ';
    words.append(w);
  };
  if (!r.enabled) add("disabled");
  // Pressed hides hovered, and the caller's word comes first: "on" for a disabled switch gives "on
  // disabled".
  if (r.held) {
    add("pressed");
  } else if (r.hovered) {
    add("hovered");
  }
  return words;
}

void record_widget(std::string_view role, std::string_view label, const Response& r, std::string_view extra) {
  Drawn entry;
  entry.role = role;
  entry.label = label;
  entry.state = state_words(r, extra);
  entry.min = r.min;
  entry.max = r.max;
  entry.id = r.id;
  entry.focusable = r.clickable && r.enabled;
  entry.focused = entry.focusable && has_focus(r.id);
  if (entry.focusable) note_focusable(r.id, ImRect(r.min, r.max), false);
  record(std::move(entry));
}

void text_at_start(ImDrawList* list, theme::Font font, ImU32 colour, float left, float right, float offset,
                   float centre_y, std::string_view text, const ImVec4* clip) {
  const ImVec2 size = text_size(font, text);
  const float x = start_anchored(left, right, offset, size.x);
  draw_text(list, font, colour, ImVec2(x, centre_y - size.y / 2), text, clip);
}

void text_centred(ImDrawList* list, theme::Font font, ImU32 colour, const ImRect& rect, std::string_view text) {
  const ImVec2 size = text_size(font, text);
  const ImVec2 centre = rect.GetCenter();
  draw_text(list, font, colour, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), text);
}

ImU32 disabled(ImU32 colour) {
  const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * ImGui::GetStyle().DisabledAlpha;
  // Only the alpha bits change: 255 at an opacity of 0.6 becomes 153.
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(IM_ROUND(alpha)) << IM_COL32_A_SHIFT);
}

ImGuiID widget_id(std::string_view kind, std::string_view text) {
  // The kind acts as a scope, so a button and a link with the same text get different ids.
  ImGui::PushID(kind.data(), kind.data() + kind.size());
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::PopID();
  return id;
}

}  // namespace wrenharbor::ui
