// The overview's last card: the four newest activity entries and the way to the whole list.

#include "pages/activity.hpp"
#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;

// How many entries the overview shows.
constexpr std::size_t recent = 4;

}  // namespace

void recent_activity_card(App& app) {
  const auto& p = theme::palette();
  bool view_all = false;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("activity-card");
  w::card([&] {
    w::text_and_actions([&] { w::card_title(icons::ACTIVITY, t("Recent activity"), ""); },
                        [&] { view_all = w::link(t("View all")).clicked; });
    ui::space(4);
    if (app.activity.empty()) {
      w::label(t("Nothing yet."), {theme::Family::Proportional, 12.5f}, p.text_faint);
      return;
    }
    const auto names = account_names(app);
    for (std::size_t i = 0; i < app.activity.size() && i < recent; ++i) {
      ImGui::PushID(static_cast<int>(i));
      activity_row(app.activity[i], names);
      ImGui::PopID();
    }
  });
  ImGui::PopID();
  if (view_all) app.page = Page{Page::Activity, {}};
}

}  // namespace wrenharbor::pages
