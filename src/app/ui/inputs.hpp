#pragma once
// The kit's inputs that the toolkit draws for us: a single-line text field, recorded like the
// other widgets.

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/layout.hpp"

namespace wrenharbor::widgets {

// A single-line text field of the given size bound to `text`, named `label` for assistive
// technology (the record's label). Its response's `clicked` is set when the text changed
// this frame.
ui::Response text_field(std::string_view label, std::string& text, ImVec2 size);

}  // namespace wrenharbor::widgets
