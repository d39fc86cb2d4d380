// Draws the kit's test page in a real window through the GLFW and OpenGL 3 back ends and saves
// one screenshot per look: light and dark, English and Arabic. For each it writes NAME.png and
// NAME.tsv (the frame's record: role, label, state, rectangle), which the screenshot test reads.
// Usage: wrenharbor_ui_screens OUTPUT_FOLDER (needs a display; the test runs it under Xvfb).
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../page/test_page.hpp"
#include "ui/bidi.hpp"
#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

using namespace wrenharbor;

constexpr int WIDTH = 1100;
constexpr int HEIGHT = 760;

void draw_frame(ui::testing::PageState& state, const ui::testing::PageTexts& texts) {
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
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(glfwGetCurrentContext(), &w, &h);
  glViewport(0, 0, w, h);
  const ImVec4 clear = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  glClearColor(clear.x, clear.y, clear.z, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool save(const std::filesystem::path& folder, const std::string& name) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run from the bottom.
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < HEIGHT; ++y) {
    std::copy_n(&pixels[static_cast<std::size_t>(HEIGHT - 1 - y) * WIDTH * 4], WIDTH * 4,
                &flipped[static_cast<std::size_t>(y) * WIDTH * 4]);
  }
  const std::string png = (folder / (name + ".png")).string();
  if (stbi_write_png(png.c_str(), WIDTH, HEIGHT, 4, flipped.data(), WIDTH * 4) == 0) return false;
  std::ofstream tsv(folder / (name + ".tsv"));
  for (const auto& d : ui::recorded()) {
    tsv << d.role << '\t' << d.label << '\t' << d.state << '\t' << d.min.x << '\t' << d.min.y << '\t' << d.max.x
        << '\t' << d.max.y << '\n';
  }
  return static_cast<bool>(tsv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  if (!glfwInit()) {
    std::fprintf(stderr, "no display for GLFW\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "Wrenharbor widget kit", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "no OpenGL 3.3 window\n");
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  theme::install(context);
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  ImGui_ImplOpenGL3_Init("#version 330");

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
      draw_frame(state, texts);
    }
    if (!save(folder, look.name)) {
      std::fprintf(stderr, "cannot save %s\n", look.name);
      ++failures;
    }
    glfwSwapBuffers(window);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  return failures == 0 ? 0 : 1;
}
