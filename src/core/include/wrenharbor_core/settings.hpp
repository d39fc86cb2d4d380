#pragma once
// The whole configuration of the application: the global switches and one record per
// account, kept in "settings.toml" in the private settings folder; the application's
// folders and state-file paths; and the path rules for relative paths inside an account.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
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
  // single-account layout is migrated and saved.
  static Result<Settings> load();
  static Result<Settings> load_from(const std::filesystem::path& dir);

  // Makes the folder private (0700) and replaces "settings.toml" atomically (a new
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
// space, not ending with a space, and never holding "..".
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

// Creates the folder and its missing parents with mode 0700 and narrows an existing
// folder's permission bits to exactly 0700.
IoStatus create_private_dir(const std::filesystem::path& dir);

}  // namespace wrenharbor_core::settings
