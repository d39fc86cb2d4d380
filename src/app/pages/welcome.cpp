// The first start's page: the greeting, the provider picker and the steps for leaving a
// provider's own sync app, in one centred column without the side panel.

#include <cmath>

#include "pages/centered.hpp"
#include "pages/pages.hpp"
#include "pages/whole_window.hpp"
#include "shell/app.hpp"
#include "ui/layout.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;

// The application icon, 88 × 88, centred; the space stays empty without a renderer.
void icon(App& app, Viewport& viewport) {
  const float left = ui::region_left();
  const float right = ui::region_right();
  const ImRect row = ui::allocate(ImVec2(right - left, 88));
  const float x = std::floor((left + right) / 2 - 44);
  if (const auto texture = app.app_icon(viewport))
    ImGui::GetWindowDrawList()->AddImage(*texture, ImVec2(x, row.Min.y), ImVec2(x + 88, row.Max.y));
  ui::record("image", "Wrenharbor", "", ImVec2(x, row.Min.y), ImVec2(x + 88, row.Max.y));
}

float content(App& app, Viewport& viewport) {
  const auto& p = theme::palette();
  const float top = ui::next_y();
  icon(app, viewport);
  ui::space(18);
  centred_label(t("Welcome to Wrenharbor"), {theme::Family::Semibold, 26}, p.text);
  ui::space(4);
  centred_label(t("An open source client for OneDrive, Dropbox, Box, and more.\nSign in to your first account to start."),
                {theme::Family::Proportional, 14}, p.text_secondary);
  ui::space(22);
  // The provider picker, aligned to the start of the reading direction.
  ui::begin_column(ui::region_left(), ui::region_right(), ui::rtl());
  // Here: pages::sign_in(app), the picker with the sign-in steps and forms that replace it.
  ui::end_scope();
  ui::space(28);
  // Here: pages::official_app_steps(app), the steps for leaving a provider's own sync app.
  if (app.rclone) {
    ui::space(18);
    centred_label(tf("Uses rclone {version}", {{"version", app.rclone->first}}), {theme::Family::Proportional, 11.5f},
                  p.text_faint);
  }
  return ui::next_y() - top;
}

}  // namespace

void welcome(App& app, Viewport& viewport) {
  whole_window_page("welcome", [&] { centered(480, [&] { return content(app, viewport); }); });
}

}  // namespace wrenharbor::pages
