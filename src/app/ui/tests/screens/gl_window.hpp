// What the screenshot programs share: a window of a fixed size with an OpenGL 3.3 context and a
// themed toolkit context on it, a frame drawn into its back buffer, and that buffer saved as
// NAME.png with the frame's record beside it as NAME.tsv (role, label, state, rectangle), which
// the screenshot tests read. Needs a display; the tests run the programs under Xvfb.
#pragma once

#include <imgui.h>

#include <filesystem>
#include <string>

struct GLFWwindow;

namespace wrenharbor::ui::screens {

class GlWindow {
 public:
  // Says on the standard error why when it cannot open.
  GlWindow(int width, int height, const char* title);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  bool open() const { return window_ != nullptr; }
  GLFWwindow* glfw() const { return window_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Fills the back buffer with `clear` and draws the toolkit's rendered frame over it.
  void render(ImVec4 clear) const;
  // Saves the back buffer; `opaque` writes every pixel fully opaque.
  bool save(const std::filesystem::path& folder, const std::string& name, bool opaque) const;

 private:
  int width_;
  int height_;
  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* context_ = nullptr;
};

}  // namespace wrenharbor::ui::screens
