#pragma once
// The window's look: two colour palettes, the embedded fonts with their families, and one style
// per palette. `install` runs once per window; from then on every frame draws with the light or
// the dark style as the appearance chooses (`set_dark`), and everything the program paints itself
// takes its colours from `palette()`, so the toolkit's widgets and ours always agree.

#include <array>

#include <imgui.h>

#include "ui/fonts.hpp"
#include "ui/palette.hpp"

namespace wrenharbor::theme {

// How one state of a widget is drawn.
struct WidgetVisuals {
  ImU32 fill;
  ImU32 weak_fill;
  float border_width;
  ImU32 border;
  float foreground_width;
  ImU32 foreground;  // text and icons
  float rounding;
  float expansion;   // growth on hover or press: none, so rows never jump
};

struct Shadow {
  ImVec2 offset;
  float blur;
  float spread;
  ImU32 colour;
};

struct ScrollBars {
  bool floating;
  float width;           // at rest
  float hovered_width;   // while the pointer is over the bar
  float allocated;       // space kept beside the content
  float handle_min_length;
  float inner_margin;
  float outer_margin;
  bool handle_in_text_colour;  // false: the handle is drawn in the widget fill colours
  float background_opacity_rest, background_opacity_area, background_opacity_bar;
  float handle_opacity_rest, handle_opacity_area, handle_opacity_bar;
};

// One complete style. `toolkit` is what the toolkit's own widgets (text fields, combo boxes,
// scroll bars, tooltips) draw with; the rest is what the kit reads for what the toolkit cannot
// express (per-state borders, shadows, text styles, the right-to-left flag).
struct Style {
  ImGuiStyle toolkit;
  bool dark = false;
  bool rtl = false;  // kept in step with the language by bidi::apply
  ImU32 text, panel_fill, window_fill, extreme_background, faint_background, code_background;
  ImU32 link, warning_text, error_text;
  float window_border_width;
  ImU32 window_border;
  float window_rounding, menu_rounding;
  Shadow window_shadow, popup_shadow;
  ImU32 selection_fill;
  float selection_stroke_width;
  ImU32 selection_stroke;
  float cursor_width;
  ImU32 cursor;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  bool indent_has_vertical_line, striped;
  std::array<Font, 5> text_styles;  // by TextStyle
  ImVec2 item_spacing, button_padding, interact_size;
  float window_margin, menu_margin, combo_width, icon_width, tooltip_width;
  ScrollBars scroll;
  float tooltip_delay;  // seconds the pointer rests before a tooltip shows
};

// The style of a palette. Pure.
Style style(const Palette& palette);

// Registers the fonts and families in the context's atlas (replacing what it held) and builds it
// for a screen of `scale` pixels per point, then builds the light and the dark style and installs
// them. Call once, after the window exists and before its first frame (a renderer that already
// made its font texture must make it again).
void install(ImGuiContext* context, float scale = 1);

// Builds the current context's atlas again for a screen of another density (a window moved to
// another monitor): the glyphs are rasterised at `scale` pixels per point and drawn at their size
// in points. The styles and the light or dark choice stay; the renderer must make its font
// texture again.
void set_font_scale(float scale);

// Draws the style's shadow of a window or popup with that rectangle and corner radius into the
// list, before the window itself is drawn over it (the toolkit draws no shadows of its own): the
// shadow's colour fades out over its blur, offset as the shadow says.
void draw_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const Shadow& shadow);

// Chooses the dark (true) or light style of the current context; the next widget drawn follows.
void set_dark(bool dark);

// The current context's style (the light or the dark one, as chosen).
const Style& current();

// The palette of the current style: the dark palette when its dark flag is set.
const Palette& palette();

}  // namespace wrenharbor::theme
