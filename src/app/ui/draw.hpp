#pragma once
// Small drawing helpers the kit's widgets share (not for the pages).

#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/layout.hpp"
#include "ui/text.hpp"

namespace wrenharbor::ui {

// The words of a widget's state in the frame's record: "disabled", "selected", "on", "off",
// "hovered", "pressed", joined by spaces.
std::string state_words(const Response& r, std::string_view extra = {});
void record_widget(std::string_view role, std::string_view label, const Response& r, std::string_view extra = {});

// Draws text on one line, its start edge `offset` from the start edge of [left, right] and its
// middle on `centre_y`.
void text_at_start(ImDrawList* list, theme::Font font, ImU32 colour, float left, float right, float offset,
                   float centre_y, std::string_view text, const ImVec4* clip = nullptr);
// Draws text centred in the rectangle.
void text_centred(ImDrawList* list, theme::Font font, ImU32 colour, const ImRect& rect, std::string_view text);

// The toolkit's look of a disabled widget: the colour at its disabled opacity.
ImU32 disabled(ImU32 colour);

// An id for a widget of this kind and text in the current id scope.
ImGuiID widget_id(std::string_view kind, std::string_view text);

}  // namespace wrenharbor::ui
