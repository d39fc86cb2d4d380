#pragma once
// The notice cards of the overview: work under way and answers the engine waits for. Each is
// drawn once per frame while its source holds something, records its clicks while it draws and
// changes the App or sends its commands after its pass.

#include <string>
#include <vector>

#include "shell/app.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::pages {

using wrenharbor_core::settings::Account;

// The running placeholder downloads, each with its progress.
void downloads_card(App& app);
// The offer of a newer release; nothing while `update` is unset.
void update_card(App& app);
// The account's new top-level folders, each to sync or to keep on this computer only.
void new_folders_card(App& app, const Account& account, const std::vector<std::string>& folders);
// The placeholders deleted on this computer: delete them online too, or keep them online.
void deletes_card(App& app, const Account& account);
// The account's conflicts; "Resolve conflicts" opens the conflicts dialog.
void conflicts_card(App& app, const Account& account);

}  // namespace wrenharbor::pages
