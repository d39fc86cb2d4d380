#include "ui/palette.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wrenharbor::theme {
namespace {

int channel(ImU32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The translucent colours are stored premultiplied; drawn with straight alpha they must come out
// as the colour of their role, not a near-black one.
TEST(Palette, TranslucentColoursAreTheirRoleColourWithStraightAlpha) {
  struct Case {
    const char* name;
    ImU32 soft;
    ImU32 role;
    int alpha;
  };
  const Case cases[] = {
      {"light accent_soft", LIGHT.accent_soft, LIGHT.accent, 0x24},
      {"dark accent_soft", DARK.accent_soft, DARK.accent, 0x2E},
      {"light danger_soft", LIGHT.danger_soft, LIGHT.danger, 0x24},
      {"dark success_soft", DARK.success_soft, DARK.success, 0x2E},
      {"light warning_soft", LIGHT.warning_soft, LIGHT.warning, 0x24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(channel(c.soft, IM_COL32_A_SHIFT), c.alpha);
    for (int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
      EXPECT_LE(std::abs(channel(c.soft, shift) - channel(c.role, shift)), 8) << "shift " << shift;
    }
  }
  // 0F0D2124: 15, 13, 33 at alpha 36 is 106, 92, 234 in straight alpha.
  EXPECT_EQ(LIGHT.accent_soft, IM_COL32(106, 92, 234, 36));
  // The pressed border of the light palette is the accent (108, 92, 231) at alpha 120, within the
  // rounding of its stored bytes.
  EXPECT_EQ(LIGHT.accent_border, IM_COL32(108, 91, 232, 120));
}

TEST(Palette, OpaqueColoursKeepTheirBytesAndTheFlagTellsTheDarkOne) {
  EXPECT_EQ(LIGHT.background, IM_COL32(0xF6, 0xF6, 0xF8, 0xFF));
  EXPECT_EQ(DARK.background, IM_COL32(0x14, 0x14, 0x15, 0xFF));
  EXPECT_EQ(DARK.accent_text, IM_COL32(0xD6, 0xD0, 0xFF, 0xFF));
  EXPECT_EQ(from_premultiplied(0), IM_COL32(0, 0, 0, 0));
  EXPECT_FALSE(LIGHT.dark);
  EXPECT_TRUE(DARK.dark);
}

TEST(Palette, HalvedColoursDrawAtHalfOpacityAndMixesRoundEachChannel) {
  EXPECT_EQ(halved(IM_COL32(10, 20, 30, 255)), IM_COL32(10, 20, 30, 128));
  EXPECT_EQ(halved(LIGHT.accent_soft), IM_COL32(106, 92, 234, 18));
  EXPECT_EQ(mix(IM_COL32(200, 200, 208, 255), IM_COL32(108, 92, 231, 255), 0), IM_COL32(200, 200, 208, 255));
  EXPECT_EQ(mix(IM_COL32(200, 200, 208, 255), IM_COL32(108, 92, 231, 255), 1), IM_COL32(108, 92, 231, 255));
  EXPECT_EQ(mix(IM_COL32(0, 0, 0, 255), IM_COL32(255, 101, 3, 255), 0.5f), IM_COL32(128, 51, 2, 255));
}

}  // namespace
}  // namespace wrenharbor::theme
