#pragma once
// The whole configuration of the application: the global switches and one record per
// account, kept in "settings.toml" in the private settings folder; the application's
// folders and state-file paths; and the path rules for relative paths inside an account.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::settings {

// An ordered set of texts without duplicates; std::string compares its bytes as
// unsigned char, so iteration follows UTF-8 byte order.
using PathSet = std::set<std::string>;

// The outcome of a file-system step whose kind matters to the caller (ENOTEMPTY, EEXIST, ...).
using IoStatus = std::expected<void, std::error_code>;

// How the folder list shows a folder.
//   Pending, flag set: waits in `pending_pin`; clear: waits in `pending_unpin`.
//   OnDemand, flag set: an online-only folder above it; clear: it is itself online-only.
struct KeepState {
  enum Kind : std::uint8_t { Off, On, OnByParent, Pending, OnDemand };
  Kind kind = Off;
  bool flag = false;
  bool operator==(const KeepState&) const = default;
};

// The home folder: $HOME when it is set and not empty, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// The default parent of the accounts' folders: home joined with "Wrenharbor".
std::filesystem::path accounts_root(const std::filesystem::path& home);

struct Account {
  std::string id;        // also the account's rclone remote name
  std::string name;      // shown to the user
  std::string provider = "onedrive";
  std::string remote_path;  // "/"-separated, no slash at either end; empty for the whole remote
  std::filesystem::path local_dir = default_local_dir();
  PathSet pinned;
  PathSet online_only;
  bool root_on_demand = false;
  PathSet pending_free;
  PathSet pending_deletes;
  PathSet pending_pin;
  PathSet pending_unpin;
  PathSet local_only;
  bool needs_resync = true;
  bool awaiting_selection = false;
  PathSet blocked_files;
  PathSet skipped_files;
  PathSet unreadable;  // entries stored in form C
  bool needs_sign_in = false;
  std::string remote_user;
  std::vector<conflicts::Conflict> conflicts;

  // ~/Wrenharbor/OneDrive ("." in place of the home folder when there is none).
  static std::filesystem::path default_local_dir();

  // The account's rclone path: "{id}:" and, when `remote_path` is not empty, "{remote_path}/".
  std::string remote_fs() const;

  // ---- Folder state: what is kept, online-only or waiting for the next sync ----
  // Paths are relative, "/"-separated; each operation says whether it compares bytes or form C.

  // The folder list's state of a folder (byte comparisons).
  KeepState keep_state(std::string_view path) const;
  // For the empty path `root_on_demand`; else whether the path (form C) is or lies below
  // an `online_only` folder that does not wait to be unpinned.
  bool is_online_only(std::string_view path) const;
  // Whether the sync covers a file path: never a placeholder, always a top-level file,
  // else only below a `pinned` or `online_only` folder (form C).
  bool is_synced_path(std::string_view path) const;
  // Whether the path (form C) is queued in `pending_free` or lies below a queued path.
  bool frees_up(std::string_view path) const;
  // Whether the folder may become online-only: safe, Off or On, no kept folder below it.
  bool can_be_online_only(std::string_view path) const;
  // `online_only`, plus the empty path when `root_on_demand` is set.
  PathSet ondemand_roots() const;

  // The keep switch of a folder row.
  void set_keep(std::string_view path, bool keep);
  // Makes a folder online-only; false (and no change) when `can_be_online_only` refuses it.
  bool set_online_only(std::string_view path);
  // Turns the root's files on demand on or off; false when the value was already so.
  bool set_root_on_demand(bool on);
  // Queues a path for freeing up; true when it was newly queued.
  bool free_up(std::string_view path);
  // Applies the pending pins and unpins and drops stale free-ups and deletes; returns the
  // folders that were waiting to be unpinned, whose local copies the engine removes.
  std::vector<std::string> apply_pending();
  // The folders waiting to be unpinned whose local copies hold no files, when the local
  // folder exists and passes `check_local_dir`; else nothing.
  std::vector<std::string> unpins_to_drop(const std::filesystem::path& home,
                                          const std::vector<std::filesystem::path>& other_dirs) const;
  // Removes the file-less local copies of the given unpinned folders; each attempted
  // folder with the outcome of its removal.
  std::vector<std::pair<std::string, IoStatus>> drop_unpins(const std::vector<std::string>& folders);
  // Records a folder the sync cannot read (form C) and drops it and everything below it
  // from the kept and pending sets; false when it was recorded already.
  bool mark_unreadable(std::string_view path);
  // Forgets `local_only` folders that are no longer there; true when any was dropped.
  bool prune_local_only();
  // Drops conflicts that are over (path no longer synced, or fewer than two versions on
  // disk); true when any was dropped.
  bool prune_conflicts();
  // Merges a batch of conflicts into `conflicts` (paths paired in form C); true when
  // anything changed. The map form takes the values in key order.
  bool add_conflicts(const std::vector<conflicts::Conflict>& incoming);
  bool add_conflicts(const std::map<std::string, conflicts::Conflict>& incoming);

  // ---- The disk under `local_dir` ----

  // Whether the folder's local copy holds anything worth keeping (an unsafe path, a link on
  // the way or any doubt count as holding files). Forms C and D are both tried.
  bool has_local_files(std::string_view path) const;
  // Removes the local copy of a folder that holds only junk, through folder handles and
  // never through a symbolic link. EEXIST when the path is not a folder; ENOTEMPTY when
  // something worth keeping is left (its junk files are removed by then).
  IoStatus remove_copy_without_files(std::string_view path) const;

  struct LocalFolders {
    std::vector<std::string> new_folders;        // top-level folders the sets do not mention
    std::vector<std::string> hidden_with_files;  // hidden or junk-named ones that hold files
    bool operator==(const LocalFolders&) const = default;
  };
  // The top-level local folders that the account's sets do not know, each list sorted by
  // lower-case form. With `strict`, an unreadable entry is an error instead of skipped.
  std::expected<LocalFolders, std::error_code> local_folders(bool strict) const;
  std::vector<std::string> new_local_folders() const;
  std::vector<std::string> hidden_folders_with_files() const;
  // The top-level folders that exist only on this computer (kept local-only, new, hidden
  // with files), sorted by lower-case form without duplicates.
  std::expected<std::vector<std::string>, std::error_code> folders_only_here() const;

  // ---- rclone filter rules ----

  // The whole text of the account's filter file, one rule per line whatever the names hold.
  // A path holding a NUL names no file; it is left out and appended to `refused`.
  std::string filter_rules(bool download_blocked_files, std::vector<std::string>* refused = nullptr) const;

  bool operator==(const Account&) const = default;
};

struct Settings {
  std::filesystem::path rclone_path;  // empty: the engine looks for rclone itself
  std::uint64_t sync_interval_minutes = 10;
  bool download_blocked_files = false;
  bool start_at_login = true;
  bool check_updates = true;
  std::vector<Account> accounts;

  // Loads "settings.toml" from the settings folder (`dir()`), or from `dir` for the
  // second form. A missing file gives the defaults; a file that exists but cannot be
  // examined, read or parsed is an error "cannot read {file}: ...". The older
  // single-account layout is migrated and saved. A second account with the id of an
  // earlier one is left out, with a translated sentence about it appended to `notes`.
  static Result<Settings> load(std::vector<std::string>* notes = nullptr);
  static Result<Settings> load_from(const std::filesystem::path& dir, std::vector<std::string>* notes = nullptr);

  // Makes the folder private (`create_private_dir`; a folder that its owner made
  // read-only is an error that says so) and replaces "settings.toml" atomically (a new
  // file gets mode 0600).
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& dir) const;

  // The TOML text that `save` writes, keys in record order; an error for a text or
  // path that is not valid UTF-8.
  Result<std::string> to_toml() const;
  // Parses a settings text (no migration); the error is the reader's, without context.
  static Result<Settings> from_toml(std::string_view text);

  // The first account whose id equals `id` byte for byte.
  Account* account(std::string_view id);
  const Account* account(std::string_view id) const;

  // The local folders of every account whose id differs from `id`, in settings order.
  std::vector<std::filesystem::path> other_account_dirs(std::string_view id) const;

  // The interval between automatic syncs; 0 minutes counts as 1 and a huge value
  // saturates instead of overflowing.
  std::chrono::seconds sync_interval() const;

  // The folders and state files. The settings folder is $XDG_CONFIG_HOME/wrenharbor when
  // that variable holds an absolute path, else ~/.config/wrenharbor ("./wrenharbor"
  // without a home folder). The data folder is the same folder. None creates anything.
  static std::filesystem::path dir();
  static std::filesystem::path data_dir();
  static std::filesystem::path log_file();
  static std::filesystem::path bisync_dir();
  static std::filesystem::path filters_file(std::string_view id);
  static std::filesystem::path snapshot_file(std::string_view id);
  // The same paths inside a given settings folder.
  static std::filesystem::path log_file(const std::filesystem::path& dir);
  static std::filesystem::path bisync_dir(const std::filesystem::path& dir);
  static std::filesystem::path filters_file(const std::filesystem::path& dir, std::string_view id);
  static std::filesystem::path snapshot_file(const std::filesystem::path& dir, std::string_view id);

  bool operator==(const Settings&) const = default;
};

// True for a text that rclone takes as a remote name and that is safe in a file name:
// letters, digits, "_", "-", ".", "+", "@" and inner spaces; not beginning with "-" or a
// space, not ending with a space, not ending with the first "-" ("ab-"), and never
// holding "..".
bool is_valid_account_id(std::string_view id);

// ---- Paths inside an account ----

// A non-empty "/"-separated relative path without a leading "/" and without an empty,
// "." or ".." component.
bool is_safe_relative(std::string_view path);

// Unicode normal forms C and D; a text that is not valid UTF-8 comes back unchanged.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// True when `path` lies strictly below `parent` ("A/B" below "A"; "AB" and "A/" are not).
bool is_below(std::string_view path, std::string_view parent);
// Below or equal.
bool is_at_or_below(std::string_view path, std::string_view parent);

// True when, appending the components of `relative` to `base` one at a time, one of the
// paths is a symbolic link (status read without following links). A component that cannot
// be examined ends the walk with false. The base itself is not examined.
bool link_on_path(const std::filesystem::path& base, std::string_view relative);

// Whether the path holds anything worth keeping; looks without following a symbolic link.
// A missing path holds nothing; any other doubt counts as holding files. Junk files
// (`snapshot::is_junk`) do not count.
bool holds_files(const std::filesystem::path& path);

// Removes the folder `name` below the open folder `parent_fd` when it holds only junk:
// junk files are removed, symbolic links and other files left, sub-folders handled the
// same way; the folder itself is removed last (ENOTEMPTY when anything was left).
IoStatus remove_without_files(int parent_fd, std::string_view name);

// The text of a path for the user: its bytes with invalid UTF-8 replaced by U+FFFD.
std::string display(const std::filesystem::path& path);

// ---- Filter rules ----

// A backslash before each of * ? [ \ ] { }; everything else, "/" too, unchanged.
std::string escape_glob(std::string_view text);
// The start of an rclone rule that matches the path (relative to the account's folder, as
// named on this computer) exactly: "/" and the escaped path when rclone lists it under its
// own name; else "/" and a "{{regexp}}" block of the name that rclone lists, which holds
// its control characters as symbols (rclone's filters see those names). Either way one line.
std::string rule_pattern(std::string_view path);
// Whether the MD5 digest of `filter_text` equals the ".md5" companion's content (trimmed,
// ASCII case ignored); a missing companion (none) never matches.
bool filters_match_last_resync(std::string_view filter_text, std::optional<std::string_view> companion);

// ---- Local folder check ----

// The path with its deepest existing ancestor made canonical; the names after it are
// appended again with "." dropped and ".." taken back lexically, so that a tail that does
// not exist yet cannot climb out of where it seems to lie (a path that such a climb lands
// on is resolved again). A link to a place that does not exist yet stands for its target.
std::filesystem::path resolve(const std::filesystem::path& path);
// Nothing when `folder` may be an account's folder, else an error holding the translated
// sentence that says why not: among others a path with a control character, a loop of
// symbolic links, and a folder inside or above the settings folder, the data folder or
// rclone's configuration file. `home` is "/" when there is no home folder. The second form
// takes the settings folder, which is also the data folder (the default is `Settings::dir()`).
Result<void> check_local_dir(const std::filesystem::path& folder, const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& other_dirs);
Result<void> check_local_dir(const std::filesystem::path& folder, const std::filesystem::path& home,
                             const std::vector<std::filesystem::path>& other_dirs,
                             const std::filesystem::path& settings_dir);

// Nothing when `path` (an account's own folder) holds no control character; else an error
// with the translated sentence that names the account.
Result<void> path_without_controls(const Account& account, std::string_view path);
// Nothing when `path` (a folder or file inside the account, relative or handed over) holds
// no NUL; else the same error. Any other character may name a file. Every command that
// takes such a path asks this first.
Result<void> name_without_nul(const Account& account, std::string_view path);

// A free folder for a new account: accounts_root(home)/name, else "name 2", "name 3", ...:
// the first that is not in `taken` and has no entry on disk (not even a dangling link).
std::filesystem::path new_account_dir(const std::filesystem::path& home, std::string_view name,
                                      const std::vector<std::filesystem::path>& taken);

// Creates the folder and its missing parents with mode 0700 and takes the group's and
// others' permission bits from an existing folder; the owner's are never added to.
IoStatus create_private_dir(const std::filesystem::path& dir);

// Nothing when the application may write in its own folder; an error with a translated
// sentence when the owner made it read-only (a folder of another owner is left to the
// writers, whose errors name it).
Result<void> require_writable_dir(const std::filesystem::path& dir);

}  // namespace wrenharbor_core::settings

namespace wrenharbor_core::other_clients {

// The folders that other sync applications on this computer use: the Nextcloud client's
// synced folders (~/.config/Nextcloud/nextcloud.cfg), the Dropbox client's
// (~/.dropbox/info.json), then ten fixed folders under the home folder. Unreadable files
// contribute nothing.
std::vector<std::filesystem::path> folders(const std::filesystem::path& home);

}  // namespace wrenharbor_core::other_clients
