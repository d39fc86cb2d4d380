// Text fields.
#include "ui/fields.hpp"

#include <imgui_internal.h>
#include <string.h>

#include <algorithm>
#include <cmath>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font FIELD_FONT{theme::Family::Proportional, 13};

template <class T>
void wipe_vector(ImVector<T>& vector) {
  if (vector.Data != nullptr) explicit_bzero(vector.Data, static_cast<std::size_t>(vector.Capacity) * sizeof(T));
  vector.clear();
}

// The toolkit asks for room for a longer text, and tells every new length: the text grows into
// a new buffer only after the old one was zeroed, and bytes past the end are zeroed, so no
// earlier state of a typed secret stays behind in memory.
int follow_length(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
  auto* text = static_cast<std::string*>(data->UserData);
  const auto length = static_cast<std::size_t>(data->BufTextLen);
  if (length > text->capacity()) {
    std::string bigger;
    bigger.reserve(std::max(length, 2 * text->capacity()));
    bigger.assign(*text);
    wipe(*text);
    text->swap(bigger);  // `bigger` now owns the zeroed buffer and frees it
  }
  const std::size_t old_size = text->size();
  text->resize(length);
  if (old_size > length) explicit_bzero(text->data() + length, old_size - length);
  data->Buf = text->data();
  return 0;
}

}  // namespace

void wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

void forget_edited_text() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return;
  ImGuiInputTextState& state = g->InputTextState;
  if (g->ActiveId != 0 && g->ActiveId == state.ID) ImGui::ClearActiveID();
  wipe_vector(state.TextW);
  wipe_vector(state.TextA);
  wipe_vector(state.InitialTextA);
  explicit_bzero(&state.Stb, sizeof state.Stb);
  state.CurLenA = state.CurLenW = 0;
  state.TextAIsValid = false;
  state.ID = 0;
  wipe_vector(g->IO.InputQueueCharacters);
}

FieldResponse text_field(std::string_view name, std::string& text, ImVec2 size, bool hidden, std::string_view hint) {
  const auto& p = theme::palette();
  ImFont* font = theme::find(FIELD_FONT);
  const float line = font != nullptr ? FIELD_FONT.size : ImGui::GetFontSize();
  size.y = std::max(size.y, line + 8);
  const ImRect rect = ui::allocate(size);
  const ImVec2 after = ImGui::GetCursorScreenPos();

  FieldResponse out;
  ImGui::PushOverrideID(ui::widget_id("field", name));
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, std::max(0.0f, (size.y - ImGui::GetFontSize()) / 2)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::ColorConvertU32ToFloat4(p.control));
  ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(p.control_border));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(p.text));
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::SetNextItemWidth(size.x);
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue;
  if (hidden) flags |= ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo;
  const std::string hint_text(hint);
  out.entered = ImGui::InputTextWithHint("##text", hint_text.c_str(), text.data(), text.capacity() + 1, flags,
                                         follow_length, &text);
  out.active = ImGui::IsItemActive();
  out.response.id = ImGui::GetItemID();
  out.response.hovered = ImGui::IsItemHovered();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
  if (font != nullptr) ImGui::PopFont();
  ImGui::PopID();
  // The kit lays its own items out: the cursor goes where the allocation left it.
  ImGui::SetCursorScreenPos(after);
  out.response.min = rect.Min;
  out.response.max = rect.Max;
  std::string state = ui::state_words(out.response, hidden ? "hidden" : "");
  if (out.active) state += state.empty() ? "focused" : " focused";
  // Recorded as the toolkit's item, so that the field joins the keyboard order and the
  // accessibility tree; a hidden field's text stays out of both.
  last_item("text field", name, text, state);
  return out;
}

}  // namespace wrenharbor::widgets
