// Segmented controls: the one in the layout (appearance, account tabs) and the one drawn at a
// given place (the keep states of folder rows).
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

constexpr theme::Font SEGMENT_FONT{theme::Family::Medium, 12.5f};
// Both segmented_width and segmented_at measure with this font, and the labels are drawn in it
// too, so all three have to change together.
constexpr theme::Font SEGMENT_AT_FONT{theme::Family::Medium, 12};

// Walks segments of the given widths from the start edge of [left, right], `gap` apart, and
// returns each one's left and right edges on the screen.
std::vector<std::pair<float, float>> lay_out(float left, float right, float inset, const std::vector<float>& widths,
                                             float gap) {
  std::vector<std::pair<float, float>> out;
  // Offsets count from the start edge, whichever side that is. With an inset of 3, widths 50 and
  // 60 and a gap of 2, the segments start at offsets 3 and 55. Each pair still holds the left edge
  // first, and the order is that of `widths`.
  float offset = inset;
  for (float w : widths) {
    const float x = ui::start_anchored(left, right, offset, w);
    out.emplace_back(x, x + w);
    offset += w + gap;
  }
  return out;
}

}  // namespace

// Measures every segment first, because the frame has to be allocated at its full width before
// anything is drawn. The caller keeps the selection: the result is the index clicked in this
// frame, or empty. A click on the segment already selected is returned as well, unlike in
// segmented_at.
std::optional<std::size_t> segmented(std::span<const std::pair<std::string_view, std::string_view>> items,
                                     std::size_t selected) {
  const auto& p = theme::palette();
  std::vector<Job> jobs;
  std::vector<float> widths;
  // The 8 is the inset of 4 at both ends. Texts 40 and 50 wide give segments of 64 and 74, and
  // with the gap of 2 the total is 148. The inset and gap given to lay_out below must match these
  // numbers.
  float total = 8;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string text(items[i].first);
    text += "  ";
    text.append(items[i].second);
    jobs.push_back(mixed(text, SEGMENT_FONT, i == selected ? p.text : p.text_secondary));
    widths.push_back(job_size(jobs.back()).x + 24);
    total += widths.back() + (i > 0 ? 2 : 0);
  }
  const ImRect frame = ui::allocate(ImVec2(total, 36));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(frame.Min, frame.Max, p.control, 8);
  list->AddRect(frame.Min, frame.Max, p.control_border, 8, 0, 1);
  std::optional<std::size_t> chosen;
  const auto spans = lay_out(frame.Min.x, frame.Max.x, 4, widths, 2);
  ImGui::PushID("segmented");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ImRect rect(spans[i].first, frame.Min.y + 4, spans[i].second, frame.Max.y - 4);
    Response r = ui::interact(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), rect, true, true);
    // Fills go into the draw list before the text, since later entries paint over earlier ones.
    // The selected look wins over the hovered one.
    if (i == selected) {
      list->AddRectFilled(rect.Min, rect.Max, p.surface, 6);
      list->AddRect(rect.Min, rect.Max, p.border, 6, 0, 1);
    } else if (r.hovered) {
      list->AddRectFilled(rect.Min, rect.Max, p.control_hover, 6);
    }
    const ImVec2 size = job_size(jobs[i]);
    draw_job(list, jobs[i], ImVec2(rect.GetCenter().x - size.x / 2, rect.GetCenter().y - size.y / 2));
    ui::record_widget("button", items[i].second, r, i == selected ? "selected" : "");
    if (r.clicked) chosen = i;
  }
  ImGui::PopID();
  return chosen;
}

// Must add up to what segmented_at lays out: 20 of padding per label, gaps of 2 and an inset of 3
// at each end. Labels 30 and 40 wide give 6 + 50 + 60 + 2 = 118. The early return for no labels
// also keeps the unsigned size() - 1 from wrapping round.
float segmented_width(std::span<const std::string> labels) {
  if (labels.empty()) return 6;
  float total = 6;
  for (const auto& l : labels) total += ui::text_size(SEGMENT_AT_FONT, l).x + 20;
  return total + 2 * static_cast<float>(labels.size() - 1);
}

// Draws at the given place and allocates no room in the layout, so the caller has to leave space,
// for which segmented_width gives the width.
std::optional<std::size_t> segmented_at(std::string_view id_salt, std::span<const Segment> segments,
                                        std::size_t selected, bool enabled, float end_x, float centre_y) {
  const auto& p = theme::palette();
  auto shade = [&](ImU32 c) { return enabled ? c : theme::halved(c); };
  std::vector<std::string> labels;
  std::vector<float> widths;
  for (const auto& s : segments) {
    labels.push_back(s.label);
    widths.push_back(ui::text_size(SEGMENT_AT_FONT, s.label).x + 20);
  }
  const float width = segmented_width(labels);
  // The end edge lies at end_x: the right edge in left to right, the left edge in right to left.
  const float left = ui::rtl() ? end_x : end_x - width;
  // With end_x 500 and a width of 118 the track runs from 382 to 500, or from 500 to 618 when
  // mirrored. It is 28 high and its segments 22, which leaves the same 3 above and below as at the
  // ends.
  const ImRect track(left, centre_y - 14, left + width, centre_y + 14);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(track.Min, track.Max, shade(p.control), 8);
  list->AddRect(track.Min, track.Max, shade(p.control_border), 8, 0, 1);
  const auto spans = lay_out(track.Min.x, track.Max.x, 3, widths, 2);
  std::optional<std::size_t> chosen;
  // The segment ids are plain indexes, so the salt keeps segment 0 of one control apart from
  // segment 0 of another in the same window.
  ImGui::PushID(id_salt.data(), id_salt.data() + id_salt.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    const bool choosable = enabled && s.enabled;
    const bool is_selected = i == selected;
    const ImRect rect(spans[i].first, centre_y - 11, spans[i].second, centre_y + 11);
    Response r = ui::interact(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), rect, choosable && !is_selected, true);
    if (is_selected) {
      list->AddRectFilled(rect.Min, rect.Max, shade(p.surface), 6);
      list->AddRect(rect.Min, rect.Max, shade(p.border), 6, 0, 1);
    } else if (r.hovered && choosable) {
      list->AddRectFilled(rect.Min, rect.Max, p.control_hover, 6);
    }
    // A selected segment keeps the full text colour even when it can't be chosen itself; only a
    // disabled control halves it, through shade.
    const ImU32 colour = is_selected ? p.text : choosable ? p.text_secondary : p.text_faint;
    ui::text_centred(list, SEGMENT_AT_FONT, shade(colour), rect, s.label);
    // Leaves the selection out, so the selected segment of an enabled control is recorded as
    // enabled although interact was given false for it.
    r.enabled = choosable;
    ui::record_widget("radio button", s.name, r, is_selected ? "selected" : "");
    if (!s.hint.empty()) tooltip(r, s.hint);
    if (r.clicked && choosable && !is_selected) chosen = i;
  }
  ImGui::PopID();
  return chosen;
}

}  // namespace wrenharbor::widgets
