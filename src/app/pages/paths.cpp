// The framed label of a local path.
#include "pages/paths.hpp"

#include "pages/short_path.hpp"

#include "ui/draw.hpp"
#include "ui/record.hpp"
#include "ui/widgets.hpp"

namespace wrenharbor::pages {

namespace fs = std::filesystem;

void path_label(const fs::path& path) {
  const auto& p = theme::palette();
  constexpr theme::Font font{theme::Family::Monospace, 11.5f};
  const std::string text = short_path(path);
  const float room = std::max(1.0f, ui::available_width() - 16);
  bool cut = false;
  const std::string shown = ui::cut_to_width(font, text, room, &cut);
  const ImVec2 size = ui::text_size(font, shown);
  const ImRect rect = ui::allocate(ImVec2(size.x + 16, size.y + 8));
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(rect.Min, rect.Max, p.control, 6);
  ui::draw_text(list, font, p.text_secondary, ImVec2(rect.Min.x + 8, rect.Min.y + 4), shown);
  const ui::Response r = ui::interact(ui::widget_id("path", text), rect, false, true);
  ui::record_widget("text", text, r);
  if (cut) widgets::tooltip(r, text);
}

}  // namespace wrenharbor::pages
