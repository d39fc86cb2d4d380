#pragma once
// Signing in again to an existing account: the start (from the overview's status card, the
// account settings card or the account page's card) and the account page's card that explains
// the state and holds the form or the step of the running re-sign-in.

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// Opens the account's page and starts its re-sign-in: the form its provider needs opens (any
// other form is dropped), or the engine starts the browser sign-in or login flow at once.
void start_sign_in_again(App& app, const wrenharbor_core::settings::Account& account);

// Whether the account page shows the card: the account needs a new sign-in, or its re-sign-in
// runs or has its form open.
bool sign_in_again_due(const App& app, const wrenharbor_core::settings::Account& account);

// The card, when it is due; true when it was drawn (the account page then adds 14 points).
bool sign_in_again_card(App& app, const wrenharbor_core::settings::Account& account);

}  // namespace wrenharbor::pages
