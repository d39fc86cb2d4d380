#pragma once
// Square pictures from the program's own SVG documents: the window icon, the application icon
// the pages show and the tray icons.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenharbor::art {

// edge × edge pixels, row by row from the top, four bytes each: red, green, blue, alpha with
// straight (not premultiplied) alpha. The document is scaled so that its longer side fills the
// edge, its top-left corner at the picture's top-left corner. Only the program's own documents
// are passed: one that does not parse, or an edge of 0, stops the program.
std::pair<std::vector<std::uint8_t>, std::uint32_t> render(std::string_view svg, std::uint32_t edge);

// Cairo's premultiplied pixel (in the order red, green, blue, alpha) as straight alpha.
void unpremultiply(std::uint8_t (&rgba)[4]);

}  // namespace wrenharbor::art
