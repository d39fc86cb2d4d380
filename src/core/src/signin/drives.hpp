#pragma once
// The drives a new OneDrive or kDrive login reaches, read straight from the provider's web
// service with the access token that rclone has just stored in the remote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/signin.hpp"

namespace wrenharbor_core::onedrive {

// One drive as Microsoft Graph lists it.
struct Drive {
  std::string id;          // never empty
  std::string name;        // the id when Graph gives no name
  std::string drive_type;  // never empty
  bool operator==(const Drive&) const = default;
};

// The drives of the login (never empty): the default drive first, named "Your OneDrive",
// then the other drives Graph lists. `graph` is the Graph endpoint ("https://graph.microsoft.com").
Result<std::vector<Drive>> drives(std::string_view token, const std::string& graph, rclone::HttpAgent& agent);
// A Graph drive object, when it has an "id" and a "driveType".
std::optional<Drive> drive(const rclone::Json& value);
// Graph's own error message, else "HTTP {status}".
std::string error(std::uint16_t status, const rclone::Json& body);

}  // namespace wrenharbor_core::onedrive

namespace wrenharbor_core::kdrive {

// The active kDrives of the Infomaniak login (maybe none). `api` is the kDrive API endpoint.
Result<std::vector<signin::Drive>> drives(std::string_view token, const std::string& api, rclone::HttpAgent& agent);
// The drives of a successful answer: active, not deleted, with a whole-number id, each id once.
std::vector<signin::Drive> parse(const rclone::Json& body);

}  // namespace wrenharbor_core::kdrive
