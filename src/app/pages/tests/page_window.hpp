#pragma once
// A window without a window for the sign-in pages: a toolkit context with the theme, whose
// frames run the controller and then draw one page over the `App`, as the window host does.
// Tests point, click, type and press Enter, and read what each frame drew from its record.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/app.hpp"
#include "shell/tests/headless_frame.hpp"
#include "ui/bidi.hpp"
#include "ui/record.hpp"

namespace pages_test {

using wrenharbor::App;
using wrenharbor::ui::Drawn;

class PageWindow {
 public:
  using Page = std::function<void(App&)>;

  PageWindow(App& app, Page page, ImVec2 size = ImVec2(980, 1000))
      : app_(app), page_(std::move(page)), context_(shell_test::themed_context(size)) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(-1000, -1000);
    io.KeyMap[ImGuiKey_Enter] = ENTER;
    io.KeyMap[ImGuiKey_Backspace] = BACKSPACE;
  }
  ~PageWindow() { ImGui::DestroyContext(context_); }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;

  // One frame: the controller, then the page in a window that fills the display.
  wrenharbor::Viewport frame(wrenharbor::Viewport viewport = {}) {
    ImGui::NewFrame();
    app_.logic(viewport);
    wrenharbor::ui::begin_record();
    wrenharbor::bidi::apply();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    page_(app_);
    ImGui::End();
    drawn_ = wrenharbor::ui::recorded();
    ImGui::Render();
    return viewport;
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }

  const std::vector<Drawn>& drawn() const { return drawn_; }
  const Drawn* find(std::string_view role, std::string_view label) const {
    for (const auto& d : drawn_)
      if (d.role == role && d.label == label) return &d;
    return nullptr;
  }
  bool shows(std::string_view role, std::string_view label) const { return find(role, label) != nullptr; }
  std::vector<std::string> labels(std::string_view role) const {
    std::vector<std::string> out;
    for (const auto& d : drawn_)
      if (d.role == role) out.push_back(d.label);
    return out;
  }
  bool enabled(std::string_view role, std::string_view label) const {
    const Drawn* d = find(role, label);
    return d != nullptr && d->state.find("disabled") == std::string::npos;
  }

  // Points at the widget, presses and releases over three frames; the click counts in the last.
  void click(std::string_view role, std::string_view label) {
    frame();
    const Drawn* d = find(role, label);
    ASSERT_NE(d, nullptr) << role << " \"" << label << "\" is not drawn";
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((d->min.x + d->max.x) / 2, (d->min.y + d->max.y) / 2);
    // Long enough after the last click that this one is no double click.
    io.DeltaTime = 0.5f;
    frame();
    io.DeltaTime = 1.0f / 60.0f;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  // Gives the text field the focus and types the text into it.
  void type(std::string_view field, std::string_view text) {
    click("text field", field);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
    frame();  // what is drawn before the field sees the text from here on
  }
  // Enter, pressed and released: the field with the focus hands in its text.
  void enter() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[ENTER] = true;
    frame();
    io.KeysDown[ENTER] = false;
    frame();
  }

  // Frames (20 ms apart) until the predicate holds; false after `limit`.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  ImGuiContext* context() const { return context_; }

 private:
  static constexpr int ENTER = 257;
  static constexpr int BACKSPACE = 259;
  App& app_;
  Page page_;
  ImGuiContext* context_;
  std::vector<Drawn> drawn_;
};

}  // namespace pages_test
