// What rclone leaves out of a sync with only a line in its log: symbolic links, which it
// does not follow, and the second of two names that differ only in their Unicode form.
// The user is told, naming them.
#include <sys/stat.h>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

constexpr std::string_view link_marker = ": Can't follow symlink without -L/--copy-links";
constexpr std::string_view duplicate_markers[] = {": Duplicate object found in source - ignoring",
                                                  ": Duplicate object found in destination - ignoring"};

// The name a "NOTICE: {name}{marker}" line gives, or none.
std::optional<std::string> noticed(std::string_view line, std::string_view marker) {
  const auto notice = line.find("NOTICE: ");
  if (notice == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(notice + 8);
  while (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  if (!rest.ends_with(marker) || rest.size() == marker.size()) return std::nullopt;
  return rclone::local_name(rest.substr(0, rest.size() - marker.size()));
}

bool is_link(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

void Engine::report_log_notices(const std::string& id, std::string_view text) {
  const settings::Account* account = settings.account(id);
  auto runtime = runtimes.find(id);
  if (!account || runtime == runtimes.end()) return;
  const fs::path local_dir = account->local_dir;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (auto link = noticed(line, link_marker)) {
      // Links online are none of the user's business here; only those in the folder are told.
      if (!settings::is_safe_relative(*link) || !is_link(local_dir / *link)) continue;
      if (!runtime->second.told_links.insert(settings::nfc(*link)).second) continue;
      log(id, i18n::tf("Wrenharbor does not sync symbolic links, so \"{link}\" stays only on this computer.",
                       {{"link", *link}}));
      continue;
    }
    for (std::string_view marker : duplicate_markers) {
      auto name = noticed(line, marker);
      if (!name) continue;
      const std::string composed = settings::nfc(*name);
      const std::string decomposed = settings::nfd(*name);
      if (composed == decomposed) break;
      if (running && running->account == id && !running->told_duplicates.insert(composed).second) break;
      log(id, i18n::tf("Two files are named \"{first}\" and \"{second}\": the names differ only in how their letters are stored. Wrenharbor syncs only one of them. Rename one of them so that both are synced.",
                       {{"first", composed}, {"second", decomposed}}));
      break;
    }
  }
}

}  // namespace wrenharbor_core::engine
