/*
 * Opens a fixed-size window with a themed toolkit context, draws finished frames into its back
 * buffer and writes that buffer and the frame's record to disk. The constructor can stop part way,
 * and the members show how far it got, so the destructor undoes just those steps. For each picture
 * the caller ends the toolkit's frame with ImGui::Render, then calls render and save, and swaps
 * afterwards, because a swap leaves the back buffer's content undefined.
 */
#include "gl_window.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "ui/record.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::ui::screens {

GlWindow::GlWindow(int width, int height, const char* title) : width_(width), height_(height) {
  if (!glfwInit()) {
    std::fprintf(stderr, "no display for GLFW\n");
    return;
  }
  glfw_ = true;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  window_ = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (window_ == nullptr) {
    std::fprintf(stderr, "no OpenGL 3.3 window\n");
    return;
  }
  glfwMakeContextCurrent(window_);
  context_ = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  theme::install(context_);
  // With false the back end installs no GLFW callbacks, so key presses and mouse buttons in the
  // window do not reach the toolkit.
  ImGui_ImplGlfw_InitForOpenGL(window_, false);
  ImGui_ImplOpenGL3_Init("#version 330");
}

GlWindow::~GlWindow() {
  // The back ends shut down first, while the toolkit context and the window's OpenGL context they
  // use still exist.
  if (context_ != nullptr) {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context_);
  }
  if (window_ != nullptr) glfwDestroyWindow(window_);
  if (glfw_) glfwTerminate();
}

void GlWindow::render(ImVec4 clear) const {
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(window_, &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(clear.x, clear.y, clear.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool GlWindow::save(const std::filesystem::path& folder, const std::string& name, bool opaque) const {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width_) * height_ * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run from the bottom.
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < height_; ++y) {
    // At a height of 760, row 0 of the picture is copied from row 759 of the buffer.
    std::copy_n(&pixels[static_cast<std::size_t>(height_ - 1 - y) * width_ * 4], width_ * 4,
                &flipped[static_cast<std::size_t>(y) * width_ * 4]);
  }
  if (opaque) {
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  }
  const std::string png = (folder / (name + ".png")).string();
  if (stbi_write_png(png.c_str(), width_, height_, 4, flipped.data(), width_ * 4) == 0) return false;
  std::ofstream tsv(folder / (name + ".tsv"));
  for (const auto& d : ui::recorded()) {
    tsv << d.role << '\t' << d.label << '\t' << d.state << '\t' << d.min.x << '\t' << d.min.y << '\t' << d.max.x
        << '\t' << d.max.y << '\n';
  }
  // False when the table could not be opened or a write to it has failed, even though the PNG is
  // already there.
  return static_cast<bool>(tsv);
}

}  // namespace wrenharbor::ui::screens
