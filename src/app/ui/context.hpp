#pragma once
// What the kit keeps per toolkit context: the two installed styles and which one is shown, the
// layout scopes of the frame being drawn, and the repaint request. Tests make several contexts,
// so nothing of this is a plain global. Window thread only.

#include <string>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/theme.hpp"

namespace wrenharbor::ui {

// One layout scope: where its items go and where the last one went.
struct Scope {
  bool horizontal = false;
  bool from_end = false;  // vertical: items aligned to the end; horizontal: rows run end to start
  float left = 0;
  float right = 0;
  float top = 0;
  float next = 0;          // horizontal: x of the next item's start side
  float bottom = 0;        // lowest edge used so far
  float used_left = 0;     // horizontal extent used
  float used_right = 0;
  bool empty = true;
};

// A widget that keyboard focus can reach, in reading order.
struct Focusable {
  ImGuiID id;
  ImGuiWindow* window;
  ImRect rect;
  bool field;
  bool trapped;  // drawn inside a modal dialog
};

struct KitContext {
  bool installed = false;
  theme::Style light;
  theme::Style dark;
  bool dark_mode = false;
  std::vector<Scope> scopes;
  // The page's scopes, set aside while a modal draws in a window of its own.
  std::vector<std::vector<Scope>> set_aside;
  bool repaint = false;
  std::unordered_map<std::string, std::string> visual_cache;
  std::unordered_map<std::string, std::vector<std::string>> layout_cache;
  // Keyboard use: the widgets focus can reach this frame (the last frame's between frames),
  // the key the toolkit's Tab was mapped to, and a press asked for from outside with the
  // frames it may still wait for its widget.
  std::vector<Focusable> focus_order;
  int traps = 0;  // modal dialogs open while the frame draws
  int tab_key = -1;
  ImGuiID press = 0;
  int press_frames = 0;
};

// The kit's state of the current toolkit context.
KitContext& kit();

}  // namespace wrenharbor::ui
