#pragma once
// The parts of the account page that others call or test: the first-sync card and the rule
// for when the sign-in-again card has its place.

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// "Choose the folders for this computer" with "Start sync"; true when "Start sync" was clicked.
bool first_sync_card();

// Whether the account's page shows the sign-in-again card: its own sign-in runs, it needs a
// new sign-in, or a password or keys form of it is open.
bool sign_in_again_due(const App& app, const wrenharbor_core::settings::Account& account);

}  // namespace wrenharbor::pages
