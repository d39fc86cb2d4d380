#pragma once
// A column of a fixed width centred in the scroll area it is drawn in, horizontally and
// vertically, for the whole-window pages (welcome, fatal), and the centred texts they hold.

#include <functional>
#include <string_view>

#include <imgui.h>

#include "ui/fonts.hpp"

namespace wrenharbor::pages {

// Lays the content out in a top-down column `width` wide. The content returns the height it
// used; the column is placed for the height measured in the last frame (400 before the first),
// never less than 24 below the top, and a new height asks for another frame.
void centered(float width, const std::function<float()>& content);

// Text wrapped to the current region's width, each line centred in it.
void centred_label(std::string_view text, theme::Font font, ImU32 colour);

}  // namespace wrenharbor::pages
