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
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "scenes.hpp"
#include "shell/frame.hpp"
#include "ui/record.hpp"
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

// Pictures as OpenGL textures of the window's context.
class GlTextures final : public TextureLoader {
 public:
  std::optional<ImTextureID> load(std::string_view, std::span<const std::uint8_t> rgba, int width,
                                  int height) override {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return std::nullopt;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    textures_.push_back(texture);
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
  }
  ~GlTextures() override {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  }

 private:
  std::vector<GLuint> textures_;
};

// One frame; `wheel` notches down with the pointer over the middle of the central panel.
void frame(App& app, TextureLoader& textures, int wheel) {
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
  int w = 0;
  int h = 0;
  glfwGetFramebufferSize(glfwGetCurrentContext(), &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

bool save(const std::filesystem::path& folder, const std::string& name) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run from the bottom; the picture is opaque.
  std::vector<unsigned char> flipped(pixels.size());
  for (int y = 0; y < HEIGHT; ++y) {
    std::copy_n(&pixels[static_cast<std::size_t>(HEIGHT - 1 - y) * WIDTH * 4], WIDTH * 4,
                &flipped[static_cast<std::size_t>(y) * WIDTH * 4]);
  }
  for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  const std::string png = (folder / (name + ".png")).string();
  if (stbi_write_png(png.c_str(), WIDTH, HEIGHT, 4, flipped.data(), WIDTH * 4) == 0) return false;
  std::ofstream tsv(folder / (name + ".tsv"));
  for (const auto& d : ui::recorded()) {
    tsv << d.role << '\t' << d.label << '\t' << d.state << '\t' << d.min.x << '\t' << d.min.y << '\t' << d.max.x
        << '\t' << d.max.y << '\n';
  }
  return static_cast<bool>(tsv);
}

// Draws one scene in one look and saves it.
bool shoot(const pages_screens::Scene& scene, const char* language, bool dark, const std::filesystem::path& folder,
           const std::filesystem::path& home) {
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
    frame(app, textures, i >= 2 && i < 2 + stage.wheel ? 1 : 0);
  }
  const std::string name = scene.name + "-" + language + (dark ? "-dark" : "-light");
  const bool saved = save(folder, name);
  glfwSwapBuffers(glfwGetCurrentContext());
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
  if (!glfwInit()) {
    std::fprintf(stderr, "no display for GLFW\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(WIDTH, HEIGHT, "Wrenharbor pages", nullptr, nullptr);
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

  int failures = 0;
  for (const auto& scene : pages_screens::scenes()) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), scene.name) == wanted.end()) continue;
    for (const char* language : {"en", "ar"}) {
      for (bool dark : {false, true}) {
        if (!shoot(scene, language, dark, folder, home.dir.path())) ++failures;
      }
    }
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(context);
  glfwDestroyWindow(window);
  glfwTerminate();
  return failures == 0 ? 0 : 1;
}
