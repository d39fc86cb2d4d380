#pragma once
// S3-compatible storage and pixeldrain: the checks of what the key forms hold, the S3
// provider name and region that rclone needs, and plain sentences for the errors that a
// first listing with wrong keys or a wrong bucket gives.

#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::s3 {

// An access key ID (or API key): not empty after trimming, and no white space or control
// character inside.
bool key_id(std::string_view text);
// The bucket with its optional folder ("photos/2024"), trimmed of white space and of "/" at
// both ends; none when the bucket is not 3 to 63 bytes of letters, digits, ".", "_", "-"
// (not starting or ending with "." or "-") or a folder segment is empty, "." or "..",
// padded with white space, or holds a control character, ":" or "\".
std::optional<std::string> bucket_path(std::string_view text);
// The trimmed region (maybe empty); none when longer than 32 bytes or holding anything but
// ASCII letters, digits, "-" and "_".
std::optional<std::string> region(std::string_view text);
// The normalised server address (https unless typed for localhost): no path, and a port,
// when given, of 1 to 65535.
std::optional<std::string> endpoint(std::string_view text);
// The endpoint's host: after "://", before the first ":".
std::string host(std::string_view endpoint);
// rclone's S3 provider name for the endpoint: "AWS", "Cloudflare", "Wasabi", "Hetzner",
// "DigitalOcean", "Scaleway", "Synology" or "Other".
std::string_view vendor(std::string_view endpoint);
// The region that the endpoint's host names, when its vendor puts one there.
std::optional<std::string> region_of(std::string_view endpoint);
// Whether rclone's error text holds the S3 error code in its "api error CODE:" frame.
bool has_code(std::string_view error, std::string_view code);
// A plain English sentence for a known S3 failure, or none.
std::optional<std::string_view> explain(std::string_view error);

}  // namespace wrenharbor_core::s3

namespace wrenharbor_core::pixeldrain {

// The pixeldrain service under which its API ("/api/user") lies.
inline constexpr std::string_view service = "https://pixeldrain.com";

// The user name that the API key belongs to, asked of the pixeldrain API below `api`
// (30 s at most); the error sentences are translated.
Result<std::string> user(std::string_view key, const std::string& api);
// A plain English sentence for a known pixeldrain failure of rclone, or none.
std::optional<std::string_view> explain(std::string_view error);

}  // namespace wrenharbor_core::pixeldrain
