// The pages' screenshots in a real window under Xvfb (Mesa's software OpenGL): every registered
// scene in light and dark, English and Arabic. Checks that each picture holds a real page (not
// one flat colour, the side panel or page background where it belongs, mirrored in Arabic) and
// keeps the PNGs in the build folder (artefacts/pages) for a person to look at.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/palette.hpp"

namespace {

namespace fs = std::filesystem;
using wrenharbor::theme::Palette;

struct Shot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  std::vector<std::vector<std::string>> record;

  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  // Darker than the colour in every channel (under a dimmed backdrop).
  bool dimmed(int x, int y, ImU32 colour) const {
    const unsigned char* px = at(x, y);
    for (int i = 0; i < 3; ++i)
      if (px[i] >= static_cast<int>((colour >> (8 * i)) & 0xFF) && px[i] != 0) return false;
    return true;
  }
  bool near(int x, int y, ImU32 colour) const {
    const unsigned char* px = at(x, y);
    for (int i = 0; i < 3; ++i)
      if (std::abs(px[i] - static_cast<int>((colour >> (8 * i)) & 0xFF)) > 2) return false;
    return true;
  }
};

Shot load(const fs::path& folder, const std::string& name) {
  Shot shot;
  int channels = 0;
  unsigned char* data = stbi_load((folder / (name + ".png")).c_str(), &shot.width, &shot.height, &channels, 4);
  if (data == nullptr) return shot;
  shot.rgba.assign(data, data + static_cast<std::size_t>(shot.width) * shot.height * 4);
  stbi_image_free(data);
  std::ifstream tsv(folder / (name + ".tsv"));
  for (std::string line; std::getline(tsv, line);) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    shot.record.push_back(cells);
  }
  return shot;
}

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
  // A display number of its own keeps it apart from other tests that start one at the same moment.
  const std::string first_display = std::to_string(200 + getpid() % 700);
  const std::string command = "timeout 300 xvfb-run -a -n " + first_display + " -s '-screen 0 1280x800x24' '" +
                              WRENHARBOR_PAGES_SCREENS + "' '" + folder.string() + "' > '" +
                              (folder / "screens.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "see " << (folder / "screens.log");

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
      bool dialog = false;
      for (const auto& row : shot.record) {
        if (row.size() == 7 && row[0] == "heading" && row[1] == "Wrenharbor") main_layout = true;
        if (row.size() == 7 && row[0] == "dialog") dialog = true;
      }
      const int start_x = look.rtl ? shot.width - 4 : 3;
      const int end_x = look.rtl ? 3 : shot.width - 4;
      const ImU32 start_colour = main_layout ? look.palette->side_panel : look.palette->background;
      if (dialog) {
        // A modal dialog dims the whole window below it.
        EXPECT_TRUE(shot.dimmed(end_x, shot.height - 3, look.palette->background));
        EXPECT_TRUE(shot.dimmed(start_x, shot.height - 3, start_colour));
      } else {
        EXPECT_TRUE(shot.near(end_x, shot.height - 3, look.palette->background));
        EXPECT_TRUE(shot.near(start_x, shot.height - 3, start_colour));
      }
    }
  }
}

}  // namespace
