#pragma once
// The folder card of the Account tab: where the account's files live on this computer, the
// change of that folder through the dialog queue, the folder opened in the file manager, and
// the folders kept only on this computer with their "Sync".

#include <string>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

void folder_card(App& app, const std::string& id, const wrenharbor_core::settings::Account& account);

}  // namespace wrenharbor::pages
