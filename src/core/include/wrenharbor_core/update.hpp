#pragma once
// The check for a newer release of the application.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::update {

// A newer release: its version ("0.28.1", without leading "v") and its web page.
struct Update {
  std::string version;
  std::string url;
  bool operator==(const Update&) const = default;
};

// This build's version.
inline constexpr std::string_view current_version = "0.28.0";
// Where the releases are looked up.
inline constexpr std::string_view releases_api = "https://api.github.com";
inline constexpr std::string_view repository = "wrenharbor/wrenharbor";

// Whether the application updates itself through release offers: false when the running
// program cannot be found or a package manager installed it (Flatpak, Scoop, a system
// package under /usr/lib/wrenharbor, a Homebrew cask).
bool wanted();
// The same decision for a given program path, with the checks of the file system.
bool wanted_for(const std::string& program_path);

// "1.2.3" as three numbers; two or four parts, a suffix or an overflow give none.
std::optional<std::array<std::uint64_t, 3>> parse(std::string_view text);

// Asks the release service for the latest release: an update when it is newer than this
// build, none when it is not. Blocks for up to 30 s; never on the engine thread.
Result<std::optional<Update>> check();
// The same against another service address and build version (tests use a loopback server).
Result<std::optional<Update>> check_at(const std::string& api_base, std::string_view version);

}  // namespace wrenharbor_core::update
