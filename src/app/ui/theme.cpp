/*
 * Turns a palette into a complete style, passes it on to ImGui and keeps both modes ready per
 * ImGui context. install makes a context current, builds its fonts, resets its kit state and
 * applies the light style; set_dark later swaps in the other style whole. Drawing code reads the
 * result through current() and palette(), which follow the mode stored in kit(). All of these work
 * on the current context, so that has to be set before they are called.
 */
#include "ui/theme.hpp"

#include <map>

#include "ui/context.hpp"
#include "ui/keyboard.hpp"

namespace wrenharbor::ui {

KitContext& kit() {
  // One state per context, created on first use. Map nodes do not move, so a reference from here
  // stays valid when another context is added.
  static std::map<const ImGuiContext*, KitContext> contexts;
  return contexts[ImGui::GetCurrentContext()];
}

}  // namespace wrenharbor::ui

namespace wrenharbor::theme {

namespace {

constexpr ImU32 NONE = IM_COL32(0, 0, 0, 0);

ImVec4 colour(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

WidgetVisuals state(ImU32 fill, ImU32 border, ImU32 foreground) {
  // The fill goes into both fill slots. Border width 1, rounding 6 and expansion 0 are the same in
  // every state, so a control does not change its size when its state changes.
  return {fill, fill, 1, border, 1, foreground, 6, 0};
}

// The toolkit's own widgets: the same colours in its terms. It has one border colour for windows
// and controls alike (the window border), and its text fields get the 28-point interactive height
// from their padding.
ImGuiStyle toolkit_style(const Palette& p, const Style& s) {
  ImGuiStyle t;
  // Starts from ImGui's own colours for the mode, so that an entry not set below still suits it.
  if (p.dark) {
    ImGui::StyleColorsDark(&t);
  } else {
    ImGui::StyleColorsLight(&t);
  }
  t.WindowPadding = ImVec2(s.window_margin, s.window_margin);
  t.WindowRounding = s.window_rounding;
  t.WindowBorderSize = s.window_border_width;
  t.ChildRounding = s.window_rounding;
  t.ChildBorderSize = 1;
  t.PopupRounding = s.menu_rounding;
  t.PopupBorderSize = 1;
  // With text of 13 and an interactive height of 28 this is 7.5 above and below. Index 1 is the
  // body text, so the order of text_styles in style() must not change without this line.
  t.FramePadding = ImVec2(s.button_padding.x, (s.interact_size.y - s.text_styles[1].size) / 2);
  t.FrameRounding = s.inactive.rounding;
  t.FrameBorderSize = s.inactive.border_width;
  t.ItemSpacing = s.item_spacing;
  t.ItemInnerSpacing = ImVec2(s.item_spacing.x / 2, s.item_spacing.y / 2);
  t.IndentSpacing = 18;
  // ImGui has a single scrollbar width, so the space is sized for the wider, hovered bar.
  t.ScrollbarSize = s.scroll.hovered_width;
  t.ScrollbarRounding = s.scroll.hovered_width / 2;
  t.GrabMinSize = s.scroll.handle_min_length;
  t.GrabRounding = s.inactive.rounding;
  t.TabRounding = s.inactive.rounding;
  t.SelectableTextAlign = ImVec2(0, 0.5f);
  t.DisplaySafeAreaPadding = ImVec2(0, 0);

  ImVec4* c = t.Colors;
  c[ImGuiCol_Text] = colour(s.text);
  c[ImGuiCol_TextDisabled] = colour(p.text_faint);
  c[ImGuiCol_WindowBg] = colour(s.panel_fill);
  // Transparent, so that a child area shows the background of the window it lies in.
  c[ImGuiCol_ChildBg] = colour(NONE);
  c[ImGuiCol_PopupBg] = colour(s.window_fill);
  c[ImGuiCol_Border] = colour(s.window_border);
  c[ImGuiCol_BorderShadow] = colour(NONE);
  c[ImGuiCol_FrameBg] = colour(s.extreme_background);
  c[ImGuiCol_FrameBgHovered] = colour(s.hovered.fill);
  c[ImGuiCol_FrameBgActive] = colour(s.active.fill);
  c[ImGuiCol_TitleBg] = colour(p.surface);
  c[ImGuiCol_TitleBgActive] = colour(p.surface);
  c[ImGuiCol_TitleBgCollapsed] = colour(p.surface);
  c[ImGuiCol_MenuBarBg] = colour(p.surface);
  c[ImGuiCol_ScrollbarBg] = colour(NONE);
  // The handle in the widget fill colours; at rest the control border colour, so that a 4-point
  // handle stays visible on the page background.
  c[ImGuiCol_ScrollbarGrab] = colour(p.control_border);
  c[ImGuiCol_ScrollbarGrabHovered] = colour(s.active.fill);
  c[ImGuiCol_ScrollbarGrabActive] = colour(s.active.fill);
  c[ImGuiCol_CheckMark] = colour(p.accent);
  c[ImGuiCol_SliderGrab] = colour(p.accent);
  c[ImGuiCol_SliderGrabActive] = colour(p.accent);
  c[ImGuiCol_Button] = colour(s.inactive.fill);
  c[ImGuiCol_ButtonHovered] = colour(s.hovered.fill);
  c[ImGuiCol_ButtonActive] = colour(s.active.fill);
  c[ImGuiCol_Header] = colour(p.accent_soft);
  c[ImGuiCol_HeaderHovered] = colour(s.hovered.fill);
  c[ImGuiCol_HeaderActive] = colour(s.active.fill);
  c[ImGuiCol_Separator] = colour(p.separator_line);
  c[ImGuiCol_SeparatorHovered] = colour(p.separator_line);
  c[ImGuiCol_SeparatorActive] = colour(p.accent);
  c[ImGuiCol_ResizeGrip] = colour(NONE);
  c[ImGuiCol_ResizeGripHovered] = colour(NONE);
  c[ImGuiCol_ResizeGripActive] = colour(NONE);
  c[ImGuiCol_Tab] = colour(s.inactive.fill);
  c[ImGuiCol_TabHovered] = colour(s.hovered.fill);
  c[ImGuiCol_TabActive] = colour(p.surface);
  c[ImGuiCol_TabUnfocused] = colour(s.inactive.fill);
  c[ImGuiCol_TabUnfocusedActive] = colour(p.surface);
  c[ImGuiCol_PlotLines] = colour(p.accent);
  c[ImGuiCol_PlotLinesHovered] = colour(p.accent_text);
  c[ImGuiCol_PlotHistogram] = colour(p.accent);
  c[ImGuiCol_PlotHistogramHovered] = colour(p.accent_text);
  c[ImGuiCol_TableHeaderBg] = colour(p.surface);
  c[ImGuiCol_TableBorderStrong] = colour(p.separator_line);
  c[ImGuiCol_TableBorderLight] = colour(p.separator_line);
  c[ImGuiCol_TableRowBg] = colour(NONE);
  // Alternate rows look like the others unless the style asks for stripes.
  c[ImGuiCol_TableRowBgAlt] = colour(s.striped ? s.faint_background : NONE);
  c[ImGuiCol_TextSelectedBg] = colour(s.selection_fill);
  c[ImGuiCol_DragDropTarget] = colour(p.accent);
  c[ImGuiCol_NavHighlight] = colour(p.accent);
  c[ImGuiCol_NavWindowingHighlight] = colour(p.accent);
  c[ImGuiCol_NavWindowingDimBg] = colour(p.shadow);
  c[ImGuiCol_ModalWindowDimBg] = colour(p.shadow);
  return t;
}

}  // namespace

// Builds the whole style from the palette's colours and fixed sizes, without touching the current
// context, so both modes can be prepared in advance.
Style style(const Palette& p) {
  Style s{};
  s.dark = p.dark;
  s.text = p.text;
  s.panel_fill = p.background;
  s.window_fill = p.surface;
  s.window_border_width = 1;
  s.window_border = p.border;
  s.extreme_background = p.control;
  s.faint_background = p.surface;
  s.code_background = p.control;
  s.link = p.accent;
  s.warning_text = p.warning;
  s.error_text = p.danger;
  s.window_rounding = 12;
  s.menu_rounding = 8;
  // In order: offset, blur, spread and colour. The window's shadow falls lower and is softer than
  // the popup's.
  s.window_shadow = {ImVec2(0, 10), 32, 0, p.shadow};
  s.popup_shadow = {ImVec2(0, 6), 20, 0, p.shadow};
  s.selection_fill = p.accent_soft;
  s.selection_stroke_width = 1;
  s.selection_stroke = p.accent_text;
  s.cursor_width = 1.5f;
  s.cursor = p.accent;
  s.noninteractive = state(p.surface, p.separator_line, p.text_secondary);
  s.inactive = state(p.control, p.control_border, p.text);
  s.hovered = state(p.control_hover, p.control_border, p.text);
  // The pressed state is the one with the accent border; hovered and open share the same look.
  s.active = state(p.control_active, p.accent_border, p.text);
  s.open = state(p.control_hover, p.control_border, p.text);
  s.indent_has_vertical_line = false;
  s.striped = false;
  // The order is relied on: toolkit_style reads the body text at index 1.
  s.text_styles = {text_style(TextStyle::Small), text_style(TextStyle::Body), text_style(TextStyle::Button),
                   text_style(TextStyle::Heading), text_style(TextStyle::Monospace)};
  s.item_spacing = ImVec2(8, 8);
  s.button_padding = ImVec2(12, 6);
  s.interact_size = ImVec2(24, 28);
  s.window_margin = 16;
  s.menu_margin = 6;
  s.combo_width = 160;
  s.icon_width = 14;
  s.tooltip_width = 280;
  // At rest the handle is 4 points wide, and 10 when hovered. Designated initialisers must follow
  // the order of the fields' declaration.
  s.scroll = {.floating = true,
              .width = 4,
              .hovered_width = 10,
              .allocated = 6,
              .handle_min_length = 12,
              .inner_margin = 4,
              .outer_margin = 0,
              .handle_in_text_colour = false,
              .background_opacity_rest = 1,
              .background_opacity_area = 1,
              .background_opacity_bar = 0.4f,
              .handle_opacity_rest = 1,
              .handle_opacity_area = 1,
              .handle_opacity_bar = 1};
  s.tooltip_delay = 0.35f;
  // Must come last, because toolkit_style reads the sizes, states and text styles filled in above.
  s.toolkit = toolkit_style(p, s);
  return s;
}

void install(ImGuiContext* context, float scale) {
  // Kept so that setting up a second window does not leave the caller drawing into the wrong
  // context.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  set_font_scale(scale);

  // A new window starts from nothing the kit kept (a context's address may be reused).
  auto& k = ui::kit();
  k = ui::KitContext{};
  k.light = style(LIGHT);
  k.dark = style(DARK);
  // Must precede set_dark, which copies the style into ImGui just when this is set.
  k.installed = true;
  set_dark(false);
  ui::install_keyboard(context);
  // For the first window there is no previous context, so the new one stays current.
  ImGui::SetCurrentContext(previous != nullptr ? previous : context);
}

void set_font_scale(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  // Clearing deletes the atlas's fonts, so ImFont pointers obtained earlier are no longer valid
  // and have to be looked up again.
  atlas.Clear();
  add_fonts(atlas, font_definitions(), scale);
  atlas.Build();
  // Looked up after the build, from the new fonts. With a scale of 2, 13-point text is baked at 26
  // pixels and drawn at half size below, so layout stays in points. The scale is a divisor and
  // must be above zero.
  io.FontDefault = find(text_style(TextStyle::Body));
  // The toolkit works in points: glyphs baked at `scale` pixels per point are drawn at 1 / scale.
  io.FontGlobalScale = 1.0f / scale;
}

// The rings are filled and overlap under the window, so the shadow has to be drawn before the
// window's own fill.
void draw_shadow(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const Shadow& shadow) {
  // Rings from the blur's outer edge inwards, each adding a little of the colour, so that the
  // sum rises smoothly to the full colour at the window's own edge.
  constexpr int RINGS = 8;
  const float alpha = static_cast<float>((shadow.colour >> IM_COL32_A_SHIFT) & 0xFF);
  const ImU32 rgb = shadow.colour & ~IM_COL32_A_MASK;
  const float step_alpha = alpha / RINGS;
  const ImVec2 offset = shadow.offset;
  for (int ring = 0; ring < RINGS; ++ring) {
    // With blur 32 and no spread, the first ring reaches 16 points out and the last 2, in steps of
    // 2.
    const float grow = shadow.spread + shadow.blur / 2 * (1.0f - static_cast<float>(ring) / RINGS);
    // Each ring carries an eighth of the alpha, rounded: 40 gives 5 per ring. Below 4 it rounds to
    // zero and nothing shows.
    const ImU32 colour = rgb | (static_cast<ImU32>(step_alpha + 0.5f) << IM_COL32_A_SHIFT);
    // The radius grows with the ring, which keeps the corners of the rings concentric.
    list->AddRectFilled(ImVec2(min.x + offset.x - grow, min.y + offset.y - grow),
                        ImVec2(max.x + offset.x + grow, max.y + offset.y + grow), colour, rounding + grow);
  }
}

void set_dark(bool dark) {
  auto& k = ui::kit();
  k.dark_mode = dark;
  // Replaces ImGui's style as a whole, so values changed directly in it are lost on a switch.
  // Without built styles just the mode is stored.
  if (k.installed) ImGui::GetStyle() = (dark ? k.dark : k.light).toolkit;
}

const Style& current() {
  auto& k = ui::kit();
  // Builds the styles on first use in a context that install never set up. ImGui's own style is
  // left alone here until set_dark is called.
  if (!k.installed) {
    k.light = style(LIGHT);
    k.dark = style(DARK);
    k.installed = true;
  }
  return k.dark_mode ? k.dark : k.light;
}

// Returns the constant itself, so callers may keep the reference, but after a switch of mode it
// still names the old palette.
const Palette& palette() { return current().dark ? DARK : LIGHT; }

}  // namespace wrenharbor::theme
