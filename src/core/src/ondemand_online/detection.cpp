// Detection of what the user did to placeholders and open folders: moved, renamed without
// the suffix, or deleted. Items are recognised by their recorded identity. Only an item
// that is known to be gone counts as deleted: a path whose state cannot be read, or an
// identity that may lie in a folder that could not be read, produces no finding.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::ondemand {

namespace {

using settings::nfc;

struct MissingItem {
  std::string path;
  bool folder = false;
  FileId id;
};

// The root that holds a record path (form C), or none.
std::optional<std::string> root_of(std::string_view key, const std::vector<std::string>& roots, bool empty_root) {
  for (const auto& r : roots)
    if (settings::is_at_or_below(key, r)) return r;
  if (empty_root && !key.empty() && key.find('/') == std::string_view::npos) return std::string();
  return std::nullopt;
}

bool root_present(const std::filesystem::path& local_dir, const std::string& root) {
  if (!root.empty()) return local_kind(local_dir, root) == LocalKind::RealFolder;
  auto status = dirfd::stat_path(local_dir);
  return status && status->type == dirfd::Type::Folder;
}

// Whether nothing at all is at the path any more: no identity, and the disk answers "not
// found" (an unreadable path or one behind a link is not known to be gone).
bool gone(const std::filesystem::path& local_dir, std::string_view path) {
  return !file_id(local_dir, path) && local_kind(local_dir, path) == LocalKind::Missing;
}

// The record's placeholder and open-folder look-ups, keyed by normal form C once, so that a
// detection costs one hash look-up per entry instead of a walk over the whole record. It
// answers exactly like `OnDemand::placeholder` and `OnDemand::is_open`: the first member
// in set order wins, online files before closed folders.
class Lookup {
 public:
  explicit Lookup(const OnDemand& record) {
    open_.reserve(record.open_folders.size());
    for (const auto& member : record.open_folders) open_.insert(nfc(member));
    known_.reserve(record.online_files.size() + record.closed_folders.size());
    for (const auto& member : record.online_files) known_.try_emplace(nfc(member), Placeholder::File, &member);
    for (const auto& member : record.closed_folders) known_.try_emplace(nfc(member), Placeholder::Folder, &member);
  }
  bool is_open(const std::string& key) const { return open_.contains(key); }
  std::optional<Placeholder> placeholder(const std::string& key) const {
    auto it = known_.find(key);
    if (it == known_.end()) return std::nullopt;
    return Placeholder{it->second.first, *it->second.second};
  }

 private:
  std::unordered_set<std::string> open_;
  std::unordered_map<std::string, std::pair<Placeholder::Kind, const std::string*>> known_;
};

}  // namespace

std::vector<Found> OnDemand::detect(const std::filesystem::path& local_dir, const std::set<std::string>& roots) const {
  std::vector<std::string> named_roots;
  bool empty_root = false;
  for (const auto& r : roots) {
    std::string key = nfc(r);
    if (key.empty())
      empty_root = true;
    else
      named_roots.push_back(std::move(key));
  }

  const Lookup lookup(*this);
  // Whether each root is there is asked once, not once per entry below it.
  std::map<std::string, bool> present;
  auto root_there = [&](const std::string& root) {
    auto [it, added] = present.try_emplace(root, false);
    if (added) it->second = root_present(local_dir, root);
    return it->second;
  };

  std::vector<MissingItem> missing;
  for (const auto& [path, id] : ids) {
    const std::string key = nfc(path);
    auto root = root_of(key, named_roots, empty_root);
    if (!root || !root_there(*root)) continue;
    if (lookup.is_open(key)) {
      if (gone(local_dir, path)) missing.push_back({path, true, id});
      continue;
    }
    auto known = lookup.placeholder(key);
    if (!known) continue;
    if (local_kind(local_dir, path) == LocalKind::RealFile) {
      // Only the unwrapped placeholder itself, still empty, may stand under the item's name.
      auto here = file_id(local_dir, path);
      auto now = stamp(local_dir, path);
      if (!here || *here != id || !now || now->size != 0) continue;
    }
    if (gone(local_dir, path + std::string(placeholder_suffix)))
      missing.push_back({path, known->kind == Placeholder::Folder, id});
  }
  if (missing.empty()) return {};

  std::sort(missing.begin(), missing.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  const IdIndex index = index_ids(local_dir);
  std::vector<std::string> handled;
  std::vector<Found> out;
  for (const auto& item : missing) {
    const std::string key = nfc(item.path);
    if (std::any_of(handled.begin(), handled.end(), [&](const auto& h) { return settings::is_below(key, h); }))
      continue;
    const bool open = lookup.is_open(key);
    auto hit = index.items.find(item.id);
    std::optional<Found> found;
    if (hit == index.items.end()) {
      // It may have gone into a folder that could not be read: not known to be deleted.
      if (!index.unreadable.empty()) continue;
      found = Found{Found::DeletedPlaceholder{item.path, item.folder}};
    } else if (hit->second.folder != open) {
      found = Found{Found::DeletedPlaceholder{item.path, item.folder}};
    } else if (open) {
      found = Found{Found::MovedPlaceholder{item.path, hit->second.path, true}};
    } else {
      const std::string& at = hit->second.path;
      if (at.size() > placeholder_suffix.size() && has_placeholder_suffix(at))
        found = Found{Found::MovedPlaceholder{item.path, at.substr(0, at.size() - placeholder_suffix.size()),
                                              item.folder}};
      else if (item.folder)
        found = Found{Found::DeletedPlaceholder{item.path, true}};
      else
        found = Found{Found::UnwrappedPlaceholder{item.path, at}};
    }
    if (item.folder && !std::holds_alternative<Found::UnwrappedPlaceholder>(found->what)) handled.push_back(key);
    out.push_back(std::move(*found));
  }
  return out;
}

}  // namespace wrenharbor_core::ondemand
