#pragma once
// The local snapshot of an account folder and the change lists of a sync.

#include <cstdint>
#include <string>
#include <string_view>

namespace wrenharbor_core::snapshot {

// The kind of one changed path; the number is also the activity entry kind in the window.
enum class ChangeKind : std::uint8_t {
  Downloaded = 0,
  Uploaded = 1,
  DeletedHere = 2,
  DeletedOnline = 3,
  Conflicted = 4,
};

// One changed path of a sync, as the snapshot or the transfer list spells it.
struct FileChange {
  std::string path;
  ChangeKind kind = ChangeKind::Downloaded;
  bool operator==(const FileChange&) const = default;
};

}  // namespace wrenharbor_core::snapshot
