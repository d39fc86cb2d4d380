#pragma once
// Areas that draw a body in a toolkit window of their own: a vertical scroll area inside the
// page, and a modal dialog over it. The kit's layout scopes of the page are set aside while
// the body draws, so the body lays itself out in its own window from its own edges, mirrored
// in right to left like everything else.

#include <string_view>
#include <type_traits>

#include <imgui.h>

#include "ui/layout.hpp"

namespace wrenharbor::ui {

// The scroll area fills what is left of the scope below the cursor; its body is a top-down
// column over the area's width (less the scroll bar), aligned to the start of the reading
// direction.
void begin_scroll_area(std::string_view id);
void end_scroll_area();

template <class Body>
void scroll_area(std::string_view id, Body&& body) {
  begin_scroll_area(id);
  body();
  end_scroll_area();
}

// The part of the current scroll area (or window) that is on screen, in screen coordinates.
ImRect visible_rect();

// A modal dialog centred on the display: fill `surface`, a 1-px `border` stroke, corner radius
// 12, an inner margin of 24, its body `width` wide. Shown every
// frame it is called; the caller decides when it is open. Returns the modal's own close
// request: Escape, or a click outside it.
struct ModalState {
  bool close_requested = false;
};
bool begin_modal(std::string_view id, float width);
ModalState end_modal();

template <class Body>
ModalState modal(std::string_view id, float width, Body&& body) {
  if (!begin_modal(id, width)) return ModalState{};
  body();
  return end_modal();
}

}  // namespace wrenharbor::ui
