#pragma once
// The overview page's parts: the status card, the accounts card and the helpers that tell an
// account's status, plus the notice cards of the answers it waits for (notices.hpp).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::pages {

using wrenharbor_core::settings::Account;

// The card of the overall status: the account it is about, what happens and the one action.
void status_card(App& app, const Status& status);
// The accounts with their status, folder and three actions.
void accounts_card(App& app, const std::vector<Account>& accounts);
// The four newest activity entries and the way to the Activity page.
void recent_activity_card(App& app);

// The one-line status of an account (the second line of its row).
std::string status_text(const App& app, std::string_view id, const Status& status);
// Whether the account's "Sync now" is enabled: up to date or failed, and not queued.
bool can_sync_now(const App& app, const Status& status, std::string_view id);
// Account id to name for every account of the settings (empty before the first settings).
std::map<std::string, std::string> account_names(const App& app);

}  // namespace wrenharbor::pages
