// The account folder state: kept, online-only and pending sets and their transitions.
#include <algorithm>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::settings {

namespace {

template <class Predicate>
void erase_if(PathSet& set, Predicate keep_out) {
  for (auto it = set.begin(); it != set.end();) {
    if (keep_out(*it))
      it = set.erase(it);
    else
      ++it;
  }
}

bool contains(const PathSet& set, std::string_view path) { return set.find(std::string(path)) != set.end(); }

bool any_below(const PathSet& set, std::string_view path) {
  return std::any_of(set.begin(), set.end(), [&](const std::string& entry) { return is_below(entry, path); });
}

// True when an entry of the set lies above the path.
bool any_above(const PathSet& set, std::string_view path) {
  return std::any_of(set.begin(), set.end(), [&](const std::string& entry) { return is_below(path, entry); });
}

}  // namespace

// Folders above win over the path's own entries: a kept one gives OnByParent, else an online-only
// one gives OnDemand with true. With A pinned and A/B online-only, A/B/c is OnByParent because the
// pin on A was seen first.
KeepState Account::keep_state(std::string_view path) const {
  bool kept_parent = false;
  for (const auto& entry : pinned)
    if (!contains(pending_unpin, entry) && is_below(path, entry)) kept_parent = true;
  for (const auto& entry : pending_pin)
    if (is_below(path, entry)) kept_parent = true;
  for (const auto& entry : online_only) {
    if (contains(pending_unpin, entry)) continue;
    if (is_below(path, entry)) return kept_parent ? KeepState{KeepState::OnByParent} : KeepState{KeepState::OnDemand, true};
  }
  if (kept_parent) return {KeepState::OnByParent};
  // A pending unpin leaves its entry in pinned or online_only until applied, so the pending marks
  // must be read before those sets.
  if (contains(pending_unpin, path)) return {KeepState::Pending, false};
  if (contains(pending_pin, path)) return {KeepState::Pending, true};
  if (contains(pinned, path)) return {KeepState::On};
  if (contains(online_only, path)) return {KeepState::OnDemand, false};
  return {KeepState::Off};
}

// The empty path is the account root, answered by the flag alone. For other paths root_on_demand
// is not consulted, so free_up and apply_pending test top-level items themselves.
bool Account::is_online_only(std::string_view path) const {
  if (path.empty()) return root_on_demand;
  const std::string form = nfc(path);
  for (const auto& entry : online_only) {
    if (contains(pending_unpin, entry)) continue;
    if (is_at_or_below(form, nfc(entry))) return true;
  }
  return false;
}

// A deeper path needs a pinned or online-only folder strictly above it; pending pins do not count
// yet.
bool Account::is_synced_path(std::string_view path) const {
  if (path.ends_with(".wrenharbor")) return false;
  if (path.find('/') == std::string_view::npos) return true;
  const std::string form = nfc(path);
  for (const PathSet* set : {&pinned, &online_only})
    for (const auto& entry : *set)
      if (is_below(form, nfc(entry))) return true;
  return false;
}

bool Account::frees_up(std::string_view path) const {
  const std::string form = nfc(path);
  for (const auto& entry : pending_free) {
    // An empty entry is the request for the root and matches the root alone, not each path below
    // it.
    if (entry.empty() ? form.empty() : is_at_or_below(form, nfc(entry))) return true;
  }
  return false;
}

// Pending and inherited states are refused, and so is a path with pins below it. Online-only
// entries below are allowed because set_online_only absorbs them.
bool Account::can_be_online_only(std::string_view path) const {
  if (!is_safe_relative(path)) return false;
  const auto state = keep_state(path).kind;
  if (state != KeepState::Off && state != KeepState::On) return false;
  return !any_below(pinned, path) && !any_below(pending_pin, path);
}

PathSet Account::ondemand_roots() const {
  PathSet roots = online_only;
  if (root_on_demand) roots.insert("");
  return roots;
}

// An opposite pending mark is withdrawn rather than joined by a second one: keeping a new folder
// and then dropping it leaves it in neither pending set.
void Account::set_keep(std::string_view path, bool keep) {
  const std::string key(path);
  if (contains(online_only, key)) {
    if (!keep) {
      pending_unpin.insert(key);
      return;
    }
    // Without a pending unpin the folder becomes pinned at once, and queued frees and deletes at
    // or below it are cancelled, as its files are now to stay. With one, control falls through to
    // where only that mark is withdrawn.
    if (!contains(pending_unpin, key)) {
      online_only.erase(key);
      pinned.insert(key);
      const std::string form = nfc(key);
      auto at_or_below = [&](const std::string& entry) { return is_at_or_below(nfc(entry), form); };
      erase_if(pending_free, at_or_below);
      erase_if(pending_deletes, at_or_below);
      return;
    }
  } else if (!keep) {
    if (pending_pin.erase(key) != 0) return;
    if (contains(pinned, key)) pending_unpin.insert(key);
    return;
  }
  unreadable.erase(nfc(key));
  local_only.erase(key);
  if (pending_unpin.erase(key) != 0) return;
  if (contains(pinned, key)) return;
  pending_pin.insert(key);
}

bool Account::set_online_only(std::string_view path) {
  if (!can_be_online_only(path)) return false;
  // Read before the sets change: a folder that was pinned gets its local copy queued for freeing,
  // any other needs a resync.
  const KeepState before = keep_state(path);
  const std::string key(path);
  unreadable.erase(nfc(key));
  local_only.erase(key);
  erase_if(online_only, [&](const std::string& entry) { return is_below(entry, key); });
  online_only.insert(key);
  if (before.kind == KeepState::On) {
    pinned.erase(key);
    pending_free.insert(key);
  } else {
    needs_resync = true;
  }
  return true;
}

bool Account::set_root_on_demand(bool on) {
  if (root_on_demand == on) return false;
  root_on_demand = on;
  if (on)
    pending_free.insert("");
  else
    pending_free.erase("");
  return true;
}

// Returns true only for a new request, so a repeat looks like a refusal. Under an on-demand root
// a.txt is accepted, but Docs/a.txt needs an online-only entry at or above it.
bool Account::free_up(std::string_view path) {
  if (path.empty()) {
    if (!root_on_demand) return false;
  } else {
    if (!is_safe_relative(path)) return false;
    const bool top_level = path.find('/') == std::string_view::npos;
    if (!is_online_only(path) && !(root_on_demand && top_level)) return false;
  }
  return pending_free.insert(std::string(path)).second;
}

// Unpins are applied first so that the stale check sees only the online-only folders that remain;
// new pins are merged afterwards.
std::vector<std::string> Account::apply_pending() {
  std::vector<std::string> unpinned(pending_unpin.begin(), pending_unpin.end());
  pending_unpin.clear();
  for (const auto& folder : unpinned) {
    pinned.erase(folder);
    online_only.erase(folder);
  }
  // A queued free or delete survives only while something on demand covers it. The root's empty
  // entry has no slash and so stays exactly while root_on_demand is set.
  auto stale = [&](const std::string& entry) {
    const bool top_level = entry.find('/') == std::string::npos;
    return !(is_online_only(entry) || (root_on_demand && top_level));
  };
  erase_if(pending_free, stale);
  erase_if(pending_deletes, stale);
  pinned.merge(pending_pin);
  pending_pin.clear();
  const PathSet before = pinned;
  // A pin under another is redundant: A and A/B reduce to A. The copy holds the entry itself too,
  // so is_below must be false for equal paths.
  erase_if(pinned, [&](const std::string& entry) { return any_above(before, entry); });
  needs_resync = true;
  return unpinned;
}

std::vector<std::string> Account::unpins_to_drop(const std::filesystem::path& home,
                                                 const std::vector<std::filesystem::path>& other_dirs) const {
  // Most runs have no folder to drop: the folder check is then left to the run itself.
  if (pending_unpin.empty()) return {};
  std::error_code error;
  // A missing account folder would make each folder look empty of files, so no unpin may be
  // dropped on that evidence.
  if (!std::filesystem::is_directory(local_dir, error)) return {};
  if (!check_local_dir(local_dir, home, other_dirs)) return {};
  std::vector<std::string> folders;
  for (const auto& folder : pending_unpin)
    if (!has_local_files(folder)) folders.push_back(folder);
  return folders;
}

// Tests each folder again, as marks or files may have changed since it was chosen. A failed
// removal is reported and leaves both the pending unpin and the pin in place.
std::vector<std::pair<std::string, IoStatus>> Account::drop_unpins(const std::vector<std::string>& folders) {
  std::vector<std::pair<std::string, IoStatus>> outcomes;
  for (const auto& folder : folders) {
    if (!contains(pending_unpin, folder) || has_local_files(folder)) continue;
    IoStatus removed = remove_copy_without_files(folder);
    if (removed) {
      pending_unpin.erase(folder);
      pinned.erase(folder);
      needs_resync = true;
    }
    outcomes.emplace_back(folder, std::move(removed));
  }
  return outcomes;
}

bool Account::mark_unreadable(std::string_view path) {
  const std::string form = nfc(path);
  if (!unreadable.insert(form).second) return false;
  auto at_or_below = [&](const std::string& entry) { return is_at_or_below(nfc(entry), form); };
  erase_if(pinned, at_or_below);
  erase_if(pending_pin, at_or_below);
  erase_if(pending_unpin, at_or_below);
  needs_resync = true;
  return true;
}

bool Account::prune_local_only() {
  const auto before = local_only.size();
  erase_if(local_only, [&](const std::string& entry) {
    std::error_code error;
    return !std::filesystem::is_directory(local_dir / entry, error);
  });
  return local_only.size() != before;
}

bool Account::prune_conflicts() {
  const auto before = conflicts.size();
  std::erase_if(conflicts, [&](const conflicts::Conflict& conflict) {
    return !is_synced_path(conflict.path) || conflict.versions(local_dir).size() < 2;
  });
  return conflicts.size() != before;
}

namespace {

bool add_one(std::vector<conflicts::Conflict>& list, const conflicts::Conflict& incoming) {
  const std::string form = nfc(incoming.path);
  for (auto& recorded : list)
    if (nfc(recorded.path) == form) return recorded.merge(incoming);
  list.push_back(incoming);
  return true;
}

}  // namespace

bool Account::add_conflicts(const std::vector<conflicts::Conflict>& incoming) {
  bool changed = false;
  // add_one stands left of the || so that it runs for each conflict; the other way round, the
  // first change would skip the rest.
  for (const auto& conflict : incoming) changed = add_one(conflicts, conflict) || changed;
  return changed;
}

bool Account::add_conflicts(const std::map<std::string, conflicts::Conflict>& incoming) {
  bool changed = false;
  for (const auto& [key, conflict] : incoming) changed = add_one(conflicts, conflict) || changed;
  return changed;
}

}  // namespace wrenharbor_core::settings
