// bisync's safety stop for too many deletions. The deletions it counts come from its lists
// of the last sync, so a file the user deleted on both sides still counts on each: the stop
// would hold for good although nothing is left to lose. Such a stop is recognised from the
// job's log and the files themselves, and the advice names the side the user must act on.
#include <algorithm>
#include <charconv>
#include <set>

#include "log_lines.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

constexpr std::string_view deleted_marker = "File was deleted";
constexpr std::string_view abort_marker = "Safety abort: too many deletes (";

// The side a log line of the form "- Path1   <what>   - <name>" speaks of, before `at`.
std::optional<bool> side_before(std::string_view line, std::size_t at) {
  const std::string_view head = line.substr(0, at);
  const bool one = head.find("- Path1 ") != std::string_view::npos;
  const bool two = head.find("- Path2 ") != std::string_view::npos;
  if (one == two) return std::nullopt;
  return one;
}

std::optional<std::size_t> number_at(std::string_view text, std::size_t& at) {
  std::size_t value = 0;
  const auto [end, code] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (code != std::errc()) return std::nullopt;
  at = static_cast<std::size_t>(end - text.data());
  return value;
}

// From the abort line "... too many deletes (>50%, 5 of 9) on Path1 ...": the side over the
// limit (true for this computer) and the deletions counted there.
std::optional<std::pair<bool, std::size_t>> abort_line(std::string_view line) {
  const auto at = line.find(abort_marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = line.find("%, ", at);
  if (pos == std::string_view::npos) return std::nullopt;
  pos += 3;
  const auto count = number_at(line, pos);
  if (!count || line.substr(pos, 4) != " of ") return std::nullopt;
  pos += 4;
  if (!number_at(line, pos)) return std::nullopt;
  const std::string_view rest = line.substr(pos);
  if (rest.starts_with(") on Path1")) return std::pair{true, *count};
  if (rest.starts_with(") on Path2")) return std::pair{false, *count};
  return std::nullopt;
}

// Every file of one side, by rclone's name; none when the side cannot be listed.
std::optional<std::set<std::string>> files_of(Engine& engine, const std::string& fs_text) {
  auto reply = engine.rclone.client().call(
      "operations/list", rclone::Json{{"fs", fs_text},
                                      {"remote", ""},
                                      {"opt", {{"recurse", true}, {"filesOnly", true}, {"noModTime", true},
                                               {"noMimeType", true}}}});
  if (!reply || !reply->is_object()) return std::nullopt;
  auto list = reply->find("list");
  if (list == reply->end() || !list->is_array()) return std::nullopt;
  std::set<std::string> names;
  for (const auto& item : *list) {
    if (!item.is_object()) return std::nullopt;
    auto path = item.find("Path");
    if (path == item.end() || !path->is_string()) return std::nullopt;
    names.insert(path->get<std::string>());
  }
  return names;
}

}  // namespace

std::optional<DeletionStop> deletion_stop(std::string_view log) {
  DeletionStop stop;
  std::optional<std::pair<bool, std::size_t>> over;
  std::set<std::string> seen_here;
  std::set<std::string> seen_online;
  for (std::string_view line : lines_of(log)) {
    if (auto found = abort_line(line)) over = found;
    const auto at = line.find(deleted_marker);
    if (at == std::string_view::npos) continue;
    const auto here = side_before(line, at);
    std::string_view rest = line.substr(at + deleted_marker.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (!here || !rest.starts_with("- ") || rest.size() == 2) return std::nullopt;
    const std::string name(rest.substr(2));
    if (*here) {
      if (seen_here.insert(name).second) stop.deleted_here.push_back(name);
    } else if (seen_online.insert(name).second) {
      stop.deleted_online.push_back(name);
    }
  }
  if (!over) return std::nullopt;
  stop.here = over->first;
  // The log must account for every deletion rclone counted, or it cannot be gone by.
  if ((stop.here ? stop.deleted_here.size() : stop.deleted_online.size()) != over->second) return std::nullopt;
  return stop;
}

bool deletions_agree(Engine& engine, const settings::Account& account, const DeletionStop& stop) {
  if (stop.deleted_here.empty() && stop.deleted_online.empty()) return false;
  // Each deletion is a file the last sync listed on that side; a name read wrongly from the
  // log would not be there.
  const fs::path work_dir = settings::Settings::bisync_dir();
  const std::string session = listings::session_name(account.local_dir, account.remote_fs());
  for (const auto& [side, names] : {std::pair{"path1", &stop.deleted_here}, std::pair{"path2", &stop.deleted_online}})
    for (const auto& name : *names)
      if (!listings::entry(listings::listing_file(work_dir, session, side), name)) return false;

  const auto here = files_of(engine, settings::display(account.local_dir));
  if (!here) return false;
  const auto online = files_of(engine, account.remote_fs());
  if (!online) return false;
  const auto gone = [&](const std::string& name) { return !here->contains(name) && !online->contains(name); };
  return std::ranges::all_of(stop.deleted_here, gone) && std::ranges::all_of(stop.deleted_online, gone);
}

std::string deletion_stop_reason(std::string_view log) {
  const auto stop = deletion_stop(log);
  if (!stop)
    return std::string(i18n::t("more than half of the files on one side would be deleted at once. Nothing was deleted. If you deleted these files on purpose, delete them on the other side too, then sync again. If not, put them back."));
  if (stop->here)
    return std::string(i18n::t("more than half of the files on this computer were deleted since the last sync, so Wrenharbor deleted nothing online. If you deleted them on purpose, delete them online too, then sync again. To get them back instead, click \"Run full resync\" in the settings of this account."));
  return std::string(i18n::t("more than half of the files online were deleted since the last sync, so Wrenharbor deleted nothing on this computer. If you deleted them on purpose, delete them on this computer too, then sync again. To get them back instead, click \"Run full resync\" in the settings of this account."));
}

}  // namespace wrenharbor_core::engine
