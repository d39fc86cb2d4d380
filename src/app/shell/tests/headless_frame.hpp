#pragma once
// A frame of the window without a window: an ImGui context with a display size and the
// window's theme (its fonts, palettes and styles), running the controller and the draw path
// as the window host does. Tests of the pages press widgets through the per-frame record
// (ui/record.hpp).

#include <imgui.h>

#include "shell/app.hpp"
#include "shell/frame.hpp"
#include "ui/theme.hpp"

namespace shell_test {

// A new current ImGui context of that display size at 60 frames a second, with the window's
// theme and its font atlas built.
inline ImGuiContext* themed_context(ImVec2 size) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = size;
  io.DeltaTime = 1.0f / 60.0f;
  wrenharbor::theme::install(context);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return context;
}

class HeadlessFrame {
 public:
  explicit HeadlessFrame(ImVec2 size = ImVec2(980, 660)) : context_(themed_context(size)) {}
  ~HeadlessFrame() { ImGui::DestroyContext(context_); }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;

  // One whole frame: the controller, then the drawing; the viewport comes back.
  wrenharbor::Viewport run(wrenharbor::App& app, wrenharbor::Viewport viewport = {}) {
    ImGui::NewFrame();
    app.logic(viewport);
    wrenharbor::draw_frame(app, viewport);
    ImGui::Render();
    return viewport;
  }

 private:
  ImGuiContext* context_;
};

}  // namespace shell_test
