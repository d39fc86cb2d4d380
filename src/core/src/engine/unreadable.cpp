// Folders that rclone cannot list. bisync stops a whole run when one side cannot be listed
// completely; left so, every run stops, and a full sync would bring back what the user
// deleted. Such a folder is named to the user and left out of the sync until it can be read,
// so that the rest of the account goes on syncing.
#include <algorithm>
#include <cerrno>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

// What rclone writes after a folder's name when it cannot list it: the local backend's
// words first, then those of the other backends.
constexpr std::string_view open_marker = "failed to open directory \"";
constexpr std::string_view listing_markers[] = {": error reading source directory:", ": error listing:"};

// The system's words at the end of the line ("permission denied").
std::string reason_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  const auto at = line.rfind(": ");
  return std::string(at == std::string_view::npos ? line : line.substr(at + 2));
}

// The folder a log line names as not listable, or none. An empty folder is the account's
// own folder.
std::optional<std::string> folder_of(std::string_view after_error) {
  if (after_error.starts_with(open_marker)) return std::string();  // the folder itself
  if (auto at = after_error.find(std::string(": ") + std::string(open_marker)); at != std::string_view::npos)
    return std::string(after_error.substr(0, at));
  for (std::string_view marker : listing_markers)
    if (auto at = after_error.find(marker); at != std::string_view::npos) return std::string(after_error.substr(0, at));
  return std::nullopt;
}

// Whether rclone can list the held folder again (or it is gone, which bisync handles
// itself). A listing over the remote-control interface answers an empty list for a folder
// it cannot open; only the error count of the call's own statistics group tells.
bool readable_again(Engine& engine, const settings::Account& account, const std::string& folder, bool here) {
  const std::string group = "wrenharbor-readable/" + account.id;
  const std::string fs_text = here ? settings::display(account.local_dir) : account.remote_fs();
  auto listed = engine.rclone.client().call("operations/list",
                                            rclone::Json{{"fs", fs_text}, {"remote", folder}, {"_group", group}});
  auto stats = engine.rclone.client().call("core/stats", rclone::Json{{"group", group}});
  (void)engine.rclone.client().call("core/stats-delete", rclone::Json{{"group", group}});
  if (!listed) return contains(listed.error().render(), "directory not found");
  if (!stats || !stats->is_object()) return false;
  auto errors = stats->find("errors");
  return errors != stats->end() && errors->is_number_integer() && errors->get<std::int64_t>() == 0;
}

}  // namespace

std::vector<UnreadableFolder> unreadable_folders(std::string_view log, const fs::path& local_dir) {
  std::vector<UnreadableFolder> out;
  const std::string local = settings::display(local_dir);
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view line = log.substr(start, end - start);
    start = end + 1;
    const auto error_at = line.find("ERROR : ");
    if (error_at == std::string_view::npos) continue;
    auto folder = folder_of(line.substr(error_at + 8));
    if (!folder) continue;
    if (!folder->empty() && !settings::is_safe_relative(rclone::local_name(*folder))) continue;
    // The local backend names the path it could not open; the other side is online.
    const std::string path = folder->empty() ? local : settings::display(local_dir / rclone::local_name(*folder));
    const bool here = contains(line, "open " + path + ":");
    out.push_back({std::move(*folder), here, reason_of(line)});
  }
  return out;
}

bool Engine::hold_unreadable_folders(const std::string& id, const std::vector<UnreadableFolder>& folders) {
  const settings::Account* account = settings.account(id);
  auto runtime = runtimes.find(id);
  if (!account || runtime == runtimes.end()) return false;
  // The account's own folder: there is nothing to leave out.
  if (std::any_of(folders.begin(), folders.end(), [](const auto& f) { return f.folder.empty(); })) return false;
  bool held = false;
  for (const auto& unreadable : folders) {
    if (!runtime->second.unreadable_folders.emplace(unreadable.folder, unreadable.here).second) continue;
    held = true;
    // The folder's entries leave the lists of the last sync, so that leaving it out counts as
    // no deletion; when it comes back, its files are new on both sides and merge.
    const fs::path work_dir = settings::Settings::bisync_dir();
    const std::string session = listings::session_name(account->local_dir, account->remote_fs());
    for (std::string_view side : {"path1", "path2"}) {
      const fs::path listing = listings::listing_file(work_dir, session, side);
      for (const fs::path& file : {listing, fs::path(listing.string() + "-old")})
        if (auto removed = listings::remove_folder(file, unreadable.folder); !removed)
          error(id, removed.error().render());
    }
    const std::string name = rclone::local_name(unreadable.folder);
    log(id, unreadable.here
                ? i18n::tf("Wrenharbor cannot read the folder \"{folder}\" on this computer: {error}. It syncs the other files, and this folder once it can be read.",
                           {{"folder", name}, {"error", unreadable.reason}})
                : i18n::tf("Wrenharbor cannot read the folder \"{folder}\" online: {error}. It syncs the other files, and this folder once it can be read.",
                           {{"folder", name}, {"error", unreadable.reason}}));
  }
  return held;
}

void Engine::recheck_unreadable_folders(const std::string& id) {
  const settings::Account* account = settings.account(id);
  auto runtime = runtimes.find(id);
  if (!account || runtime == runtimes.end()) return;
  const settings::Account copy = *account;
  std::erase_if(runtime->second.unreadable_folders,
                [&](const auto& held) { return readable_again(*this, copy, held.first, held.second); });
}

std::vector<std::string> Engine::unreadable_rules(const std::string& id) const {
  std::vector<std::string> rules;
  auto runtime = runtimes.find(id);
  if (runtime == runtimes.end()) return rules;
  for (const auto& [folder, here] : runtime->second.unreadable_folders)
    rules.push_back("/" + settings::escape_glob(folder) + "/**");
  return rules;
}

}  // namespace wrenharbor_core::engine
