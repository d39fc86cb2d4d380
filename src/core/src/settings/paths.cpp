// The application's folders, the state-file paths, account lookups and account ids.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "settings_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::settings {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

fs::path accounts_root(const fs::path& home) { return home / "Wrenharbor"; }

fs::path Account::default_local_dir() { return accounts_root(home_dir().value_or(fs::path("."))) / "OneDrive"; }

std::string Account::remote_fs() const {
  std::string fs_text = id + ":";
  if (!remote_path.empty()) fs_text += remote_path + "/";
  return fs_text;
}

fs::path Settings::dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
    return fs::path(config) / "wrenharbor";
  if (auto home = home_dir()) return *home / ".config" / "wrenharbor";
  return fs::path(".") / "wrenharbor";
}

fs::path Settings::data_dir() { return dir(); }
fs::path Settings::log_file() { return log_file(dir()); }
fs::path Settings::bisync_dir() { return bisync_dir(data_dir()); }
fs::path Settings::filters_file(std::string_view id) { return filters_file(dir(), id); }
fs::path Settings::snapshot_file(std::string_view id) { return snapshot_file(dir(), id); }
fs::path Settings::log_file(const fs::path& dir) { return dir / "rclone.log"; }
fs::path Settings::bisync_dir(const fs::path& dir) { return dir / "rclone" / "bisync"; }
fs::path Settings::filters_file(const fs::path& dir, std::string_view id) {
  return dir / ("filters-" + std::string(id) + ".txt");
}
fs::path Settings::snapshot_file(const fs::path& dir, std::string_view id) {
  return dir / ("snapshot-" + std::string(id) + ".json");
}

Account* Settings::account(std::string_view id) {
  for (auto& account : accounts)
    if (account.id == id) return &account;
  return nullptr;
}

const Account* Settings::account(std::string_view id) const {
  for (const auto& account : accounts)
    if (account.id == id) return &account;
  return nullptr;
}

std::vector<fs::path> Settings::other_account_dirs(std::string_view id) const {
  std::vector<fs::path> dirs;
  for (const auto& account : accounts)
    if (account.id != id) dirs.push_back(account.local_dir);
  return dirs;
}

std::chrono::seconds Settings::sync_interval() const {
  constexpr auto max_minutes = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max() / 60);
  std::uint64_t minutes = sync_interval_minutes == 0 ? 1 : sync_interval_minutes;
  if (minutes > max_minutes) minutes = max_minutes;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(minutes) * 60);
}

bool is_valid_account_id(std::string_view id) {
  if (id.empty() || id.front() == '-' || id.front() == ' ' || id.back() == ' ') return false;
  if (id.find("..") != std::string_view::npos || !is_valid_utf8(id)) return false;
  if (!is_remote_name_text(id)) return false;
  // rclone reads a "-" or a space as the start of a further part of the name, which must
  // hold at least one more character: "ab-" is refused, "ab--" and "a-b-" are not.
  const std::size_t part = id.find_first_of(" -");
  return part == std::string_view::npos || part + 1 < id.size();
}

IoStatus create_private_dir(const fs::path& dir) {
  // Create each missing folder with mode 0700 at once, so that no moment exists in which
  // a wider mode applies.
  std::vector<fs::path> missing;
  for (fs::path at = dir; !at.empty(); at = at.parent_path()) {
    struct stat status {};
    if (::lstat(at.c_str(), &status) == 0) break;
    if (errno != ENOENT) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  if (!S_ISDIR(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  // Narrowed, never widened: a folder that its owner made read-only stays so, and the save
  // says so instead of undoing the owner's choice.
  if ((status.st_mode & 0077) != 0 && ::chmod(dir.c_str(), status.st_mode & 0700) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

Result<void> require_writable_dir(const fs::path& dir) {
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0 || status.st_uid != ::geteuid()) return {};
  if ((status.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR)) return {};
  return fail(i18n::tf("Wrenharbor cannot write in its folder {folder}, because the folder is read-only. Give yourself write access to it.",
                       {{"folder", display(dir)}}));
}

}  // namespace wrenharbor_core::settings
