// The local folder check: one folder is never synced twice, and never the home folder,
// the accounts root or the settings folder. Also the folders of other sync applications.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "settings_internal.hpp"
#include "wrenharbor_core/read_file.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::other_clients {

namespace fs = std::filesystem;

namespace {

// Another program's configuration: a link is fine, a pipe in its place would hold every
// folder check.
std::optional<std::string> read_text(const fs::path& file) {
  auto text = files::read_regular(file, files::text_file_cap, files::Links::Follow);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::vector<fs::path> folders(const fs::path& home) {
  std::vector<fs::path> found;
  if (auto config = read_text(home / ".config" / "Nextcloud" / "nextcloud.cfg")) {
    std::istringstream lines(*config);
    for (std::string line; std::getline(lines, line);) {
      const auto equals = line.find('=');
      if (equals == std::string::npos) continue;
      if (!settings::trim_space(std::string_view(line).substr(0, equals)).ends_with("\\localPath")) continue;
      std::string_view value = settings::trim_space(std::string_view(line).substr(equals + 1));
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      while (!value.empty() && (value.back() == '/' || value.back() == '\\')) value.remove_suffix(1);
      if (!value.empty()) found.emplace_back(std::string(value));
    }
  }
  if (auto info = read_text(home / ".dropbox" / "info.json")) {
    auto json = nlohmann::json::parse(*info, nullptr, false);
    if (json.is_object()) {
      for (const auto& [key, member] : json.items()) {
        if (!member.is_object()) continue;
        auto path = member.find("path");
        if (path != member.end() && path->is_string() && !path->get<std::string>().empty())
          found.emplace_back(path->get<std::string>());
      }
    }
  }
  for (const char* name : {"Box", "Google Drive", "Library/Mobile Documents", "pCloud Drive", "kDrive", "Yandex.Disk",
                           "Yandex.Disk.localized", "MEGA", "MEGAsync", "Nextcloud"})
    found.push_back(home / name);
  return found;
}

}  // namespace wrenharbor_core::other_clients

namespace wrenharbor_core::settings {

namespace fs = std::filesystem;
using i18n::t;
using i18n::tf;

namespace {

bool examinable(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Whether `inner` lies in `outer`, comparing whole components (equality included).
bool lies_in(const fs::path& inner, const fs::path& outer) {
  auto a = inner.begin();
  for (const auto& part : outer) {
    if (part.empty()) continue;  // a trailing separator
    if (a == inner.end() || *a != part) return false;
    ++a;
  }
  return true;
}

// How many symbolic links and ".." climbs one resolution follows, as the kernel's limit.
constexpr int MAX_HOPS = 40;

// The target of a symbolic link that cannot be made canonical (it points to a place that
// does not exist yet), taken from the link's own folder when it is relative.
std::optional<fs::path> dangling_target(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.is_absolute() ? target : path.parent_path() / target;
}

// The folders that one check has already made canonical: a check resolves twenty places or
// more, nearly all below the same home folder, and each resolution reads every link on the
// way. Kept for one check only: links can change between two checks.
using Resolved = std::vector<std::pair<fs::path, fs::path>>;

fs::path canonical_in(const fs::path& path, std::error_code& error, Resolved* resolved) {
  if (resolved)
    for (const auto& [from, to] : *resolved)
      if (from == path) {
        error.clear();
        return to;
      }
  fs::path result = fs::canonical(path, error);
  if (!error && resolved) resolved->emplace_back(path, result);
  return result;
}

// `looped` is set when a loop of symbolic links (or a chain too long to follow) stopped the
// resolution: what is left is the link's own path, not where anything lies.
fs::path resolve_hops(const fs::path& path, int hops, bool& looped, Resolved* resolved = nullptr) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path current(text);
  std::vector<fs::path> names;
  while (!examinable(current) && current.has_filename() && current.has_parent_path() &&
         current.parent_path() != current) {
    names.push_back(current.filename());
    current = current.parent_path();
  }
  std::error_code error;
  fs::path base = canonical_in(current, error, resolved);
  if (error) {
    if (error == std::errc::too_many_symbolic_link_levels || hops >= MAX_HOPS) looped = true;
    // A link to a place that does not exist yet lies where it points, not where it stands:
    // a folder made through it would be made there.
    auto target = hops < MAX_HOPS ? dangling_target(current) : std::nullopt;
    base = target ? resolve_hops(*target, hops + 1, looped, resolved) : current;
  }
  fs::path result;
  for (const auto& part : base) {
    if (part == ".") continue;
    result /= part;
  }
  bool climbed = false;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == ".") continue;
    if (*it == "..") {
      // The names after the existing ancestor do not exist, so none is a link: ".." can
      // only mean the folder above, and never climbs above the root.
      if (result.has_relative_path()) result = result.parent_path();
      climbed = true;
      continue;
    }
    result /= *it;
  }
  // A climb can land on a name that does exist (a link among them): resolve that path again.
  if (climbed) {
    if (hops >= MAX_HOPS) looped = true;
    else return resolve_hops(result, hops + 1, looped, resolved);
  }
  return result;
}

// The places of the application itself that no account may sync, nor hold: the settings
// folder, the data folder and rclone's configuration file (with every sign-in), each where
// it really lies.
struct OwnPlaces {
  std::vector<fs::path> folders;
  fs::path rclone_config;
};

Result<void> check_with_own_places(const fs::path& folder, const fs::path& home,
                                   const std::vector<fs::path>& other_dirs, const OwnPlaces& own) {
  const auto apps = other_clients::folders(home);
  if (!folder.is_absolute()) return fail(std::string(t("Select a full folder path.")));
  // The system would see the path only up to a NUL, rclone all of it: two different folders.
  if (has_control(folder.native()))
    return fail(std::string(t("Select a folder whose path has no control characters, such as a line break or a tab.")));
  Resolved resolved;
  const auto resolve = [&](const fs::path& path) {
    bool ignored = false;
    return resolve_hops(path, 0, ignored, &resolved);
  };
  bool looped = false;
  const fs::path chosen = resolve_hops(folder, 0, looped, &resolved);
  const std::string shown = display(folder);
  if (looped)
    return fail(tf("Wrenharbor cannot open {folder}: {error}",
                   {{"folder", shown}, {"error", std::make_error_code(std::errc::too_many_symbolic_link_levels).message()}}));
  if (chosen.parent_path() == chosen || chosen == resolve(home))
    return fail(tf("Select a folder inside your home folder, not {folder}.", {{"folder", shown}}));
  if (chosen == resolve(accounts_root(home))) {
    const std::string example = display(accounts_root(home) / "OneDrive");
    return fail(tf("{folder} holds one folder for each account. Select a folder inside it, for example {example}.",
                   {{"folder", shown}, {"example", example}}));
  }
  if (lies_in(chosen, resolve(home / "Library" / "CloudStorage")))
    return fail(tf("{folder} belongs to a different cloud app (macOS CloudStorage). Select a different folder.",
                   {{"folder", shown}}));
  for (const auto& place : own.folders)
    if (lies_in(chosen, resolve(place)))
      return fail(std::string(t("Select a folder outside the Wrenharbor settings folder.")));
  for (const auto& app : apps) {
    const fs::path other = resolve(app);
    if (lies_in(other, chosen) || lies_in(chosen, other))
      return fail(tf(
          "A different cloud app syncs {folder}. Two apps must not sync the same folder. Select a different folder, or sign out of the other app first.",
          {{"folder", display(app)}}));
  }
  for (const auto& dir : other_dirs) {
    // A folder that is empty or relative (a hand-edited settings file) is no place on disk
    // that the chosen one could share; taken as written it would hold every folder.
    if (!dir.is_absolute()) continue;
    const fs::path other = resolve(dir);
    if (lies_in(other, chosen) || lies_in(chosen, other))
      return fail(tf(
          "A different account syncs {folder}. Each account needs a folder of its own, and one folder must not be inside the other.",
          {{"folder", display(dir)}}));
  }
  // A folder above them would send the settings, the state and every sign-in online.
  for (const auto& place : own.folders)
    if (lies_in(resolve(place), chosen))
      return fail(tf("{folder} holds the Wrenharbor settings folder {settings}. Select a folder that does not hold it.",
                     {{"folder", shown}, {"settings", display(place)}}));
  if (lies_in(resolve(own.rclone_config), chosen))
    return fail(tf(
        "{folder} holds the rclone configuration file {file}, with the sign-ins of your accounts. Select a folder that does not hold it.",
        {{"folder", shown}, {"file", display(own.rclone_config)}}));
  return {};
}

}  // namespace

fs::path resolve(const fs::path& path) {
  bool looped = false;
  return resolve_hops(path, 0, looped);
}

Result<void> check_local_dir(const fs::path& folder, const fs::path& home, const std::vector<fs::path>& other_dirs) {
  return check_with_own_places(folder, home, other_dirs,
                               {{Settings::dir(), Settings::data_dir()}, Settings::dir() / "rclone.conf"});
}

Result<void> check_local_dir(const fs::path& folder, const fs::path& home, const std::vector<fs::path>& other_dirs,
                             const fs::path& settings_dir) {
  // The data folder is the settings folder.
  return check_with_own_places(folder, home, other_dirs, {{settings_dir}, settings_dir / "rclone.conf"});
}

Result<void> path_without_controls(const Account& account, std::string_view path) {
  if (!has_control(path)) return {};
  return fail(tf("The account \"{name}\" cannot use {path}: it holds a control character, such as a line break or a tab.",
                 {{"name", display_controls(account.name.empty() ? account.id : account.name)},
                  {"path", display_controls(path)}}));
}

Result<void> name_without_nul(const Account& account, std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return {};
  return fail(tf("The account \"{name}\" cannot use {path}: it holds a NUL character.",
                 {{"name", display_controls(account.name.empty() ? account.id : account.name)},
                  {"path", display_controls(path)}}));
}

fs::path new_account_dir(const fs::path& home, std::string_view name, const std::vector<fs::path>& taken) {
  const fs::path parent = accounts_root(home);
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = parent / (n == 1 ? std::string(name) : std::string(name) + " " + std::to_string(n));
    if (std::find(taken.begin(), taken.end(), candidate) != taken.end()) continue;
    if (!examinable(candidate)) return candidate;
  }
}

}  // namespace wrenharbor_core::settings
