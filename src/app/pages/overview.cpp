// The overview: what matters most now, the answers waiting, the accounts and the latest activity.

#include "pages/overview.hpp"

#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;

// The appearance button's glyph: follow the system, light, dark.
std::string_view appearance_glyph(std::uint8_t appearance) {
  if (appearance == 1) return icons::SUN;
  if (appearance == 2) return icons::MOON;
  return icons::SUN_MOON;
}

}  // namespace

void overview(App& app) {
  bool cycle = false;
  w::page_header(t("Overview"), t("Your accounts on this computer."), [&] {
    cycle = w::icon_button(appearance_glyph(app.appearance), t("Change the appearance")).clicked;
  });
  // System, light, dark, system: the window host follows the new value from the next frame.
  if (cycle) app.appearance = static_cast<std::uint8_t>((app.appearance + 1) % 3);
  scroll_area("overview", 0, [&] {});
}

}  // namespace wrenharbor::pages
