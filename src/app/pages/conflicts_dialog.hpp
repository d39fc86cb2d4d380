#pragma once
// The parts of the conflicts dialog: one conflicting file with its versions on disk, and
// the texts of one version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::pages {

// What the user chose in one pass of the dialog; the last click counts.
struct ConflictAction {
  enum Kind : std::uint8_t { Keep, KeepAll, Open };
  Kind kind = KeepAll;
  std::string conflict;  // Keep and KeepAll: the conflict's path
  std::string path;      // Keep: the version's relative path; Open: its absolute path
};

// Where a version came from: this computer, the provider, or not known.
std::string version_side(std::optional<wrenharbor_core::conflicts::Side> from, std::string_view provider);

// A version's details: when it changed (local time, "%Y-%m-%d %H:%M") when that is known, then its size.
std::vector<std::string> version_details(const wrenharbor_core::conflicts::Version& version);

// One conflicting file: its name and folder with "Keep all", then each version present on disk
// (read now) with "Keep this version" and "Open". The keep buttons are disabled while busy.
void conflict_entry(const wrenharbor_core::settings::Account& account,
                    const wrenharbor_core::conflicts::Conflict& conflict, std::string_view provider, bool busy,
                    std::optional<ConflictAction>& action);

// The height of the dialog's list in a window whose content area is `height` high.
float conflicts_list_height(float height);

}  // namespace wrenharbor::pages
