// What the screenshot tests share: running a screenshot program under Xvfb and reading back the
// pictures it saved (NAME.png) with the frame's record beside each (NAME.tsv).
#pragma once

#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

namespace wrenharbor::ui::screens {

// One row of a frame's record.
struct Entry {
  std::string role, label, state;
  float x0, y0, x1, y1;
};

struct Shot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
  std::vector<Entry> record;

  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  // The first entry of the role whose label ends with `label`.
  const Entry* find(const std::string& role, const std::string& label) const;
};

// Whether the pixel's colour is that colour, each channel within the tolerance.
bool near(const unsigned char* px, ImU32 colour, int tolerance = 2);

// The picture and record saved as NAME; an empty shot when there is no picture.
Shot load(const std::filesystem::path& folder, const std::string& name);

// Runs `program FOLDER` under a virtual X server of its own, bounded by `seconds`, its output in
// FOLDER/screens.log; the exit status as std::system gives it.
int run_under_xvfb(const std::string& program, const std::filesystem::path& folder, int seconds);

}  // namespace wrenharbor::ui::screens
