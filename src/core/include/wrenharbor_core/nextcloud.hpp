#pragma once
// Nextcloud servers: the check and normalisation of a typed server address, and the
// calls of the Login Flow v2 through which a user approves this application in the browser.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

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

// The answer of the flow's start: the login page, and where and with what to poll.
struct Flow {
  std::string login;
  std::string poll_endpoint;
  std::string poll_token;
  bool operator==(const Flow&) const = default;
};

// Whether an address that the server sent may be used: HTTPS, or on the server itself.
bool safe_url(std::string_view url, std::string_view server);
// Percent-encoding of every byte but ASCII letters, digits, "-", ".", "_" and "~".
std::string encode(std::string_view text);
// The agent of the flow's calls: 30 s for a whole request, certificates checked, HTTP error
// statuses returned as answers.
rclone::HttpAgent agent();
// Starts the flow on the server (a normalised address).
Result<Flow> start(const std::string& server);
// Polls until the user approved the login in the browser, `limit` ran out or `cancel` is
// set (looked at every 100 ms of the 2 s pauses between polls).
Result<Login> wait(const Flow& flow, std::chrono::seconds limit, const std::atomic<bool>& cancel);
// The user id of the login ("ocs" → "data" → "id"), which names its WebDAV folder.
Result<std::string> user_id(const Login& login);

}  // namespace wrenharbor_core::nextcloud
