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

// True for the names of operating-system and office-program droppings that are never
// synced: exactly ".DS_Store", "Thumbs.db" or "desktop.ini", or beginning with "._", "~$"
// or ".~lock." (bytes compared, case-sensitive). `name` is one path component.
inline bool is_junk(std::string_view name) {
  return name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini" || name.starts_with("._") ||
         name.starts_with("~$") || name.starts_with(".~lock.");
}

}  // namespace wrenharbor_core::snapshot
