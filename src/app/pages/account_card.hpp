#pragma once
// The Account tab of the account page: the Account card (name, storage use), the folder card
// and the Sync card (sync now, full resync, sign in again, sign out), in this order.

#include <string>
#include <string_view>

#include "ui/layout.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// The three cards; the body of the tab's scroll area.
void account_settings(App& app, const std::string& id, const wrenharbor_core::settings::Account& account);

// One row of these cards: the title and description at the start (at least 44 high), the
// controls at the end, added from the end edge.
template <class Actions>
void account_row(std::string_view title, std::string_view description, Actions&& actions) {
  widgets::text_and_actions(
      [&] {
        const float top = ui::next_y();
        widgets::setting_label(title, description);
        ui::space(44 - (ui::next_y() - top));
      },
      actions);
}

}  // namespace wrenharbor::pages
