#pragma once
// The kit's inputs that the toolkit draws for us: a single-line text field and the spinner of
// work that runs. Both are recorded like the other widgets.

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/layout.hpp"

namespace wrenharbor::widgets {

// A single-line text field of the given size bound to `text`, named `label` for assistive
// technology (the record's label). Its response's `clicked` is set when the text changed
// this frame.
ui::Response text_field(std::string_view label, std::string& text, ImVec2 size);

// The spinner: an arc that turns once a second, `size` wide, in the colour, centred on `centre`.
// Keeps the window drawing while it is shown.
void spinner_at(ImDrawList* list, ImVec2 centre, float size, ImU32 colour);

}  // namespace wrenharbor::widgets
