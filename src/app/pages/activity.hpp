#pragma once
// The parts of the Activity page: the row of one activity entry (the overview's recent
// activity uses it too), the card of the sync that runs now and its transfer rows.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace wrenharbor::pages {

// Account id -> display name, for every account of the settings copy (`account_names`).
using AccountNames = std::map<std::string, std::string>;

// The second line of a file change: the action, the account's name when there is one, and
// where the file lies ("in the root" for an empty folder).
std::string place(std::string_view action, std::optional<std::string_view> account, std::string_view folder);

// A transfer's share done as a whole percentage, rounded, in the numbers of the user's region.
std::string percent(float fraction);

// One activity entry: its kind's glyph, its text with the second line below it, its time at
// the far edge. An account that is gone shows its id.
void activity_row(const Entry& entry, const AccountNames& names);

// The running sync: spinner and title, the engine's progress text, the progress bar and the
// first eight transfers.
void syncing_now_card(std::string_view name, const Syncing& syncing);

// One file in transfer: uploading or downloading, its folder, its percentage when known.
void transfer_row(const engine::Transfer& transfer);

// At most this many transfers of the running sync are shown.
inline constexpr std::size_t shown_transfers = 8;

}  // namespace wrenharbor::pages
