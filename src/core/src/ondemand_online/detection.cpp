// Detection of what the user did to placeholders and open folders: moved, renamed without
// the suffix, or deleted. Items are recognised by their recorded identity. Only an item
// that is known to be gone counts as deleted: a path whose state cannot be read, or an
// identity that may lie in a folder that could not be read, produces no finding.

#include <algorithm>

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

  std::vector<MissingItem> missing;
  for (const auto& [path, id] : ids) {
    const std::string key = nfc(path);
    auto root = root_of(key, named_roots, empty_root);
    if (!root || !root_present(local_dir, *root)) continue;
    if (is_open(path)) {
      if (gone(local_dir, path)) missing.push_back({path, true, id});
      continue;
    }
    auto known = placeholder(path);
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
    const bool open = is_open(item.path);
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
