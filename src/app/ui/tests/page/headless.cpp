/*
 * Runs whole toolkit frames without a window or GPU, so that tests can drive the kit and look at
 * what it drew. The input helpers only change the toolkit's input state, which takes effect in the
 * next frame; key and click run the frames they need themselves. After a frame, its record and
 * draw data can be read until the next one starts.
 */
#include "headless.hpp"

#include <time.h>

#include "ui/bidi.hpp"
#include "ui/theme.hpp"

namespace wrenharbor::ui::testing {

Headless::Headless(ImVec2 display) {
  IMGUI_CHECKVERSION();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // Without a settings file, no window state carries over from one run to another.
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.MousePos = ImVec2(-1000, -1000);
  // Keys as a window's back end maps them: each key of the toolkit at its own index.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
  theme::install(context_);
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // Asking for the pixels builds the font atlas, which NewFrame requires. It has to come after the
  // theme is installed; the pixels themselves are not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
}

Headless::~Headless() { ImGui::DestroyContext(context_); }

void Headless::frame(const std::function<void()>& body) {
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = next_delta_;
  // A step set by advance lasts for one frame, then time goes on at 1/60 s.
  next_delta_ = 1.0f / 60;
  ImGui::NewFrame();
  begin_record();
  // The direction is applied before the window opens, so the body is laid out in the current
  // language.
  bidi::apply();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("page", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Begin has already taken both values, so the body runs with the theme's own style.
  ImGui::PopStyleVar(2);
  body();
  ImGui::End();
  ImGui::Render();
}

void Headless::frames(int count, const std::function<void()>& body) {
  for (int i = 0; i < count; ++i) frame(body);
}

void Headless::move_to(ImVec2 at) { ImGui::GetIO().MousePos = at; }
void Headless::press() { ImGui::GetIO().MouseDown[0] = true; }
void Headless::release() { ImGui::GetIO().MouseDown[0] = false; }
void Headless::advance(float seconds) { next_delta_ = seconds; }

void Headless::key(ImGuiKey_ key, bool shift, const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  // Down for one frame and up for the next, so that a repeated key counts as a new press.
  io.KeysDown[key] = true;
  frame(body);
  io.KeysDown[key] = false;
  io.KeyShift = false;
  frame(body);
}

void Headless::click(const Drawn& widget, const std::function<void()>& body) {
  // Worked out first, since `widget` may refer to an entry of the record that the next frame
  // starts anew.
  const ImVec2 at = centre(widget);
  move_to(at);
  frame(body);
  press();
  frame(body);
  release();
  frame(body);
}

ImDrawData* Headless::draw_data() const { return ImGui::GetDrawData(); }

ImVec2 centre(const Drawn& widget) {
  return ImVec2((widget.min.x + widget.max.x) / 2, (widget.min.y + widget.max.y) / 2);
}

// Counts the CPU time of the calling thread only, so time spent waiting is left out.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace wrenharbor::ui::testing
