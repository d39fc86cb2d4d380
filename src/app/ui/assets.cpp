/*
 * Places font and SVG files in the program's read-only data through assembler directives and hands
 * out views of them. An embed line defines a start and an end label for one file, and the
 * accessors below build spans or string views from that pair of addresses. Nothing is loaded or
 * freed at run time, so the views stay valid as long as the program runs.
 */
#include "ui/assets.hpp"

// Each file becomes a symbol pair in .rodata: NAME_start, NAME_end, followed by one NUL byte so
// the SVG texts end like C strings. WRENHARBOR_ASSET_DIR is the repository's assets/ folder; the
// build lists the files as dependencies of this source.
#define WRENHARBOR_EMBED(name, file)                                                      \
  asm(".section .rodata\n.balign 16\n.global wrenharbor_asset_" #name "_start\n"          \
      ".hidden wrenharbor_asset_" #name "_start\n"                                        \
      "wrenharbor_asset_" #name "_start:\n.incbin \"" WRENHARBOR_ASSET_DIR "/" file "\"\n" \
      ".global wrenharbor_asset_" #name "_end\n.hidden wrenharbor_asset_" #name "_end\n"  \
      "wrenharbor_asset_" #name "_end:\n.byte 0\n.previous\n");                           \
  extern "C" const unsigned char wrenharbor_asset_##name##_start[];                       \
  extern "C" const unsigned char wrenharbor_asset_##name##_end[];

// The first argument becomes part of a global symbol, so it must be unique across the linked
// program and match the name given to WRENHARBOR_BYTES or WRENHARBOR_TEXT below. A path that
// cannot be found stops the build at .incbin.
WRENHARBOR_EMBED(inter, "fonts/Inter-Regular.otf")
WRENHARBOR_EMBED(inter_medium, "fonts/Inter-Medium.otf")
WRENHARBOR_EMBED(inter_semibold, "fonts/Inter-SemiBold.otf")
WRENHARBOR_EMBED(arabic, "fonts/NotoSansArabic-Regular.ttf")
WRENHARBOR_EMBED(arabic_medium, "fonts/NotoSansArabic-Medium.ttf")
WRENHARBOR_EMBED(arabic_semibold, "fonts/NotoSansArabic-SemiBold.ttf")
WRENHARBOR_EMBED(lucide, "fonts/lucide.ttf")
WRENHARBOR_EMBED(app_icon, "icons/app-icon.svg")
WRENHARBOR_EMBED(tray_up_to_date, "icons/tray-up-to-date.svg")
WRENHARBOR_EMBED(tray_busy, "icons/tray-busy.svg")
WRENHARBOR_EMBED(tray_problem, "icons/tray-problem.svg")
WRENHARBOR_EMBED(tray_neutral, "icons/tray-neutral.svg")

namespace wrenharbor::assets {

namespace {
// The end label stands before the added NUL, so the length is exactly the file's; a 100-byte file
// gives a span of 100 with the NUL just past it.
#define WRENHARBOR_BYTES(name) \
  std::span<const unsigned char>(wrenharbor_asset_##name##_start, wrenharbor_asset_##name##_end)
#define WRENHARBOR_TEXT(name)                                                   \
  std::string_view(reinterpret_cast<const char*>(wrenharbor_asset_##name##_start), \
                   static_cast<std::size_t>(wrenharbor_asset_##name##_end - wrenharbor_asset_##name##_start))
}  // namespace

// The table is built on the first call, which the language makes thread-safe, and later calls
// return the same object. Adding a font means raising the 7 here and in the header; a size larger
// than the list would leave entries with an empty key and no bytes.
const std::array<Font, 7>& fonts() {
  static const std::array<Font, 7> list{{
      {"Inter", WRENHARBOR_BYTES(inter)},
      {"Inter-Medium", WRENHARBOR_BYTES(inter_medium)},
      {"Inter-SemiBold", WRENHARBOR_BYTES(inter_semibold)},
      {"Arabic", WRENHARBOR_BYTES(arabic)},
      {"Arabic-Medium", WRENHARBOR_BYTES(arabic_medium)},
      {"Arabic-SemiBold", WRENHARBOR_BYTES(arabic_semibold)},
      {"lucide", WRENHARBOR_BYTES(lucide)},
  }};
  return list;
}

std::string_view app_icon_svg() { return WRENHARBOR_TEXT(app_icon); }

// The numbers match the values of tray::TrayState, so the two must change together. Anything
// outside 0 to 2, negative values included, gives the neutral picture, so the result is never an
// empty view for an unknown state.
std::string_view tray_svg(int state) {
  switch (state) {
    case 0: return WRENHARBOR_TEXT(tray_up_to_date);
    case 1: return WRENHARBOR_TEXT(tray_busy);
    case 2: return WRENHARBOR_TEXT(tray_problem);
    default: return WRENHARBOR_TEXT(tray_neutral);
  }
}

}  // namespace wrenharbor::assets
