#pragma once
// The kit's thin layout layer over the toolkit, which only lays out left to right: scopes that
// run top to bottom with their items at the start or the end, and rows that run left to right or
// right to left, so that a right-to-left language mirrors every widget and page.

#include <imgui.h>
#include <imgui_internal.h>

namespace wrenharbor::ui {

// The interaction of one widget this frame.
struct Response {
  ImGuiID id = 0;
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  bool hovered = false;
  bool held = false;      // the primary button is down on it
  bool clicked = false;   // a primary click counted this frame
  bool enabled = true;
  bool clickable = false; // it takes clicks (and so keyboard focus) when enabled
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

// The left and right edges of the current scope (the window's content region outside any).
float region_left();
float region_right();
// Width from the current start position to the scope's far edge.
float available_width();
// The y where the next item of the current scope goes.
float next_y();

// Takes space for one item in the current scope, in its direction, and returns its rectangle.
ImRect allocate(ImVec2 size);
// Vertical space in the current scope.
void space(float height);

// A top-down column between left and right whose items align to the end when from_end is set.
void begin_column(float left, float right, bool from_end);
// A row in the current scope, its items placed from the end edge when from_end is set.
void begin_row(bool from_end);
// Ends the innermost column or row, advances its parent past it and returns its rectangle.
ImRect end_scope();

// Whether the scope the kit draws in is laid out right to left.
bool rtl();
// x of a point `offset` from the start edge of [left, right]: from the right edge in right to left.
float from_start(float left, float right, float offset);
// The left edge of something `width` wide whose start edge lies `offset` from the start edge.
float start_anchored(float left, float right, float offset, float width);

// Senses the rectangle: clicks (when it can be clicked and is enabled) or hovering only. Shows the
// pointing hand over an enabled clickable widget. A clickable widget is also pressed by Space or
// Enter while it has the keyboard focus, which a ring in the accent colour shows, and by a press
// asked for from outside (`press_next_frame`).
Response interact(ImGuiID id, const ImRect& rect, bool clickable, bool enabled);

// Asks the window to draw another frame soon (animations, a layout that settles next frame).
void request_repaint();
// Whether a repaint was asked for since the last call; the window host calls it once per frame.
bool take_repaint_request();

}  // namespace wrenharbor::ui
