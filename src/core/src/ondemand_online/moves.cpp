// Moving and deleting items online after the user moved or deleted their placeholders, and
// taking placeholders away where files on demand were turned off.

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

namespace {

std::string record_context() { return std::string(i18n::t("cannot read the list of the files that are only online")); }

}  // namespace

// Called after the placeholder was already moved on disk. When the online move is refused or
// fails, the record keeps the item under its old path and the moved placeholder is dropped; the
// next plan for the old folder then finds the item listed but missing here, and restores its
// placeholder. The record is changed in memory only, so the caller has to save it.
void Engine::move_online(const settings::Account& account, ondemand::OnDemand& record, const std::string& from,
                         const std::string& to, bool folder) {
  // Read before the record changes, because renaming or forgetting the item would lose the answer.
  const bool was_open = record.is_open(from);
  // With an unsafe target nothing is touched, not even on disk: removing a placeholder there could
  // reach outside the account folder.
  if (!settings::is_safe_relative(to)) return;
  // The same name can be spelled with different code points, such as "é" as one character or as
  // "e" with a combining accent. Such a pair is one item, and no move is needed.
  if (settings::nfc(from) == settings::nfc(to)) return;
  // An open folder is a real folder on this computer and has no placeholder of its own to drop, so
  // it stays where the user put it.
  auto drop_moved_placeholder = [&] {
    if (!was_open) (void)ondemand::remove_placeholder(account.local_dir, to);
  };
  if (!settings::is_safe_relative(from)) {
    error(account.id, i18n::tf("Cannot move {file} to {target} online: {error}",
                               {{"file", from}, {"target", to}, {"error", online::unsafe_path(from).render()}}));
    drop_moved_placeholder();
    return;
  }
  // rclone's moves replace what is at the target without asking: this check is what keeps
  // an online file from being overwritten.
  if (exists_online(account, to)) {
    error(account.id, i18n::tf("Cannot move {file} to {target} online, because {target} exists online.",
                               {{"file", from}, {"target", to}}));
    drop_moved_placeholder();
    return;
  }
  // A folder is moved as a whole, with each side given as its own remote. A file is moved by name
  // within one remote, which is therefore given twice.
  Result<rclone::Json> moved =
      folder ? rclone.client().call("sync/move", rclone::Json{{"srcFs", remote_path(account, from)},
                                                              {"dstFs", remote_path(account, to)},
                                                              {"deleteEmptySrcDirs", true}})
             : rclone.client().call("operations/movefile", rclone::Json{{"srcFs", account.remote_fs()},
                                                                        {"srcRemote", from},
                                                                        {"dstFs", account.remote_fs()},
                                                                        {"dstRemote", to}});
  if (!moved) {
    error(account.id, i18n::tf("Cannot move {file} to {target} online: {error}",
                               {{"file", from}, {"target", to}, {"error", moved.error().render()}}));
    drop_moved_placeholder();
    return;
  }
  // The parent of the target decides: for "docs/a.txt" that is "docs", for "a.txt" it is the empty
  // path. Below an online-only parent the item stays on demand and only its recorded path changes.
  if (account.is_online_only(online::parent_of(to))) {
    record.rename(from, to);
  } else {
    // The item now lies where the sync covers it.
    record.forget(from);
    // An open folder can hold many placeholders, which all have to go; any other item has just the
    // one.
    if (was_open)
      (void)ondemand::remove_placeholders_under(account.local_dir, to);
    else
      (void)ondemand::remove_placeholder(account.local_dir, to);
  }
  log(account.id, i18n::tf("\"{file}\" is now \"{target}\" online too.", {{"file", from}, {"target", to}}));
}

// The record and the remaining placeholders change only after the online deletion succeeded. After
// a failure the item is still recorded, so a later refresh that finds it online can restore its
// placeholder.
void Engine::delete_online(const settings::Account& account, ondemand::OnDemand& record, const std::string& path,
                           bool folder) {
  // rclone confines neither deletions nor purges to the folder it is given, and a purge
  // of the empty path would delete the whole account.
  if (!settings::is_safe_relative(path)) {
    error(account.id,
          i18n::tf("Cannot delete {file} online: {error}", {{"file", path}, {"error", online::unsafe_path(path).render()}}));
    return;
  }
  // A purge takes the folder with all its contents, while deletefile takes a single file.
  auto deleted = rclone.client().call(folder ? "operations/purge" : "operations/deletefile",
                                      rclone::Json{{"fs", account.remote_fs()}, {"remote", path}});
  if (!deleted) {
    error(account.id, i18n::tf("Cannot delete {file} online: {error}", {{"file", path}, {"error", deleted.error().render()}}));
    return;
  }
  record.forget(path);
  (void)ondemand::remove_placeholders_under(account.local_dir, path);
  log(account.id, i18n::tf("\"{file}\" is deleted online too.", {{"file", path}}));
}

void Engine::remove_placeholders(const std::string& account_id, const std::string& folder) {
  const settings::Account* found = settings.account(account_id);
  if (!found) return;
  const settings::Account account = *found;
  auto report = [&](const std::string& text) {
    error(account.id, i18n::tf("Cannot remove the placeholders of {folder}: {error}", {{"folder", folder}, {"error", text}}));
  };
  const auto file = ondemand::OnDemand::file(account.id);
  auto record = with_context(ondemand::OnDemand::load(file), record_context());
  if (!record) return report(record.error().render());
  record->forget(folder);
  // Saved before the disk is touched. In the other order, a failed save would leave recorded items
  // whose placeholders are gone, which looks the same as a deletion by the user.
  if (auto saved = record->save(file); !saved) return report(saved.error().render());
  if (auto removed = ondemand::remove_placeholders_under(account.local_dir, folder); !removed)
    return report(removed.error().message());
}

void Engine::remove_root_placeholders(const std::string& account_id) {
  const settings::Account* found = settings.account(account_id);
  if (!found) return;
  const settings::Account account = *found;
  auto report = [&](const std::string& text) {
    error(account.id, i18n::tf("Cannot remove the placeholders of {folder}: {error}", {{"folder", "/"}, {"error", text}}));
  };
  const auto file = ondemand::OnDemand::file(account.id);
  auto record = with_context(ondemand::OnDemand::load(file), record_context());
  if (!record) return report(record.error().render());
  // Only files directly in the account folder count: "a.txt" is taken, "docs/a.txt" is not. They
  // are collected first, because erasing from the set while walking it would invalidate the loop.
  std::vector<std::string> top;
  for (const auto& path : record->online_files)
    if (path.find('/') == std::string::npos) top.push_back(path);
  for (const auto& path : top) {
    record->online_files.erase(path);
    record->ids.erase(path);
  }
  // The record is saved before the placeholders go, for the same reason as in remove_placeholders.
  if (auto saved = record->save(file); !saved) return report(saved.error().render());
  for (const auto& path : top)
    if (auto removed = ondemand::remove_placeholder(account.local_dir, path); !removed)
      return report(removed.error().message());
}

}  // namespace wrenharbor_core::engine
