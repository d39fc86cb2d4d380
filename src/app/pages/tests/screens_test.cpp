// The pages' screenshots in a real window under Xvfb (Mesa's software OpenGL): every registered
// scene in light and dark, English and Arabic. Checks that each picture holds a real page (not
// one flat colour, the side panel or page background where it belongs, mirrored in Arabic) and
// keeps the PNGs in the build folder (artefacts/pages) for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/palette.hpp"
#include "ui/tests/screens/shots.hpp"

namespace {

namespace fs = std::filesystem;
using wrenharbor::theme::Palette;
using namespace wrenharbor::ui::screens;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

TEST(PageScreenshots, EveryScene_InBothPalettesAndBothDirections_DrawsARealPage) {
  const fs::path folder = WRENHARBOR_ARTEFACTS;
  fs::create_directories(folder);
  ASSERT_EQ(std::system("command -v xvfb-run > /dev/null"), 0) << "xvfb-run is missing (Debian package xvfb)";
  std::vector<std::string> scenes;
  std::stringstream listed(run(std::string("'") + WRENHARBOR_PAGES_SCREENS + "' --list"));
  for (std::string name; std::getline(listed, name);) scenes.push_back(name);
  ASSERT_FALSE(scenes.empty());
  for (const auto& scene : scenes)
    for (const char* look : {"-en-light", "-en-dark", "-ar-light", "-ar-dark"}) fs::remove(folder / (scene + look + ".png"));
  ASSERT_EQ(run_under_xvfb(WRENHARBOR_PAGES_SCREENS, folder, 300), 0)
      << "see " << (folder / "screens.log");

  struct Look {
    const char* suffix;
    const Palette* palette;
    bool rtl;
  };
  const Look looks[] = {{"-en-light", &wrenharbor::theme::LIGHT, false},
                        {"-en-dark", &wrenharbor::theme::DARK, false},
                        {"-ar-light", &wrenharbor::theme::LIGHT, true},
                        {"-ar-dark", &wrenharbor::theme::DARK, true}};
  for (const auto& scene : scenes) {
    for (const Look& look : looks) {
      const std::string name = scene + look.suffix;
      SCOPED_TRACE(name);
      const Shot shot = load(folder, name);
      ASSERT_EQ(shot.width, 980);
      ASSERT_EQ(shot.height, 660);
      // Many colours: text, icons and cards were drawn, not one flat fill.
      std::set<std::uint32_t> colours;
      for (std::size_t i = 0; i < shot.rgba.size(); i += 4 * 7)
        colours.insert(shot.rgba[i] | shot.rgba[i + 1] << 8 | shot.rgba[i + 2] << 16);
      EXPECT_GT(colours.size(), 40u);
      EXPECT_GT(shot.record.size(), 3u);
      // The bottom corners: the page background, and the side panel at the start edge when the
      // scene shows the main layout (its record has the side panel's heading).
      bool main_layout = false;
      const Entry* dialog = nullptr;
      for (const auto& entry : shot.record) {
        if (entry.role == "heading" && entry.label == "Wrenharbor") main_layout = true;
        if (entry.role == "dialog") dialog = &entry;
      }
      const int start_x = look.rtl ? shot.width - 4 : 3;
      const int end_x = look.rtl ? 3 : shot.width - 4;
      const ImU32 start_colour = main_layout ? look.palette->side_panel : look.palette->background;
      if (dialog != nullptr) {
        // A modal dialog lies over the page: inside its margin, the surface colour.
        const int x = static_cast<int>(dialog->x0) + 16;
        const int y = static_cast<int>(dialog->y0) + 16;
        EXPECT_TRUE(near(shot.at(x, y), look.palette->surface));
      } else {
        EXPECT_TRUE(near(shot.at(end_x, shot.height - 3), look.palette->background));
        EXPECT_TRUE(near(shot.at(start_x, shot.height - 3), start_colour));
      }
    }
  }
}

}  // namespace
