// Text with icons, plain labels, cut lines and tooltips.
#include <imgui_internal.h>

#include <algorithm>

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::widgets {

namespace {

// Whether the character starting at `at` is one of the private-use icons (U+E000 to U+F8FF):
// three bytes EE 80 80 to EF A3 BF.
bool icon_at(std::string_view text, std::size_t at) {
  if (at + 3 > text.size()) return false;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  return b0 == 0xEE || (b0 == 0xEF && b1 <= 0xA3);
}

}  // namespace

Job mixed(std::string_view text, theme::Font font, ImU32 colour) {
  Job job;
  const theme::Font icon_font{theme::Family::Icons, font.size + 1};
  std::size_t at = 0;
  while (at < text.size()) {
    const bool icon = icon_at(text, at);
    std::size_t end = at;
    while (end < text.size() && icon_at(text, end) == icon) end = ui::next_char(text, end);
    job.sections.push_back({std::string(text.substr(at, end - at)), icon ? icon_font : font, colour});
    at = end;
  }
  return job;
}

ImVec2 job_size(const Job& job) {
  ImVec2 size(0, 0);
  for (const auto& s : job.sections) {
    const ImVec2 part = ui::text_size(s.font, s.text);
    size.x += part.x;
    size.y = std::max(size.y, part.y);
  }
  return size;
}

void draw_job(ImDrawList* list, const Job& job, ImVec2 at) {
  const float height = job_size(job).y;
  const bool rtl = ui::rtl();
  float x = at.x;
  if (rtl) x += job_size(job).x;
  for (const auto& s : job.sections) {
    const ImVec2 part = ui::text_size(s.font, s.text);
    if (rtl) x -= part.x;
    ui::draw_text(list, s.font, s.colour, ImVec2(x, at.y + (height - part.y) / 2), s.text);
    if (!rtl) x += part.x;
  }
}

Response label(std::string_view text, theme::Font font, ImU32 colour) {
  const float width = std::max(1.0f, ui::available_width());
  const std::vector<std::string> lines = ui::wrap(font, text, width);
  float widest = 0;
  for (const auto& l : lines) widest = std::max(widest, ui::text_size(font, l).x);
  const float line_h = ui::line_height(font);
  const ImRect rect = ui::allocate(ImVec2(widest, line_h * static_cast<float>(lines.size())));
  Response r = ui::interact(0, rect, false, true);
  ImDrawList* list = ImGui::GetWindowDrawList();
  float y = rect.Min.y;
  for (const auto& l : lines) {
    const float w = ui::text_size(font, l).x;
    ui::draw_text(list, font, colour, ImVec2(ui::rtl() ? rect.Max.x - w : rect.Min.x, y), l);
    y += line_h;
  }
  ui::record_widget("text", text, r);
  return r;
}

Response line(std::string_view text, theme::Font font, ImU32 colour) {
  bool cut = false;
  const std::string shown = ui::cut_to_width(font, text, std::max(1.0f, ui::available_width()), &cut);
  const ImVec2 size = ui::text_size(font, shown);
  const ImRect rect = ui::allocate(ImVec2(size.x, ui::line_height(font)));
  Response r = ui::interact(ui::widget_id("line", text), rect, false, true);
  ui::draw_text(ImGui::GetWindowDrawList(), font, colour, rect.Min, shown);
  ui::record_widget("text", text, r, cut ? "cut" : "");
  if (cut) tooltip(r, text);
  return r;
}

void tooltip(const Response& response, std::string_view text) {
  if (!text.empty()) ui::describe(response.id, text);
  if (!response.hovered || text.empty()) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const auto& style = theme::current();
  if (response.id != 0 && (g.HoveredId != response.id || g.HoveredIdTimer < style.tooltip_delay)) return;
  if (response.id == 0 && g.HoveredIdTimer < style.tooltip_delay) return;
  const theme::Font font = style.text_styles[static_cast<int>(theme::TextStyle::Body)];
  const float width = style.tooltip_width - 2 * ImGui::GetStyle().WindowPadding.x;
  const std::vector<std::string> lines = ui::wrap(font, text, width);
  float widest = 0;
  for (const auto& l : lines) widest = std::max(widest, ui::text_size(font, l).x);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 8));
  ImGui::BeginTooltip();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(widest, ui::line_height(font) * static_cast<float>(lines.size())));
  ImDrawList* list = ImGui::GetWindowDrawList();
  float y = at.y;
  for (const auto& l : lines) {
    const float w = ui::text_size(font, l).x;
    ui::draw_text(list, font, theme::palette().text, ImVec2(ui::rtl() ? at.x + widest - w : at.x, y), l);
    y += ui::line_height(font);
  }
  ui::record("tooltip", text, "", ImGui::GetWindowPos(),
             ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                    ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

}  // namespace wrenharbor::widgets
