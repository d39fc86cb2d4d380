#pragma once
// Nextcloud servers: the check and normalisation of a typed server address.

#include <optional>
#include <string>
#include <string_view>

namespace wrenharbor_core::nextcloud {

// The result of the login flow: the normalised server address, the login name and the app
// password that the server made for this application.
struct Login {
  std::string server;
  std::string login_name;
  std::string app_password;
  bool operator==(const Login&) const = default;
};

// The normalised server address of a typed one ("https://cloud.example.com/nc"), or none:
// trimmed, trailing "/" removed; the scheme "https" unless one is typed ("http" only for
// localhost and 127.0.0.1); host of ASCII letters, digits, "-" and "."; a port of 1 to 5
// digits; path segments of ASCII letters, digits, "-", ".", "_", "~" and never "..".
std::optional<std::string> server(std::string_view typed);

}  // namespace wrenharbor_core::nextcloud
