#pragma once
// The window's font families, built from the embedded fonts, and the baked sizes the kit draws.
// The toolkit merges fonts into one font per family and size, so each (family, size) pair is one
// merged font whose glyphs come from the first font of the family's list that has them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

namespace wrenharbor::theme {

enum class Family { Proportional, Monospace, Medium, Semibold, Icons };

// A family and a size in points.
struct Font {
  Family family = Family::Proportional;
  float size = 13;
};

// The toolkit's named text styles.
enum class TextStyle { Small, Body, Button, Heading, Monospace };
Font text_style(TextStyle style);

// The font definitions: font data by key and the families as lists of keys. "default" is the
// toolkit's own built-in font, which stays in the definitions.
struct FontDefinitions {
  std::vector<std::pair<std::string, std::string_view>> data;  // key, bytes ("" for the built-in)
  std::vector<std::pair<Family, std::vector<std::string>>> families;
  const std::vector<std::string>& family(Family f) const;
};

// The toolkit's default definitions with the embedded fonts registered and the families built.
FontDefinitions font_definitions();

// The code points the atlas holds: printable ASCII and Latin-1, the letters of every catalog, the
// Arabic block with its presentation forms (joined letters), general punctuation and the icons.
const ImVector<ImWchar>& glyph_ranges();

// Bakes every family at the sizes the kit uses into the atlas (which is not built yet), each
// rasterised at its size in points times `scale` (the screen's pixels per point). A font is still
// found by its size in points; the toolkit draws it at that size when its global font scale is
// 1 / `scale`.
void add_fonts(ImFontAtlas& atlas, const FontDefinitions& definitions, float scale = 1);

// The baked font of the family closest to the size (the smallest one at or above it, else the
// largest): drawing it at `size` scales it by a little at most. Needs fonts added to the current
// context's atlas.
ImFont* find(Font font);

}  // namespace wrenharbor::theme
