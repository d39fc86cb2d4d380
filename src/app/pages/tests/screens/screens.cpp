// Draws the pages' scenes in a real window through the GLFW and OpenGL 3 back ends and saves one
// screenshot per scene and look: OUTPUT/<scene>-<en|ar>-<light|dark>.png, with the frame's record
// beside it (.tsv: role, label, state, rectangle). Each scene starts from a fresh App and is drawn
// by the window's own drawing step, so it shows exactly what the program would.
// Usage: wrenharbor_pages_screens OUTPUT_FOLDER [SCENE...]   (all scenes without names)
//        wrenharbor_pages_screens --list
// Needs a display; the pages' screenshot test runs it under Xvfb.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scenes.hpp"
#include "shell/frame.hpp"
#include "shell/gl_textures.hpp"
#include "ui/tests/screens/gl_window.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace pages_screens {

namespace {

std::vector<Scene>& registry() {
  static std::vector<Scene> all;
  return all;
}

}  // namespace

bool add_scene(std::string name, Setup setup) {
  registry().push_back(Scene{std::move(name), std::move(setup)});
  return true;
}

const std::vector<Scene>& scenes() { return registry(); }

}  // namespace pages_screens

namespace {

using namespace wrenharbor;

// The window's size when it first opens.
constexpr int WIDTH = 980;
constexpr int HEIGHT = 660;

// One frame; `wheel` notches down with the pointer over the middle of the central panel.
void frame(const ui::screens::GlWindow& window, App& app, TextureLoader& textures, int wheel) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  if (wheel > 0) {
    ImGui::GetIO().MousePos = ImVec2(WIDTH / 2.0f, HEIGHT / 2.0f);
    ImGui::GetIO().MouseWheel = -static_cast<float>(wheel);
  }
  ImGui::NewFrame();
  Viewport viewport;
  viewport.focused = true;
  viewport.minimized = false;
  viewport.textures = &textures;
  app.logic(viewport);
  draw_frame(app, viewport);
  ImGui::Render();
  window.render(ImVec4(0, 0, 0, 1));
}

// Draws one scene in one look and saves it.
bool shoot(const ui::screens::GlWindow& window, const pages_screens::Scene& scene, const char* language, bool dark,
           const std::filesystem::path& folder, const std::filesystem::path& home) {
  wrenharbor_core::i18n::set_language(language);
  theme::set_dark(dark);
  shell_test::Wired wired;
  App& app = *wired.app;
  app.appearance = dark ? 2 : 1;
  pages_screens::Stage stage{wired, app, home};
  scene.setup(stage);
  GlTextures textures;
  // A few frames: the two-sided rows and the centred columns settle after one, and the page
  // scrolls one notch a frame.
  for (int i = 0; i < 5 + stage.wheel; ++i) {
    glfwPollEvents();
    frame(window, app, textures, i >= 2 && i < 2 + stage.wheel ? 1 : 0);
  }
  const std::string name = scene.name + "-" + language + (dark ? "-dark" : "-light");
  // The picture is opaque.
  const bool saved = window.save(folder, name, true);
  glfwSwapBuffers(window.glfw());
  textures.release();
  if (!saved) std::fprintf(stderr, "cannot save %s\n", name.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--list") {
    for (const auto& scene : pages_screens::scenes()) std::printf("%s\n", scene.name.c_str());
    return 0;
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [SCENE...] | --list\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = args[0];
  const std::vector<std::string> wanted(args.begin() + 1, args.end());
  for (const auto& name : wanted) {
    if (std::none_of(pages_screens::scenes().begin(), pages_screens::scenes().end(),
                     [&](const auto& scene) { return scene.name == name; })) {
      std::fprintf(stderr, "no scene %s\n", name.c_str());
      return 2;
    }
  }
  std::filesystem::create_directories(folder);
  // A home folder of its own, so that paths read "~/Wrenharbor/…" and nothing of the user's is read.
  shell_test::Home home;
  ui::screens::GlWindow window(WIDTH, HEIGHT, "Wrenharbor pages");
  if (!window.open()) return 1;

  int failures = 0;
  for (const auto& scene : pages_screens::scenes()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), scene.name) == wanted.end()) continue;
    for (const char* language : {"en", "ar"}) {
      for (bool dark : {false, true}) {
        if (!shoot(window, scene, language, dark, folder, home.dir.path())) ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
