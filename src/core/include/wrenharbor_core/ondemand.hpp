#pragma once
// Files on demand, the local side: placeholder files (empty files named "<item>.wrenharbor"),
// the identity and state of local files, and the per-account on-demand record.
//
// Every operation below an account folder (the root) takes a relative "/"-separated path,
// refuses an unsafe one, reaches the item through directory handles opened from the root
// without following a symbolic link, and looks the last name up in Unicode normal form C
// first and D second. A placeholder is only ever deleted or replaced while it is an empty
// regular file.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <unordered_set>
#include <vector>

#include "wrenharbor_core/dirfd.hpp"
#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::ondemand {

using dirfd::FileError;
using dirfd::FileResult;
using dirfd::FileStatus;
using dirfd::Int128;

inline constexpr std::string_view placeholder_suffix = ".wrenharbor";

// True for a name or path at least as long as the suffix and ending with it.
bool has_placeholder_suffix(std::string_view name);

// ---- Placeholder files ----

enum class LocalKind : std::uint8_t {
  Missing = 0,          // neither normal form of the path exists
  PlaceholderFile = 1,  // an empty regular file whose path ends with ".wrenharbor"
  RealFile = 2,         // any other regular file, a placeholder-named file with content too
  RealFolder = 3,       // a folder (not a link to one)
  OtherKind = 4,        // a link, device, pipe or socket; a link on the way; an unsafe path; an error
};

// The open parent folder of a relative path and the path's last segment.
struct Parent {
  dirfd::Dir dir;
  std::string name;
};

// Opens the root by its path, then every folder on the way under its exact bytes, never
// through a link. An unsafe path is an invalid-input error.
FileResult<Parent> open_parent(const std::filesystem::path& root, std::string_view relative);

// The form of `name` (C first, then D) under which something exists in `dir`.
std::optional<std::string> existing_name(const dirfd::Dir& dir, std::string_view name);

LocalKind local_kind(const std::filesystem::path& root, std::string_view relative);

// Makes the empty placeholder of an item; an empty regular file already there is accepted,
// anything else under the name is an already-exists error, and so is a regular file under
// the item's own name (the item is on this computer: it gets no placeholder).
FileStatus make_placeholder(const std::filesystem::path& root, std::string_view item);
// Deletes the placeholder of an item while it is an empty regular file; a missing folder
// on the way or a missing placeholder is success.
FileStatus remove_placeholder(const std::filesystem::path& root, std::string_view item);
// Deletes the file at the path itself (no suffix added) while it is an empty regular file.
FileStatus remove_empty_file(const std::filesystem::path& root, std::string_view path);
// Deletes every empty placeholder below the folder, then the folders this leaves empty,
// the folder itself included.
FileStatus remove_placeholders_under(const std::filesystem::path& root, std::string_view folder);
// Makes the folder unless a folder is already there.
FileStatus make_folder(const std::filesystem::path& root, std::string_view folder);

// The path of `absolute` relative to `root` (components compared in form C), or none.
std::optional<std::string> relative(const std::filesystem::path& root, const std::filesystem::path& absolute);

// "a/b/c" -> "a/b/.c.partial.wrenharbor": the hidden file a download is written to.
std::string partial_path(std::string_view item);

// For a path handed to the application: the item path of the placeholder it names below
// `root`, or the error "this is not a placeholder of Wrenharbor".
Result<std::string> placeholder_item(const std::filesystem::path& root, const std::filesystem::path& absolute);

// ---- File identity and local queries ----

// The identity of a local item, independent of its name.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::optional<Int128> created;  // birth time in ns since the epoch
  bool operator==(const FileId&) const = default;
  std::strong_ordering operator<=>(const FileId& other) const;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const;
};

// Size and modification time of a regular file at one moment.
struct Stamp {
  std::uint64_t size = 0;
  std::optional<dirfd::Time> modified;
  bool operator==(const Stamp&) const = default;
};

// The identity of an absolute path; none for a link or what cannot be read.
std::optional<FileId> id_of(const std::filesystem::path& absolute);
// The identity of a relative path (forms C and D; none through a link on the way).
std::optional<FileId> file_id(const std::filesystem::path& root, std::string_view relative);

// The identities of every empty regular file and every folder below a root.
struct Indexed {
  std::string path;
  bool folder = false;
};
struct IdIndex {
  std::unordered_map<FileId, Indexed, FileIdHash> items;
  // Paths that could not be read (a folder that could not be listed, an item whose
  // status failed for a reason other than "missing"); "" when the root itself failed.
  std::vector<std::string> unreadable;

  // True when the state of the path is unknown: it, or a folder above it, is unreadable
  // (compared in form C). Such a path must never count as deleted or moved.
  bool unknown(std::string_view path) const;
};
IdIndex index_ids(const std::filesystem::path& root);

std::optional<Stamp> stamp(const std::filesystem::path& root, std::string_view relative);

// Replaces a file by its placeholder when its stamp still equals `before`; false (and
// nothing touched) when it changed or vanished. When the placeholder's name is taken by
// anything but an empty file, this is an already-exists error and the file stays.
FileResult<bool> free_file(const std::filesystem::path& root, std::string_view relative, const Stamp& before);
// Moves the partial download of an item to the item's name (a real file in the way gets a
// conflict name first, nothing is ever replaced) and then removes the placeholder.
FileStatus finish_download(const std::filesystem::path& root, std::string_view item);
void remove_partial(const std::filesystem::path& root, std::string_view item);

// "report.pdf", 1 -> "report.conflict1.pdf"; "Makefile", 3 -> "Makefile.conflict3".
std::string conflict_name(std::string_view name, std::uint32_t n);
// Gives the item the first free conflict name (counters 1 to 999); returns its new path.
FileResult<std::string> conflict_rename(const std::filesystem::path& root, std::string_view relative);

// Whether a folder ("" for the root) holds files that a free-up would lose.
bool has_real_files(const std::filesystem::path& root, std::string_view folder);
// The real files below a path ("" for the root's own files), depth first, by name.
std::vector<std::string> local_files_under(const std::filesystem::path& root, std::string_view path);
// The sorted names of the real files directly in the root.
std::vector<std::string> local_root_files(const std::filesystem::path& root);

// Whether deletions of this rclone backend type go to an online trash.
bool has_online_trash(std::string_view rclone_type);

// ---- The on-demand record ----

struct Placeholder {
  enum Kind : std::uint8_t { File, Folder };
  Kind kind = File;
  std::string path;  // as stored in the record
  bool operator==(const Placeholder&) const = default;
};

struct Change;
struct Found;

// The per-account record of the placeholders and folders that files on demand manage.
// Paths are stored as given; every lookup compares them in form C.
struct OnDemand {
  std::set<std::string> open_folders;
  std::set<std::string> online_files;
  std::set<std::string> closed_folders;
  std::map<std::string, FileId> ids;

  // The settings folder joined with "ondemand-{id}.json"; the second form takes the folder.
  static std::filesystem::path file(std::string_view account_id);
  static std::filesystem::path file(const std::filesystem::path& settings_dir, std::string_view account_id);

  // A missing file gives the empty record. Unsafe paths (and the empty path) are dropped
  // from every collection on loading.
  static Result<OnDemand> load(const std::filesystem::path& path);
  static Result<OnDemand> parse(std::string_view text);
  Result<void> save(const std::filesystem::path& path) const;
  std::string to_json() const;

  std::optional<Placeholder> placeholder(std::string_view path) const;
  bool is_open(std::string_view path) const;
  void forget(std::string_view path);
  void rename(std::string_view from, std::string_view to);
  void keep_roots(const std::set<std::string>& roots);
  void record_ids(const std::filesystem::path& local_dir, const std::set<std::string>& except);
  std::vector<std::string> exclude_rules() const;

  // Carries one planned change out on disk below `local_dir`, then in the record (only
  // when every disk step succeeded). Declared with the online block below.
  FileStatus apply(const std::filesystem::path& local_dir, const Change& change);
  // What the user did to the tracked placeholders and open folders since `ids` was
  // recorded. Declared with the online block below.
  std::vector<Found> detect(const std::filesystem::path& local_dir, const std::set<std::string>& roots) const;

  bool operator==(const OnDemand&) const = default;
};

// ==== Files on demand against the online side: folder planning and detection ====
// (kept by the online-operations sources in src/core/src/ondemand_online)

// One entry of an online folder listing, in the order rclone listed it.
struct Listed {
  std::string name;
  bool is_dir = false;
  bool operator==(const Listed&) const = default;
};

// One planned step that brings a folder's placeholders in line with its online listing.
// `path` is the item's relative path (for RemoveItem the path as stored in the record).
struct Change {
  enum Kind : std::uint8_t {
    AddOnlineFile = 0,       // make the placeholder; record the file online-only
    AddClosedFolder = 1,     // make the folder placeholder; record the folder closed
    RestorePlaceholder = 2,  // make the placeholder again
    MarkFolderOpen = 3,      // record a real folder as open
    CloseFolder = 4,         // make the folder placeholder; forget what was below; record closed
    RemoveItem = 5,          // remove the placeholder and those below; forget the path
    ConflictRename = 6,      // give the real file in the way a conflict name; make the placeholder
  };
  Kind kind = AddOnlineFile;
  std::string path;
  bool operator==(const Change&) const = default;
};

// The two questions the planner asks about a relative path.
using KindOf = std::function<LocalKind(std::string_view)>;
using WasSynced = std::function<bool(std::string_view)>;

// The record's paths in form C, grouped by their folder: made once for the plans of many
// folders, so that planning one folder costs its own entries rather than the whole record.
// It describes the record as it was when made; make it again after the record changed.
class RecordIndex {
 public:
  explicit RecordIndex(const OnDemand& record);
  struct Set {
    std::unordered_set<std::string> keys;  // form C
    // Form C of a folder -> the stored paths directly in it.
    std::unordered_map<std::string, std::vector<std::string>> children;
  };
  Set online;
  Set closed;
  Set open;
};

// The changes for one folder ("" for the account folder): the listed entries' changes in
// listing order, then the removals in byte order of the stored paths. Never fails.
std::vector<Change> plan_folder(const OnDemand& record, std::string_view folder, const std::vector<Listed>& listing,
                                const KindOf& kind, const WasSynced& was_synced);
// The same against an index of the record.
std::vector<Change> plan_folder(const RecordIndex& index, std::string_view folder, const std::vector<Listed>& listing,
                                const KindOf& kind, const WasSynced& was_synced);
// Whether applying the change alters the record's sets (and so outdates an index of it).
bool changes_record(Change::Kind kind);

// One thing the user did to a tracked item.
struct Found {
  // The item recorded at `from` now lies at `to` (without the suffix for a placeholder).
  struct MovedPlaceholder {
    std::string from;
    std::string to;
    bool is_folder = false;
    bool operator==(const MovedPlaceholder&) const = default;
  };
  // The placeholder of the online-only file `old_path` lies, still empty, at `new_path`,
  // a name without the suffix.
  struct UnwrappedPlaceholder {
    std::string old_path;
    std::string new_path;
    bool operator==(const UnwrappedPlaceholder&) const = default;
  };
  // The item recorded at `path` is known to be gone from the account folder.
  struct DeletedPlaceholder {
    std::string path;
    bool is_folder = false;
    bool operator==(const DeletedPlaceholder&) const = default;
  };
  std::variant<MovedPlaceholder, UnwrappedPlaceholder, DeletedPlaceholder> what;
  bool operator==(const Found&) const = default;
};

}  // namespace wrenharbor_core::ondemand
