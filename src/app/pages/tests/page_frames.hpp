#pragma once
// One page of the window in headless frames: the controller runs first, then the page, as
// the window draws it, inside a toolkit window that fills the display. Tests point, press and
// type through the frame's record (ui/record.hpp).

#include <functional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "shell/app.hpp"
#include "ui/record.hpp"
#include "ui/tests/page/headless.hpp"

namespace page_frames {

class PageFrames {
 public:
  PageFrames(wrenharbor::App& app, std::function<void(wrenharbor::App&)> page, ImVec2 display = ImVec2(980, 660))
      : kit(display), app_(app), page_(std::move(page)) {
    body_ = [this] {
      wrenharbor::Viewport viewport;
      app_.logic(viewport);
      page_(app_);
    };
  }

  void frame() { kit.frame(body_); }
  void frames(int count) { kit.frames(count, body_); }
  // Points at the widget's middle, presses and releases over three frames.
  void click(const wrenharbor::ui::Drawn& widget) {
    const wrenharbor::ui::Drawn copy = widget;  // the record is made again by each frame
    kit.click(copy, body_);
  }
  // A click with the Ctrl key held.
  void ctrl_click(const wrenharbor::ui::Drawn& widget) {
    ImGui::GetIO().KeyCtrl = true;
    click(widget);
    ImGui::GetIO().KeyCtrl = false;
  }
  // Types the text one character a frame.
  void type(std::string_view text) {
    for (char c : text) {
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
      frame();
    }
  }

  wrenharbor::ui::testing::Headless kit;

 private:
  wrenharbor::App& app_;
  std::function<void(wrenharbor::App&)> page_;
  std::function<void()> body_;
};

// The recorded widgets of the role, in drawing order, whose label is `label` (any label when empty).
inline std::vector<wrenharbor::ui::Drawn> all(std::string_view role, std::string_view label = {}) {
  std::vector<wrenharbor::ui::Drawn> found;
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == role && (label.empty() || d.label == label)) found.push_back(d);
  return found;
}

// The first recorded widget of the role whose label ends with `label` (a button label with an
// icon begins with the glyph); none when there is none.
inline const wrenharbor::ui::Drawn* find(std::string_view role, std::string_view label) {
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == role && d.label.ends_with(label)) return &d;
  return nullptr;
}

inline bool has_word(const wrenharbor::ui::Drawn* d, std::string_view word) {
  return d != nullptr && (" " + d->state + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

}  // namespace page_frames
