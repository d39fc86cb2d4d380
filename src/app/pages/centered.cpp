// The centred column of the whole-window pages.

#include "pages/centered.hpp"

#include <algorithm>
#include <cmath>

#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/text.hpp"

namespace wrenharbor::pages {

namespace {

// The height a column is placed for before its content was ever measured.
constexpr float first_guess = 400;
// The least space above and below the column.
constexpr float edge = 24;

}  // namespace

void centered(float width, const std::function<float()>& content) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("centred-height");
  const float stored = storage->GetFloat(key, first_guess);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  // The visible height of the scroll area, not its content's.
  const float visible = ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y;
  const float left = std::floor((start.x + right) / 2 - width / 2);
  const float top = start.y + std::max((visible - stored) / 2, edge);
  ImGui::SetCursorScreenPos(ImVec2(left, top));
  ui::begin_column(left, left + width, false);
  const float used = content();
  ui::end_scope();
  ui::space(edge);
  if (std::fabs(used - stored) > 1) {
    storage->SetFloat(key, used);
    ui::request_repaint();
  }
}

void centred_label(std::string_view text, theme::Font font, ImU32 colour) {
  const float left = ui::region_left();
  const float right = ui::region_right();
  const std::vector<std::string> lines = ui::wrap(font, text, std::max(1.0f, right - left));
  const float line_h = ui::line_height(font);
  const ImRect rect = ui::allocate(ImVec2(right - left, line_h * static_cast<float>(lines.size())));
  ImDrawList* list = ImGui::GetWindowDrawList();
  float y = rect.Min.y;
  float widest = 0;
  for (const auto& line : lines) {
    const float w = ui::text_size(font, line).x;
    widest = std::max(widest, w);
    ui::draw_text(list, font, colour, ImVec2(std::floor((left + right - w) / 2), y), line);
    y += line_h;
  }
  const float middle = (left + right) / 2;
  ui::record("text", text, "", ImVec2(middle - widest / 2, rect.Min.y), ImVec2(middle + widest / 2, rect.Max.y));
}

}  // namespace wrenharbor::pages
