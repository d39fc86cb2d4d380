#pragma once
// Conflict records: a file that changed on both sides between two syncs, with the
// conflict copies that hold its other versions. They live in their account and are
// written with the settings.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenharbor_core::conflicts {

// The side a copy came from: this computer ("here") or the cloud ("online").
enum class Side : std::uint8_t { Here, Online };

// "here" or "online", the form of the settings file.
std::string_view side_name(Side side);
// The side written exactly "here" or "online"; anything else gives none.
std::optional<Side> parse_side(std::string_view text);

// One conflict copy: its relative path as the sync reported it, and its side when known.
struct ConflictCopy {
  std::string path;
  std::optional<Side> from;
  bool operator==(const ConflictCopy&) const = default;
};

// One version of a conflicting file that is present on disk.
struct Version {
  std::string path;  // the recorded path (not the form found on disk)
  std::optional<std::chrono::system_clock::time_point> modified;
  std::uint64_t size = 0;
  std::optional<Side> from;
  bool operator==(const Version&) const = default;
};

// One conflicting file and its copies, in the order of recording.
struct Conflict {
  std::string path;
  std::vector<ConflictCopy> copies;

  // Adds the copies of `other` that this record lacks (paths compared in form C) and
  // fills missing sides; a side once set is never replaced. True when anything changed.
  // The two records' own paths are not compared: callers pair them.
  bool merge(const Conflict& other);

  // The versions present under `local_dir`: the conflicting file first, then each
  // copy in order; absent ones are left out. Reads file status only; never fails.
  std::vector<Version> versions(const std::filesystem::path& local_dir) const;

  bool operator==(const Conflict&) const = default;
};

// A regular file found below an account folder: the relative path in the normal form
// under which it was found, its length and modification time.
struct FoundFile {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
};

// The regular file of a safe relative path below `local_dir`, tried in forms C and D;
// never through a symbolic link, never a placeholder (".wrenharbor"). Never fails.
std::optional<FoundFile> local_file(const std::filesystem::path& local_dir, std::string_view relative);

// True when nothing of that name exists in either normal form (an error other than
// "not found" counts as taken).
bool is_free(const std::filesystem::path& local_dir, std::string_view relative);

}  // namespace wrenharbor_core::conflicts

// ---- Conflict copies in a sync's change lists, and keeping one version ----

#include <functional>
#include <map>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::snapshot {

// The original's path when the last component is a conflict-copy name
// ("Docs/report.conflict2.pdf" -> "Docs/report.pdf"), else none. Case-sensitive.
std::optional<std::string> conflict_original(std::string_view path);

// Marks every conflict copy of the list `Conflicted` and records it in `found` (keyed by
// the form C of the original's path); with `with_sides`, an uploaded copy holds this
// computer's version and a downloaded one the cloud's. Then drops the deletions of the
// conflicting originals themselves.
void mark_conflicts(std::vector<FileChange>& changes, std::map<std::string, conflicts::Conflict>& found,
                    bool with_sides);

}  // namespace wrenharbor_core::snapshot

namespace wrenharbor_core::conflicts {

// Moves one path to the Trash.
using TrashFn = std::function<Result<void>(const std::filesystem::path&)>;

// Keeps the version recorded as `keep` (compared in form C) under the original's name:
// every other version goes to the Trash through `trash`, then a kept copy takes the
// original's name (never replacing anything). The errors are sentences for the user.
Result<void> resolve(const std::filesystem::path& local_dir, const Conflict& conflict, std::string_view keep,
                     const TrashFn& trash);

}  // namespace wrenharbor_core::conflicts
