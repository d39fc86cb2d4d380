// Draws the kit's test page in a real window through the GLFW and OpenGL 3 back ends and saves
// one screenshot per look: light and dark, English and Arabic. For each it writes NAME.png and
// NAME.tsv (the frame's record: role, label, state, rectangle), which the screenshot test reads.
// Usage: wrenharbor_ui_screens OUTPUT_FOLDER (needs a display; the test runs it under Xvfb).
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../page/test_page.hpp"
#include "gl_window.hpp"
#include "ui/bidi.hpp"
#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace wrenharbor;

constexpr int WIDTH = 1100;
constexpr int HEIGHT = 760;

void draw_frame(const ui::screens::GlWindow& window, ui::testing::PageState& state,
                const ui::testing::PageTexts& texts) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ui::begin_record();
  bidi::apply();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("page", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(3);
  ui::testing::draw_page(state, texts);
  ImGui::End();
  ImGui::Render();
  window.render(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  ui::screens::GlWindow window(WIDTH, HEIGHT, "Wrenharbor widget kit");
  if (!window.open()) return 1;

  struct Look {
    const char* name;
    bool dark;
    const char* language;
  };
  const Look looks[] = {{"light-en", false, "en"}, {"dark-en", true, "en"}, {"light-ar", false, "ar"},
                        {"dark-ar", true, "ar"}};
  int failures = 0;
  for (const Look& look : looks) {
    wrenharbor_core::i18n::set_language(look.language);
    theme::set_dark(look.dark);
    ui::testing::PageState state;
    state.switch_on = true;
    state.appearance = look.dark ? 2 : 1;
    const auto texts = std::string(look.language) == "ar" ? ui::testing::arabic() : ui::testing::english();
    // A few frames: the two-sided rows settle on the width of their actions after one.
    for (int i = 0; i < 4; ++i) {
      glfwPollEvents();
      draw_frame(window, state, texts);
    }
    if (!window.save(folder, look.name, false)) {
      std::fprintf(stderr, "cannot save %s\n", look.name);
      ++failures;
    }
    glfwSwapBuffers(window.glfw());
  }
  return failures == 0 ? 0 : 1;
}
