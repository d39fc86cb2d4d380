// Folder planning: compares one online folder listing with the on-demand record and the
// disk, and carries the planned changes out.

#include <algorithm>
#include <unordered_set>

#include "../ondemand/forms.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::ondemand {

namespace {

using settings::nfc;

// Fills two views of the same paths. The keys are normalized for look-ups, while the children keep
// the record's own spelling under their normalized parent: "docs/a.txt" is a key and also a child
// of "docs".
void add_all(RecordIndex::Set& set, const std::set<std::string>& paths) {
  set.keys.reserve(paths.size());
  for (const auto& p : paths) {
    set.keys.insert(nfc(p));
    set.children[nfc(detail::folder_part(p))].push_back(p);
  }
}

std::string with_suffix(std::string_view path) {
  std::string out(path);
  out += placeholder_suffix;
  return out;
}

// The change for one listed entry, or none.
std::optional<Change::Kind> decide(bool is_dir, bool closed, bool open, bool online, LocalKind here,
                                   const std::function<LocalKind()>& placeholder_kind, bool synced) {
  if (is_dir) {
    // A closed folder is shown by its placeholder alone. It is restored only when neither a real
    // item nor the placeholder is there; the second look at the disk is made only if the first
    // finds nothing.
    if (closed) {
      if (here == LocalKind::Missing && placeholder_kind() == LocalKind::Missing) return Change::RestorePlaceholder;
      return std::nullopt;
    }
    // An open folder that is gone from the disk, while still online, turns back into a closed one.
    if (open) {
      if (here == LocalKind::Missing) return Change::CloseFolder;
      return std::nullopt;
    }
    // A folder the record does not know yet: a real folder on disk is taken over as open, and a
    // missing one starts closed.
    if (here == LocalKind::RealFolder) return Change::MarkFolderOpen;
    if (here == LocalKind::Missing) return Change::AddClosedFolder;
    return std::nullopt;
  }
  // A real file under the name of an online-only file must not be mistaken for it, so it gets a
  // conflict name.
  if (online) {
    if (here == LocalKind::RealFile) return Change::ConflictRename;
    if (here == LocalKind::Missing && placeholder_kind() == LocalKind::Missing) return Change::RestorePlaceholder;
    return std::nullopt;
  }
  // A file that was synced before and is missing now is left to the sync and gets no placeholder.
  if (here == LocalKind::Missing && !synced) return Change::AddOnlineFile;
  return std::nullopt;
}

}  // namespace

// The index copies the paths and does not follow later changes, so it has to be built again once
// the record changes.
RecordIndex::RecordIndex(const OnDemand& record) {
  add_all(online, record.online_files);
  add_all(closed, record.closed_folders);
  add_all(open, record.open_folders);
}

// These two kinds touch only the disk in OnDemand::apply, so an index built earlier still fits the
// record after them.
bool changes_record(Change::Kind kind) { return kind != Change::RestorePlaceholder && kind != Change::ConflictRename; }

// Builds an index for this one call. A loop over many folders should build the index itself and
// use the other overload.
std::vector<Change> plan_folder(const OnDemand& record, std::string_view folder, const std::vector<Listed>& listing,
                                const KindOf& kind, const WasSynced& was_synced) {
  return plan_folder(RecordIndex(record), folder, listing, kind, was_synced);
}

std::vector<Change> plan_folder(const RecordIndex& index, std::string_view folder, const std::vector<Listed>& listing,
                                const KindOf& kind, const WasSynced& was_synced) {
  const bool at_root = folder.empty();

  std::unordered_set<std::string> seen;
  std::vector<Change> changes;
  for (const auto& entry : listing) {
    const std::string& name = entry.name;
    // At the root only files are planned.
    if (name.empty() || (at_root && entry.is_dir) || name.find('/') != std::string::npos ||
        has_placeholder_suffix(name) || snapshot::is_junk(name))
      continue;
    std::string path = detail::join(folder, name);
    if (!settings::is_safe_relative(path)) continue;
    const std::string key = nfc(path);
    // Noted even when no change follows, or the entry would count as gone below.
    seen.insert(key);

    auto placeholder_kind = [&] { return kind(with_suffix(path)); };
    auto change = decide(entry.is_dir, index.closed.keys.contains(key), index.open.keys.contains(key),
                         index.online.keys.contains(key), kind(path), placeholder_kind,
                         !entry.is_dir && was_synced(path));
    if (change) changes.push_back(Change{*change, std::move(path)});
  }

  // Removals: record entries directly in this folder that the listing no longer holds.
  const std::string here = nfc(folder);
  std::vector<std::string> gone;
  auto collect = [&](const RecordIndex::Set& set) {
    auto children = set.children.find(here);
    if (children == set.children.end()) return;
    for (const auto& p : children->second)
      if (!seen.contains(nfc(p))) gone.push_back(p);
  };
  collect(index.online);
  // Folders at the root were skipped above and are not in "seen", so collecting them here would
  // plan the removal of each recorded top-level folder.
  if (!at_root) {
    collect(index.closed);
    collect(index.open);
  }
  // A path held by more than one set must give a single removal, and std::unique only drops
  // neighbours.
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (auto& p : gone) changes.push_back(Change{Change::RemoveItem, std::move(p)});
  return changes;
}

// The disk comes first and the record second, so a failed step returns before the record claims
// something that was not done. Saving the record is left to the caller.
FileStatus OnDemand::apply(const std::filesystem::path& local_dir, const Change& change) {
  const std::string& path = change.path;
  switch (change.kind) {
    case Change::AddOnlineFile:
      if (auto made = make_placeholder(local_dir, path); !made) return made;
      online_files.insert(path);
      return {};
    case Change::AddClosedFolder:
      if (auto made = make_placeholder(local_dir, path); !made) return made;
      closed_folders.insert(path);
      return {};
    case Change::RestorePlaceholder:
      return make_placeholder(local_dir, path);
    case Change::MarkFolderOpen:
      open_folders.insert(path);
      return {};
    case Change::CloseFolder:
      if (auto made = make_placeholder(local_dir, path); !made) return made;
      // Forgetting comes before the insert; the other way round it would drop the new closed entry
      // again.
      forget(path);
      closed_folders.insert(path);
      return {};
    case Change::RemoveItem:
      if (auto removed = remove_placeholder(local_dir, path); !removed) return removed;
      // An open folder has its placeholders below the path and not at it, so both places are
      // cleared.
      if (auto cleaned = remove_placeholders_under(local_dir, path); !cleaned) return cleaned;
      forget(path);
      return {};
    case Change::ConflictRename: {
      // The local file keeps its contents under the new name. If the rename fails, no placeholder
      // is made.
      auto renamed = conflict_rename(local_dir, path);
      if (!renamed) return std::unexpected(renamed.error());
      return make_placeholder(local_dir, path);
    }
  }
  return {};
}

}  // namespace wrenharbor_core::ondemand
