/*
 * Runs a screenshot program on a virtual display and turns each saved picture and its table back
 * into a Shot. A test calls run_under_xvfb first, then load for each name, and then looks up
 * widgets with find and compares pixels with near.
 */
#include "shots.hpp"

#include <stb_image.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wrenharbor::ui::screens {

const Entry* Shot::find(const std::string& role, const std::string& label) const {
  for (const auto& e : record) {
    // Matching the end lets "Sync now" find a button whose label has an icon in front of the text.
    if (e.role == role && e.label.ends_with(label)) return &e;
  }
  return nullptr;
}

bool near(const unsigned char* px, ImU32 colour, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    // Red is taken from the lowest byte, then green and blue; alpha is not compared. With
    // tolerance 2, 110 matches 108 but 111 does not.
    if (std::abs(px[i] - static_cast<int>((colour >> (8 * i)) & 0xFF)) > tolerance) return false;
  }
  return true;
}

Shot load(const std::filesystem::path& folder, const std::string& name) {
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
    // An empty state between two tabs still counts as a cell, while a label with a tab in it gives
    // eight cells and its row is skipped.
    if (cells.size() != 7) continue;
    shot.record.push_back({cells[0], cells[1], cells[2], std::stof(cells[3]), std::stof(cells[4]),
                           std::stof(cells[5]), std::stof(cells[6])});
  }
  return shot;
}

int run_under_xvfb(const std::string& program, const std::filesystem::path& folder, int seconds) {
  // xvfb-run looks for a free display from the given number up; starting from one of its own keeps
  // it apart from other tests that start a display at the same moment.
  const std::string first_display = std::to_string(200 + getpid() % 700);
  const std::string command = "timeout " + std::to_string(seconds) + " xvfb-run -a -n " + first_display +
                              " -s '-screen 0 1280x800x24' '" + program + "' '" + folder.string() + "' > '" +
                              (folder / "screens.log").string() + "' 2>&1";
  return std::system(command.c_str());
}

}  // namespace wrenharbor::ui::screens
