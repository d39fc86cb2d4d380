#pragma once
// The local snapshot of an account folder and the change lists of a sync.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wrenharbor_core/error.hpp"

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

// ---- Snapshots of an account folder ----

namespace wrenharbor_core::settings {
struct Account;
}

namespace wrenharbor_core::snapshot {

// Size and modification time of one file. Times before 1970 keep the whole seconds of
// their distance from 1970 as a negative number and the rest of it as nanoseconds
// (1.5 s before 1970 is -1 s and 500000000 ns); a time that cannot be read is 0, 0.
struct FileEntry {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const FileEntry&) const = default;
};

// Looks paths up by a view as well as by a string: a listing's names are compared in place.
struct PathHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
};

// The synced regular files of an account folder at one moment.
struct Snapshot {
  using Files = std::unordered_map<std::string, FileEntry, PathHash, std::equal_to<>>;

  std::string remote;  // the account id
  std::filesystem::path local_dir;
  // Relative "/"-separated paths as read (invalid UTF-8 replaced by U+FFFD).
  Files files;

  // Decides per relative file path whether the file belongs in the snapshot.
  using Filter = std::function<bool(std::string_view)>;

  // Walks the whole folder (junk names skipped, links never followed); records the
  // regular files that `filter` accepts. Never fails: what cannot be read is left out.
  static Snapshot take(std::string remote, const std::filesystem::path& local_dir, const Filter& filter);
  // The snapshot of an account: its id as `remote`, its folder, and the files it syncs
  // (`Account::is_synced_path`, which never takes a placeholder). A few threads share the
  // folders of a wide tree unless `helpers` is false: one thread costs less processor time
  // where the walk's own time is hidden behind other work.
  static Snapshot take(const settings::Account& account, bool helpers = true);

  // Reads each of `paths` again from the account's folder as `take` would read it now
  // (recorded anew, or left out), keeping the other files as they are. False, and nothing
  // changed, when a path holds U+FFFD, which may stand for a name that was not UTF-8 and
  // cannot be found again by its name: the caller takes a whole snapshot then.
  bool refresh(const settings::Account& account, const std::vector<std::string>& paths);
  // The stored snapshot, or none when the file is missing, unreadable or malformed.
  static std::optional<Snapshot> load(const std::filesystem::path& file);
  static std::optional<Snapshot> parse(std::string_view text);
  // Writes the compact JSON through the atomic writer; the error is its sentence.
  Result<void> save(const std::filesystem::path& file) const;
  std::string to_json() const;

  // Whether the snapshot was taken for this remote and this folder (paths compared by
  // their components, so a trailing or doubled "/" makes no difference).
  bool matches(std::string_view remote, const std::filesystem::path& local_dir) const;

  bool operator==(const Snapshot&) const = default;
};

// The changes from `first` to `second`: new or changed paths with `new_kind`, paths gone
// with `gone_kind`, sorted by the paths' bytes. Paths are compared exactly.
std::vector<FileChange> diff(const Snapshot& first, const Snapshot& second, ChangeKind new_kind,
                             ChangeKind gone_kind);
// The paths of `second` that `first` lacks, with `kind`, sorted by bytes.
std::vector<FileChange> added(const Snapshot& first, const Snapshot& second, ChangeKind kind);

}  // namespace wrenharbor_core::snapshot
