// The switch, the progress bar and the separator.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {
// How long the knob takes to cross the track.
constexpr float SWITCH_SECONDS = 0.1f;
}  // namespace

// Draws a switch in a rectangle the caller has already placed. It never changes the flag; the
// caller reads the response and passes the new value next frame.
Response toggle_at(ImRect rect, ImGuiID id, bool on, std::string_view text) {
  const auto& p = theme::palette();
  Response r = ui::interact(id, rect, true, true);
  // The knob's position eases toward the flag; it is kept per switch from frame to frame.
  float* t = ImGui::GetStateStorage()->GetFloatRef(id, on ? 1.0f : 0.0f);
  // A switch seen for the first time was stored at its target just above, so it appears in place
  // without sliding.
  const float target = on ? 1.0f : 0.0f;
  if (*t != target) {
    // At 60 frames a second a step is about 0.17, so the knob crosses in about six frames. The
    // clamping below lands exactly on the target, which ends the repaints.
    const float step = ImGui::GetIO().DeltaTime / SWITCH_SECONDS;
    *t = target > *t ? std::min(target, *t + step) : std::max(target, *t - step);
    ui::request_repaint();
  }
  // Smooths the ends of the movement: 0.25 becomes about 0.16, while 0, 0.5 and 1 stay as they
  // are.
  const float eased = *t * *t * (3 - 2 * *t);
  const ImU32 off = p.dark ? p.control_border : IM_COL32(200, 200, 208, 255);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, theme::mix(off, p.accent, eased), 10);
  const float start = ui::from_start(rect.Min.x, rect.Max.x, 10);
  // Start and end swap sides with the direction, so one formula moves the knob both ways.
  const float end = ui::rtl() ? rect.Min.x + 10 : rect.Max.x - 10;
  list->AddCircleFilled(ImVec2(start + (end - start) * eased, rect.GetCenter().y), 8, IM_COL32(255, 255, 255, 255),
                        24);
  ui::record_widget("switch", text, r, on ? "on" : "off");
  return r;
}

void progress(std::optional<float> fraction) {
  const auto& p = theme::palette();
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), 6));
  Response r = ui::interact(0, rect, false, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, p.dark ? p.control_border : p.control_active, 3);
  const float width = rect.GetWidth();
  // An empty fraction keeps this text; a given one replaces it with a percentage clamped to 0 to
  // 100.
  char state[16] = "indeterminate";
  if (fraction) {
    const float fill = width * std::clamp(*fraction, 0.0f, 1.0f);
    if (fill > 0) {
      const float x = ui::rtl() ? rect.Max.x - fill : rect.Min.x;
      list->AddRectFilled(ImVec2(x, rect.Min.y), ImVec2(x + fill, rect.Max.y), p.accent, 3);
    }
    std::snprintf(state, sizeof state, "%d%%", static_cast<int>(std::lround(std::clamp(*fraction, 0.0f, 1.0f) * 100)));
  } else {
    // A segment of 0.3 of the width sweeps from before the start to past the end.
    const float segment = 0.3f * width;
    // One sweep takes 1 / 0.6, about 1.7 seconds. The whole part is removed in double precision
    // before narrowing, so the motion stays smooth as the clock grows.
    const double phase = 0.6 * ImGui::GetTime();
    // For a width of 200 the segment is 60 and the offset runs from -60 to 200; the lines below
    // cut it to the track.
    const float offset = static_cast<float>((width + segment) * (phase - std::floor(phase))) - segment;
    float from = std::max(0.0f, offset);
    float to = std::min(width, offset + segment);
    if (to > from) {
      if (ui::rtl()) {
        // Mirroring reverses the order of the edges, hence the swap: 0 to 40 in a width of 200
        // becomes 160 to 200.
        std::swap(from, to);
        from = width - from;
        to = width - to;
      }
      list->AddRectFilled(ImVec2(rect.Min.x + from, rect.Min.y), ImVec2(rect.Min.x + to, rect.Max.y), p.accent, 3);
    }
    // The position follows the clock, so the bar asks for frames as long as the fraction is
    // unknown.
    ui::request_repaint();
  }
  ui::record_widget("progress bar", "", r, state);
}

void separator() {
  const ImRect rect = ui::allocate(ImVec2(ui::available_width(), 13));
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(rect.Min.x, rect.Min.y + 6), ImVec2(rect.Max.x, rect.Min.y + 7),
                                            theme::palette().separator_line);
  ui::record("separator", "", "", rect.Min, rect.Max);
}

}  // namespace wrenharbor::widgets
