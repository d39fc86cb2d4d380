#pragma once
// A toolkit context with the theme installed and no window or GPU: each frame runs the toolkit's
// whole frame (input, layout, drawing lists) so that tests can point, press and read the record.

#include <functional>
#include <string_view>

#include <imgui.h>

#include "ui/record.hpp"

namespace wrenharbor::ui::testing {

class Headless {
 public:
  explicit Headless(ImVec2 display = ImVec2(1100, 760));
  ~Headless();
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // One frame: the body draws inside a window that fills the display.
  void frame(const std::function<void()>& body);
  void frames(int count, const std::function<void()>& body);

  void move_to(ImVec2 at);
  void press();
  void release();
  // Points at the middle of the widget, presses and releases over three frames.
  void click(const Drawn& widget, const std::function<void()>& body);
  void advance(float seconds);  // time of the next frame
  // Presses and releases a key (the toolkit's key at its own index) over two frames.
  void key(ImGuiKey_ key, bool shift, const std::function<void()>& body);

  ImGuiContext* context() const { return context_; }
  ImDrawData* draw_data() const;

 private:
  ImGuiContext* context_;
  float next_delta_ = 1.0f / 60;
};

// The middle of a recorded widget.
ImVec2 centre(const Drawn& widget);

// The CPU time the calling thread has used, in seconds: what the frame benchmarks measure.
double thread_seconds();

}  // namespace wrenharbor::ui::testing
