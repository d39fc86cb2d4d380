#pragma once
// The files the program carries inside itself: the fonts and the SVG pictures. They are part of
// the program's read-only data (assembled in at build time), referenced in place, never copied.

#include <array>
#include <span>
#include <string_view>

namespace wrenharbor::assets {

struct Font {
  std::string_view key;  // the name the theme registers it under
  std::span<const unsigned char> bytes;
};

// The seven fonts in the order they are registered: "Inter", "Inter-Medium", "Inter-SemiBold",
// "Arabic", "Arabic-Medium", "Arabic-SemiBold", "lucide".
const std::array<Font, 7>& fonts();

// The application icon, 1024 × 1024 units.
std::string_view app_icon_svg();
// The tray icons by state: 0 up to date, 1 busy, 2 problem, 3 neutral (24-unit Lucide strokes).
std::string_view tray_svg(int state);

}  // namespace wrenharbor::assets
