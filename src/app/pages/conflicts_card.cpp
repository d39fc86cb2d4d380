// The conflicts card: files changed on both sides, kept in all versions until the user chooses.

#include "pages/layout.hpp"
#include "pages/notices.hpp"
#include "ui/icons.hpp"
#include "ui/record.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
namespace i18n = wrenharbor_core::i18n;

// How many conflicts are listed by name.
constexpr std::size_t listed = 3;

// One conflict on a line in the reading direction: the glyph, the file's name, its folder.
void conflict_row(const std::string& path) {
  const auto& p = theme::palette();
  constexpr theme::Font glyph_font{theme::Family::Icons, 14};
  constexpr theme::Font name_font{theme::Family::Medium, 13};
  constexpr theme::Font folder_font{theme::Family::Proportional, 12.5f};
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const float left = ui::region_left();
  const float right = ui::region_right();
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  const ImRect row = ui::allocate(ImVec2(right - left, ui::line_height(name_font) + 4));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float middle = row.GetCenter().y;
  // Each piece's start edge, `offset` from the row's start edge.
  float offset = 0;
  auto piece = [&](theme::Font font, ImU32 colour, const std::string& text) {
    const ImVec2 size = ui::text_size(font, text);
    const ImVec2 at(ui::start_anchored(left, right, offset, size.x), middle - ui::line_height(font) / 2);
    ui::draw_text(list, font, colour, at, text);
    offset += size.x + gap;
    return ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
  };
  piece(glyph_font, p.warning, std::string(icons::COPY));
  const ImRect named = piece(name_font, p.text, name);
  ui::record("text", name, "", named.Min, named.Max);
  if (folder.empty()) return;
  bool cut = false;
  const std::string shown = ui::cut_to_width(folder_font, folder, std::max(1.0f, right - left - offset), &cut);
  const ImRect placed = piece(folder_font, p.text_faint, shown);
  ui::record("text", folder, cut ? "cut" : "", placed.Min, placed.Max);
  if (cut) {
    w::Response hovered = ui::interact(ImGui::GetID(folder.c_str()), placed, false, true);
    w::tooltip(hovered, folder);
  }
}

}  // namespace

void conflicts_card(App& app, const Account& account) {
  const auto& p = theme::palette();
  const std::size_t count = account.conflicts.size();
  bool resolve = false;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("conflicts-card");
  w::Frame frame{p.surface, p.warning, 12, 18, {}, {}};
  w::begin_frame(frame);
  beside(
      40, 6, 40,
      [&](const ImRect& rect) {
        inside(ImRect(rect.Min.x, rect.Min.y, rect.Max.x, rect.Min.y + 40),
               [&] { w::icon_circle(icons::TRIANGLE_ALERT, p.warning, p.warning_soft, 40); });
      },
      [&] {
        w::text_and_actions(
            [&] {
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
              w::label(i18n::tnf(count, "{n} conflict in {name}", "{n} conflicts in {name}", {{"name", account.name}}),
                       {theme::Family::Semibold, 15}, p.text);
              w::label(i18n::t("These files changed on this computer and online. Wrenharbor kept all versions until "
                               "you choose one."),
                       {theme::Family::Proportional, 12.5f}, p.text_secondary);
              ImGui::PopStyleVar();
            },
            [&] { resolve = w::primary(true, i18n::t("Resolve conflicts")).clicked; });
        ui::space(6);
        for (std::size_t i = 0; i < count && i < listed; ++i) {
          ImGui::PushID(static_cast<int>(i));
          conflict_row(account.conflicts[i].path);
          ImGui::PopID();
        }
        if (count > listed)
          w::label(i18n::tn(count - listed, "and {n} more", "and {n} more"), {theme::Family::Proportional, 12.5f},
                   p.text_secondary);
      });
  w::end_frame(frame);
  ImGui::PopID();
  // The overview draws the conflicts dialog of this account from now on, until it closes.
  if (resolve) app.conflicts_for = account.id;
}

}  // namespace wrenharbor::pages
