#pragma once
// The part of the account page that others call or test: the first-sync card.

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

// "Choose the folders for this computer" with "Start sync"; true when "Start sync" was clicked.
bool first_sync_card();

}  // namespace wrenharbor::pages
