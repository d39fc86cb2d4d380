#pragma once
// Keyboard use of the kit: Tab and Shift+Tab walk every widget that takes input in reading
// order (the order of the frame's record, across the side panel, the page and its dialogs),
// Space and Enter press the focused widget, a field takes the focus for typing, and the
// focused widget carries a ring in the accent colour. The toolkit's own Tab handling reaches
// only its text fields within one window, so the kit takes the Tab key from it.

#include <imgui.h>
#include <imgui_internal.h>

namespace wrenharbor::ui {

// Turns on keyboard navigation in the context and installs the kit's focus walk (the theme's
// installation calls it).
void install_keyboard(ImGuiContext* context);

// Presses the widget with that id in the next frame it is drawn, as a click would (the
// accessibility bridge's "click"); a field takes the focus for typing instead.
void press_next_frame(ImGuiID id);
// Whether a press from outside waits for this widget; takes it.
bool take_press(ImGuiID id);

// Draws the focus ring around a widget when it has the visible keyboard focus.
void draw_focus_ring(ImGuiID id, const ImRect& rect);

// Notes a widget that keyboard focus can reach, in reading order, with the window it is in.
void note_focusable(ImGuiID id, const ImRect& rect, bool field);
// While a modal dialog draws: the widgets it holds are the only ones keyboard focus reaches
// in this frame.
void begin_focus_trap();
void end_focus_trap();

// Whether the widget has the toolkit's focus (keyboard, or the last click).
bool has_focus(ImGuiID id);

}  // namespace wrenharbor::ui
