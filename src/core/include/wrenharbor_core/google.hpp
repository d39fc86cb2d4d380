#pragma once
// The checks of the OAuth client id and secret that a user types for Google Drive: the sign-in
// commands and the window's own-app form both use them.

#include <string_view>

namespace wrenharbor_core::google {

// The domain suffix of every Google OAuth client id.
inline constexpr std::string_view CLIENT_ID_SUFFIX = ".apps.googleusercontent.com";

// True when the trimmed text has the form "{digits}-{letters and digits}.apps.googleusercontent.com".
bool client_id(std::string_view typed);
// True when the trimmed text is 1 to 256 bytes without white space or control characters.
bool client_secret(std::string_view typed);

}  // namespace wrenharbor_core::google
