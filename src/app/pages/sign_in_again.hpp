#pragma once
// Signing an existing account in again, from the Account tab's "Sign in again": the account's
// page opens and the re-sign-in starts in the way its provider needs.

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// Opens the account's page, drops every open sign-in form, then opens the password or keys
// form of the account's provider, or asks the engine for a browser or login-flow sign-in.
void start_sign_in_again(App& app, const wrenharbor_core::settings::Account& account);

}  // namespace wrenharbor::pages
