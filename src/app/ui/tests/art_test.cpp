/*
 * Checks the pixels that render makes from SVG text and the conversion to straight alpha done by
 * unpremultiply. The tests read the returned bytes directly, four to a pixel and row by row from
 * the top, together with the edge length of the square canvas. Small inline documents pin down
 * exact colours and placement, while the bundled icon is only sampled at a few points.
 */
#include "ui/art.hpp"

#include <gtest/gtest.h>

#include "ui/assets.hpp"

namespace wrenharbor::art {
namespace {

TEST(Art, PicturesAreEdgeSquaredPixelsOfFourBytes) {
  // 256 x 256 x 4 is 262,144 bytes; 192 x 192 x 4 is 147,456.
  EXPECT_EQ(render(assets::app_icon_svg(), 256).first.size(), 262'144u);
  const auto [bytes, edge] = render(assets::app_icon_svg(), 192);
  EXPECT_EQ(bytes.size(), 147'456u);
  EXPECT_EQ(edge, 192u);
  for (int state = 0; state < 4; ++state) EXPECT_EQ(render(assets::tray_svg(state), 44).first.size(), 44u * 44 * 4);
}

// Each colour byte is divided by its alpha and scaled to 255, rounded to nearest: 32 at alpha 64
// is 127.5 and becomes 128. Alpha 0 has no colour to recover and gives all zeros.
TEST(Art, PremultipliedPixelsBecomeStraightAlpha) {
  struct Case {
    std::uint8_t in[4];
    std::uint8_t out[4];
  };
  const Case cases[] = {
      {{128, 0, 0, 128}, {255, 0, 0, 128}},
      {{10, 20, 30, 255}, {10, 20, 30, 255}},
      {{9, 9, 9, 0}, {0, 0, 0, 0}},
      {{64, 32, 0, 64}, {255, 128, 0, 64}},
  };
  for (const Case& c : cases) {
    // unpremultiply changes the pixel in place, so it works on a copy of the constant case.
    std::uint8_t pixel[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    unpremultiply(pixel);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixel[i], c.out[i]) << "byte " << i;
  }
  // A half-transparent red square rendered through the whole path.
  const auto [bytes, edge] = render(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="#ff0000" fill-opacity="0.5"/></svg>)",
      4);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  // Half of 255 is 127.5, so the renderer may round either way; red must still come out as exactly
  // 255.
  EXPECT_NEAR(bytes[3], 128, 1);
}

// The document is scaled by its width, 44 / 200 = 0.22, which makes it 22 rows high. Rows 0 to 21
// are therefore opaque and rows 22 to 43 stay transparent, so it is not centred vertically.
TEST(Art, AWideDocumentFillsTheTopOfTheCanvas) {
  const auto [bytes, edge] = render(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#0000ff"/></svg>)",
      44);
  auto alpha = [&](int x, int y) { return bytes[(static_cast<std::size_t>(y) * edge + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 255);
  EXPECT_EQ(alpha(43, 21), 255);
  EXPECT_EQ(alpha(0, 22), 0);
  EXPECT_EQ(alpha(43, 43), 0);
  EXPECT_EQ(bytes[2], 255);  // blue
}

TEST(Art, TheApplicationIconIsTheAccentTileWithAWhiteMark) {
  const auto [bytes, edge] = render(assets::app_icon_svg(), 256);
  auto pixel = [&](int x, int y) { return &bytes[(static_cast<std::size_t>(y) * edge + x) * 4]; };
  EXPECT_EQ(pixel(2, 2)[3], 0);                   // outside the rounded tile
  const std::uint8_t* tile = pixel(40, 128);        // the tile's left side, purple
  EXPECT_GT(tile[2], tile[1] + 60);
  EXPECT_EQ(tile[3], 255);
  const std::uint8_t* cloud = pixel(128, 110);      // the cloud, white
  EXPECT_GT(cloud[0], 240);
  EXPECT_GT(cloud[1], 240);
}

// EXPECT_DEATH runs each call in a child process and matches the message on its error output, so
// rewording those messages breaks this test.
TEST(ArtDeathTest, ABrokenDocumentOrAnEmptyEdgeStopsTheProgram) {
  EXPECT_DEATH(render("not an svg", 16), "bundled SVG is valid");
  EXPECT_DEATH(render(assets::app_icon_svg(), 0), "icon size is not zero");
}

}  // namespace
}  // namespace wrenharbor::art
