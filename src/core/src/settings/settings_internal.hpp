#pragma once
// Helpers shared by the settings, provider and conflict sources; not part of the API.

#include <string>
#include <string_view>

namespace wrenharbor_core::settings {

bool is_valid_utf8(std::string_view text);
// Full Unicode lower-casing (root locale); bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view text);
// The text without Unicode white space at either end.
std::string_view trim_space(std::string_view text);
// True when the text holds Unicode white space or a C0/C1 control character.
bool has_space_or_control(std::string_view text);
// True when the text holds a C0/C1 control character (U+0000 to U+001F, U+007F to U+009F).
bool has_control(std::string_view text);
// True when every character is a letter, a digit or one of "_-.+@ " (rclone's remote names).
bool is_remote_name_text(std::string_view text);

}  // namespace wrenharbor_core::settings
