#pragma once
// Text as the kit draws it: measured and drawn in a family and size, in its display form (see
// bidi::display), cut to a width with an ellipsis by whole characters, or wrapped into lines.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/fonts.hpp"

namespace wrenharbor::ui {

// Size of the text (logical order) drawn on one line in the font.
ImVec2 text_size(theme::Font font, std::string_view text);
// The height of one line of the font.
float line_height(theme::Font font);
// Draws one line of text (logical order) with its top-left corner at `at`.
void draw_text(ImDrawList* list, theme::Font font, ImU32 colour, ImVec2 at, std::string_view text,
               const ImVec4* clip = nullptr);

// The longest start of the text, by whole characters (never a split UTF-8 sequence, combining
// marks kept with their letter), that fits the width with "…" appended; the text itself when it
// fits. `cut` tells whether it was shortened.
std::string cut_to_width(theme::Font font, std::string_view text, float width, bool* cut = nullptr);

// The text broken into lines no wider than the width, at spaces (a word wider than the width is
// broken by whole characters) and at line feeds; each line in logical order.
std::vector<std::string> wrap(theme::Font font, std::string_view text, float width);

// Splits UTF-8 at the next character boundary after `at`.
std::size_t next_char(std::string_view text, std::size_t at);

}  // namespace wrenharbor::ui
