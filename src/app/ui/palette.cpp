/*
 * Holds the light and dark colour sets as constants and blends two packed colours. Both sets are
 * written as premultiplied 0xRRGGBBAA and pass through from_premultiplied, so whatever reads them,
 * mix included, works on straight-alpha colours in the toolkit's channel order.
 */
#include "ui/palette.hpp"

#include <algorithm>
#include <cmath>

namespace wrenharbor::theme {

namespace {
// Opaque values keep their channels; translucent ones are divided by alpha. The light accent_soft
// has red 15 at alpha 36: (15 * 255 + 18) / 36 = 106, close to the accent's 108.
constexpr ImU32 p(std::uint32_t rgba) { return from_premultiplied(rgba); }
}  // namespace

ImU32 mix(ImU32 from, ImU32 to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  // With t held to 0..1 a channel stays within 0..255 and cannot spill into its neighbour when
  // shifted back. From 20 to 255 at 0.5 gives 137.5, rounded to 138. Alpha is blended like the
  // colours.
  ImU32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF);
    const float b = static_cast<float>((to >> shift) & 0xFF);
    out |= static_cast<ImU32>(std::lround(a + (b - a) * t)) << shift;
  }
  return out;
}

// The design values are premultiplied (red, green, blue already multiplied by alpha); the
// soft colours are their role's colour at alpha 36 (light) or 46 (dark).
const Palette LIGHT{
    .background = p(0xF6F6F8FF),
    .side_panel = p(0xF0F0F3FF),
    .surface = p(0xFCFCFDFF),
    .border = p(0xDEDEE4FF),
    .control = p(0xF2F2F5FF),
    .control_border = p(0xD6D6DCFF),
    .control_hover = p(0xE8E8EDFF),
    .control_active = p(0xDCDCE2FF),
    .text = p(0x18181CFF),
    .text_secondary = p(0x60606AFF),
    .text_faint = p(0x9696A0FF),
    .icon_tint = p(0x3C3C44FF),
    .accent = p(0x6C5CE7FF),
    .accent_soft = p(0x0F0D2124),
    .accent_border = p(0x332B6D78),
    .accent_text = p(0x5040C8FF),
    .separator_line = p(0xE2E2E8FF),
    .shadow = p(0x00000032),
    .primary_fill = p(0x141418FF),
    .on_primary = p(0xFAFAFCFF),
    .danger = p(0xD23C3CFF),
    .danger_soft = p(0x1E090924),
    .warning = p(0xBE8214FF),
    .warning_soft = p(0x1B120324),
    .success = p(0x169650FF),
    .success_soft = p(0x03150B24),
    .dark = false,
};

// The fields must follow the order Palette declares them in; one left out would become 0, fully
// transparent.
const Palette DARK{
    .background = p(0x141415FF),
    .side_panel = p(0x111112FF),
    .surface = p(0x1A1A1CFF),
    .border = p(0x28282CFF),
    .control = p(0x232326FF),
    .control_border = p(0x343439FF),
    .control_hover = p(0x2C2C30FF),
    .control_active = p(0x38383EFF),
    .text = p(0xECECF0FF),
    .text_secondary = p(0x96969EFF),
    .text_faint = p(0x606068FF),
    .icon_tint = p(0xC4C4CCFF),
    .accent = p(0x8B7CF6FF),
    .accent_soft = p(0x19162C2E),
    .accent_border = p(0x45406E6E),
    .accent_text = p(0xD6D0FFFF),
    .separator_line = p(0x26262AFF),
    .shadow = p(0x0000008C),
    .primary_fill = p(0xF6F6F8FF),
    .on_primary = p(0x0C0C0EFF),
    .danger = p(0xF06060FF),
    .danger_soft = p(0x2B11112E),
    .warning = p(0xF0BE5AFF),
    .warning_soft = p(0x2B22102E),
    .success = p(0x5CCC8CFF),
    .success_soft = p(0x1125192E),
    .dark = true,
};

}  // namespace wrenharbor::theme
