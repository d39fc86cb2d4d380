#pragma once
// The kit's typing widget: a single-line text field over a text of the caller's. It keeps what
// is typed only in the caller's text and in the toolkit's own input state; for a secret, the
// caller wipes both when its form closes (`wipe`, `forget_edited_text`).

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/layout.hpp"

namespace wrenharbor::widgets {

// The interaction of a text field this frame.
struct FieldResponse {
  ui::Response response;
  bool active = false;   // the field has the keyboard focus
  bool entered = false;  // it lost its focus in this frame because Enter was pressed
};

// A single-line field `size` large (its height at least the text's), over `text`. `name` is its
// accessible name and its id; it is recorded as a "text field" with that name, never with its
// text. A hidden field shows bullets, offers no copy and keeps no undo history; `hint` shows in
// the empty field.
FieldResponse text_field(std::string_view name, std::string& text, ImVec2 size, bool hidden,
                         std::string_view hint = {});

// Overwrites every byte the text holds (its whole capacity, the short-text buffer inside the
// string object included) with zeroes the compiler keeps, and empties it.
void wipe(std::string& text);

// Forgets the text that the toolkit keeps of the field being edited (or edited last): its edit
// buffers, its undo history and the typed characters not yet read are zeroed, and a field that
// has the focus loses it.
void forget_edited_text();

}  // namespace wrenharbor::widgets
