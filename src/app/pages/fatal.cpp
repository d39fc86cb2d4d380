// The page of an application that cannot start: what the engine said, and what to do.

#include <string>

#include "pages/centered.hpp"
#include "pages/pages.hpp"
#include "pages/whole_window.hpp"
#include "shell/app.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;

float content(std::string_view text) {
  const auto& p = theme::palette();
  const float top = ui::next_y();
  const float middle = (ui::region_left() + ui::region_right()) / 2;
  ui::begin_column(middle - 32, middle + 32, false);
  widgets::icon_circle(icons::TRIANGLE_ALERT, p.danger, p.danger_soft, 64);
  ui::end_scope();
  ui::space(14);
  centred_label(t("Wrenharbor cannot start"), {theme::Family::Semibold, 22}, p.text);
  ui::space(6);
  centred_label(text, {theme::Family::Proportional, 13}, p.text_secondary);
  ui::space(6);
  centred_label(t("The installation is not complete. Install Wrenharbor again."), {theme::Family::Proportional, 13},
                p.text_secondary);
  return ui::next_y() - top;
}

}  // namespace

void fatal(App&, Viewport&, std::string_view text) {
  // The text belongs to the caller's App, which this frame does not change; a copy all the same.
  const std::string shown(text);
  whole_window_page("fatal", [&] { centered(460, [&] { return content(shown); }); });
}

}  // namespace wrenharbor::pages
