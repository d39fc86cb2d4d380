// Screenshots of the test page in a real window under Xvfb (Mesa's software OpenGL): light and
// dark, English and Arabic. Checks real pixels (backgrounds, text drawn, the mirrored layout) and
// keeps the PNGs in the build folder (artefacts/ui) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/tests/screens/shots.hpp"
#include "ui/palette.hpp"

namespace {

namespace fs = std::filesystem;
using wrenharbor::theme::Palette;
using namespace wrenharbor::ui::screens;

int luminance(const unsigned char* px) { return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000; }

// How many pixels of the rectangle stand out from the colour by more than `by` in luminance.
int standing_out(const Shot& shot, const Entry& e, ImU32 colour, int by) {
  const unsigned char base[3] = {static_cast<unsigned char>(colour & 0xFF), static_cast<unsigned char>((colour >> 8) & 0xFF),
                                 static_cast<unsigned char>((colour >> 16) & 0xFF)};
  int count = 0;
  for (int y = static_cast<int>(e.y0); y < static_cast<int>(e.y1); ++y) {
    for (int x = static_cast<int>(e.x0); x < static_cast<int>(e.x1); ++x) {
      if (std::abs(luminance(shot.at(x, y)) - luminance(base)) > by) ++count;
    }
  }
  return count;
}

TEST(Screenshots, BothPalettesAndArabicRightToLeftDrawRealPixels) {
  const fs::path folder = WRENHARBOR_UI_ARTEFACTS;
  fs::remove_all(folder);
  fs::create_directories(folder);
  ASSERT_EQ(std::system("command -v xvfb-run > /dev/null"), 0) << "xvfb-run is missing (Debian package xvfb)";
  ASSERT_EQ(run_under_xvfb(WRENHARBOR_UI_SCREENS, folder, 120), 0)
      << "see " << (folder / "screens.log");

  struct Look {
    const char* name;
    const Palette* palette;
    bool rtl;
    const char* title;
    const char* activity;
  };
  const Look looks[] = {
      {"light-en", &wrenharbor::theme::LIGHT, false, "Overview", "Activity"},
      {"dark-en", &wrenharbor::theme::DARK, false, "Overview", "Activity"},
      {"light-ar", &wrenharbor::theme::LIGHT, true, "نظرة عامة", "النشاط"},
      {"dark-ar", &wrenharbor::theme::DARK, true, "نظرة عامة", "النشاط"},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const Shot shot = load(folder, look.name);
    ASSERT_EQ(shot.width, 1100);
    ASSERT_EQ(shot.height, 760);
    const Palette& p = *look.palette;
    // The page's background below the cards and the side panel at the start edge.
    EXPECT_TRUE(near(shot.at(look.rtl ? 430 : 670, 745), p.background));
    EXPECT_TRUE(near(shot.at(look.rtl ? 1090 : 10, 745), p.side_panel));
    // The title is drawn, dark on light or light on dark.
    const Entry* title = shot.find("text", look.title);
    ASSERT_NE(title, nullptr);
    EXPECT_GT(standing_out(shot, *title, p.background, 90), 40);
    // The navigation row sits in the side panel at the start edge, its icon at the start too.
    const Entry* nav = shot.find("button", look.activity);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->x0 > 550, look.rtl);
    const float icon_x = look.rtl ? nav->x1 - 30 : nav->x0 + 14;
    const Entry icon{"", "", "", icon_x, nav->y0 + 8, icon_x + 16, nav->y1 - 8};
    EXPECT_GT(standing_out(shot, icon, p.side_panel, 60), 10);
    const float far_x = look.rtl ? nav->x0 + 8 : nav->x1 - 40;
    const Entry far_end{"", "", "", far_x, nav->y0 + 4, far_x + 32, nav->y1 - 4};
    EXPECT_EQ(standing_out(shot, far_end, p.side_panel, 30), 0);
    // The primary button is filled with its colour, the switch that is on with the accent.
    const Entry* sync = shot.find("button", look.rtl ? "زامن الآن" : "Sync now");
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(near(shot.at(static_cast<int>(sync->x0) + 4, static_cast<int>((sync->y0 + sync->y1) / 2)),
                     p.primary_fill));
    const Entry* toggle = nullptr;
    for (const auto& e : shot.record) {
      if (e.role == "switch") toggle = &e;
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_NE(toggle->state.find("on"), std::string::npos);
    const int start_side = static_cast<int>(look.rtl ? toggle->x1 - 5 : toggle->x0 + 5);
    EXPECT_TRUE(near(shot.at(start_side, static_cast<int>((toggle->y0 + toggle->y1) / 2)), p.accent, 3));
  }
}

}  // namespace
