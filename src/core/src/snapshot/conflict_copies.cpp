// Conflict copies in the change lists of a sync.

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::snapshot {

// Recognises conflict copies by name and gathers them under their original's path:
// "a/b.conflict2.txt" yields "a/b.txt", and mark_conflicts uses that to relabel changes and fill
// the map.
std::optional<std::string> conflict_original(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view marker = ".conflict";
  auto at = name.rfind(marker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::size_t digits = at + marker.size();
  std::size_t end = digits;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  if (end == digits) return std::nullopt;
  std::string_view rest = name.substr(end);
  // The digits must end the name or meet a dot: "b.conflict1.txt" passes, "b.conflict1x" does not.
  if (!rest.empty() && rest.front() != '.') return std::nullopt;
  std::string original = std::string(name.substr(0, at)) + std::string(rest);
  if (slash == std::string_view::npos) return original;
  return std::string(path.substr(0, slash + 1)) + original;
}

void mark_conflicts(std::vector<FileChange>& changes, std::map<std::string, conflicts::Conflict>& found,
                    bool with_sides) {
  for (auto& change : changes) {
    auto original = conflict_original(change.path);
    if (!original) continue;
    std::optional<conflicts::Side> side;
    // The side comes from the old kind, so it must be read before the kind is overwritten below.
    if (with_sides && change.kind == ChangeKind::Uploaded) side = conflicts::Side::Here;
    if (with_sides && change.kind == ChangeKind::Downloaded) side = conflicts::Side::Online;
    change.kind = ChangeKind::Conflicted;
    // Normal form C lets differently composed spellings of one name share an entry; the erase
    // below looks up the same form.
    auto key = settings::nfc(*original);
    auto it = found.find(key);
    if (it == found.end()) it = found.emplace(key, conflicts::Conflict{*original, {}}).first;
    it->second.merge(conflicts::Conflict{*original, {conflicts::ConflictCopy{change.path, side}}});
  }
  if (found.empty()) return;
  // Runs after the loop because an original's deletion may be listed before its copy; entries
  // already in the map on entry count too.
  std::erase_if(changes, [&](const FileChange& change) {
    return (change.kind == ChangeKind::DeletedHere || change.kind == ChangeKind::DeletedOnline) &&
           found.contains(settings::nfc(change.path));
  });
}

}  // namespace wrenharbor_core::snapshot
