#pragma once
// The window's two colour sets. Every colour is the toolkit's 32-bit colour with straight
// (not premultiplied) alpha, converted once from the premultiplied design values below, because
// the toolkit blends straight alpha: a premultiplied translucent colour would draw too dark.

#include <cstdint>

#include <imgui.h>

namespace wrenharbor::theme {

struct Palette {
  ImU32 background;      // page background, the panel fill
  ImU32 side_panel;      // fill of the side panel
  ImU32 surface;         // cards, windows, modal dialogs, non-interactive widget fill
  ImU32 border;          // card and window border
  ImU32 control;         // controls at rest, text fields, secondary buttons
  ImU32 control_border;  // border of controls; dark: also the track of bars and of an off switch
  ImU32 control_hover;   // hovered and open controls, hovered rows, tiles and segments
  ImU32 control_active;  // pressed controls; light: also the track of bars
  ImU32 text;
  ImU32 text_secondary;
  ImU32 text_faint;
  ImU32 icon_tint;
  ImU32 accent;
  ImU32 accent_soft;
  ImU32 accent_border;
  ImU32 accent_text;
  ImU32 separator_line;
  ImU32 shadow;
  ImU32 primary_fill;
  ImU32 on_primary;
  ImU32 danger;
  ImU32 danger_soft;
  ImU32 warning;
  ImU32 warning_soft;
  ImU32 success;
  ImU32 success_soft;
  bool dark;
};

// One colour given as premultiplied bytes 0xRRGGBBAA, in the toolkit's straight-alpha form.
constexpr ImU32 from_premultiplied(std::uint32_t rgba) {
  const std::uint32_t a = rgba & 0xFF;
  auto channel = [&](int shift) -> std::uint32_t {
    const std::uint32_t v = (rgba >> shift) & 0xFF;
    if (a == 0) return 0;
    if (a == 255) return v;
    const std::uint32_t straight = (v * 255 + a / 2) / a;
    return straight > 255 ? 255 : straight;
  };
  return IM_COL32(channel(24), channel(16), channel(8), a);
}

// The same colour drawn at half opacity (the kit's "halved" colours of disabled controls).
constexpr ImU32 halved(ImU32 colour) {
  const ImU32 alpha = (colour >> IM_COL32_A_SHIFT) & 0xFF;
  return (colour & ~IM_COL32_A_MASK) | (((alpha + 1) / 2) << IM_COL32_A_SHIFT);
}

// Channel by channel from `from` to `to` by t in 0..1, each channel rounded.
ImU32 mix(ImU32 from, ImU32 to, float t);

extern const Palette LIGHT;
extern const Palette DARK;

}  // namespace wrenharbor::theme
