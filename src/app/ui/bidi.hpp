#pragma once
// Right to left: the style's flag that follows the language, the two layout wrappers the pages
// use, and the display form of a text line (reordered, Arabic letters joined) for a toolkit that
// neither orders nor shapes right-to-left scripts.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ui/layout.hpp"

namespace wrenharbor::bidi {

// Brings the right-to-left flag of both installed styles and of the current one in line with the
// language. The window host calls it at the start of every frame, before any page is drawn.
void apply();

// Draws the body of a panel in the reading direction: directly in left to right, inside a
// top-down scope whose items align to the right in right to left.
template <class Body>
void page(Body&& body) {
  if (!ui::rtl()) {
    body();
    return;
  }
  ui::begin_column(ui::region_left(), ui::region_right(), true);
  body();
  ui::end_scope();
}

// Draws the body in a top-down column aligned to the start of the reading direction; returns the
// body's result with the column's response (or only the response for a body that returns nothing).
ui::Response column_response(const ImRect& rect);
template <class Body>
auto column(Body&& body) {
  ui::begin_column(ui::region_left(), ui::region_right(), ui::rtl());
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    body();
    return column_response(ui::end_scope());
  } else {
    auto result = body();
    const ui::Response response = column_response(ui::end_scope());
    return std::pair(std::move(result), response);
  }
}

// One line of text in display order, left to right as it is drawn: reordered by the Unicode
// bidirectional algorithm (numbers, Latin names and isolated parts keep their order), Arabic
// letters joined into their presentation forms, mirrored brackets, and the bidirectional control
// marks removed. A line without right-to-left letters is only stripped of its marks. The
// paragraph runs right to left when rtl_paragraph is set, else it follows its first strong letter.
std::string visual(std::string_view logical, bool rtl_paragraph);

// The display form of a line as the current style draws it; the result stays valid for the frame.
std::string_view display(std::string_view logical);

}  // namespace wrenharbor::bidi
