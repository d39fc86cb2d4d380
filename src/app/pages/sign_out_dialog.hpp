#pragma once
// The body of the sign-out dialog: keep the account's folder, or move it to the Trash after
// one last sync. The account page hosts it in a modal while `App.sign_out` names the account,
// gives it the folder list of the frame and acts on its two flags after it is drawn.

#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::pages {

// The body is 460 wide.
inline constexpr float sign_out_width = 460;

// `trash` is the dialog's working choice; `folders` the folders only on this computer that go
// to the Trash with the folder; `syncing` whether this account syncs now. Sets `confirmed` or
// `cancelled` when the user clicks "Sign out" or "Cancel".
void sign_out_dialog(const wrenharbor_core::settings::Account& account, std::string_view provider, bool& trash,
                     const std::vector<std::string>& folders, bool syncing, bool& confirmed, bool& cancelled);

}  // namespace wrenharbor::pages
