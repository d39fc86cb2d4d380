#pragma once
// iCloud Drive's storage use, read from iCloud's web service with the session cookies that
// rclone keeps for the account (rclone's iCloud backend cannot report it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::icloud {

// Where the storage query goes: the setup service's base address and the web site's origin.
struct Service {
  std::string setup_base;  // "https://setup.icloud.com"
  std::string origin;      // "https://www.icloud.com"
};

// Apple's own addresses.
Service apple();

// The account's dsid: the digits of the "d=" field of the cookie "X-APPLE-WEBAUTH-USER"
// (quotes around the value removed); the first cookie of that name with a valid one wins.
std::optional<std::string> dsid(std::string_view cookies);

// (used bytes, total bytes) from Apple's service with a 30 s HTTPS agent. Blocking.
Result<std::pair<std::uint64_t, std::uint64_t>> storage(std::string_view cookies);
// The same against another service through the given agent.
Result<std::pair<std::uint64_t, std::uint64_t>> storage(std::string_view cookies, const Service& service,
                                                        rclone::HttpAgent& agent);

}  // namespace wrenharbor_core::icloud
