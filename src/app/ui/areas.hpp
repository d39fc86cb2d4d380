#pragma once
// A modal dialog over the page, drawn in a toolkit window of its own: the kit's layout scopes
// of the page are set aside while its body draws, so the body lays itself out from the
// dialog's own edges, mirrored in right to left like everything else.

#include <string_view>
#include <type_traits>

#include <imgui.h>

#include "ui/layout.hpp"

namespace wrenharbor::ui {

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
