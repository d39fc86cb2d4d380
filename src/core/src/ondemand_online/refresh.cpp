// The placeholder refresh before each sync, acting on what the user did to placeholders,
// and opening a placeholder handed over by the file manager.

#include <sys/stat.h>

#include <deque>
#include <unordered_set>

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

namespace {

// At most this many deleted placeholders are deleted online without asking.
constexpr std::size_t deletes_without_asking = 20;

std::string record_context() { return std::string(i18n::t("cannot read the list of the files that are only online")); }

// Only the path is normalized here, so the parents must already be in normalized form.
bool at_or_below_any(std::string_view path, const std::unordered_set<std::string>& parents) {
  const std::string key = settings::nfc(path);
  for (const auto& parent : parents)
    if (settings::is_at_or_below(key, parent)) return true;
  return false;
}

// Creates the folder and its missing parents below the root (never through a link).
Result<void> make_folders(const fs::path& root, const std::string& folder) {
  std::string sofar;
  std::size_t start = 0;
  // For "a/b" the first round makes "a" and the second makes "a/b". The last part has no slash
  // after it, so the end of the text stands in; start then becomes 4, past the size of 3, and the
  // loop ends.
  while (start <= folder.size()) {
    auto slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    if (!sofar.empty()) sofar += '/';
    sofar += folder.substr(start, slash - start);
    if (auto made = ondemand::make_folder(root, sofar); !made)
      return fail(made.error().error().context((root / sofar).string()));
    start = slash + 1;
  }
  return {};
}

}  // namespace

// Moves and unwrapped placeholders are handled one by one as they come. Deletions are only
// collected, because whether to ask the user depends on all of them together. Failures are
// reported and do not stop the rest, and the caller saves the record.
void Engine::apply_found(const settings::Account& account, ondemand::OnDemand& record,
                         const std::vector<ondemand::Found>& found) {
  std::vector<ondemand::Found::DeletedPlaceholder> deleted;
  for (const auto& finding : found) {
    if (const auto* moved = std::get_if<ondemand::Found::MovedPlaceholder>(&finding.what)) {
      move_online(account, record, moved->from, moved->to, moved->is_folder);
    } else if (const auto* unwrapped = std::get_if<ondemand::Found::UnwrappedPlaceholder>(&finding.what)) {
      // An unwrapped placeholder is now an empty file under a plain name, which is taken as the
      // wish to download the online file.
      const std::string& old_path = unwrapped->old_path;
      const std::string& new_path = unwrapped->new_path;
      // The name changed as well, so the online file has to move first. If the new name is unsafe
      // or taken online, the empty file is removed and the item stays recorded under its old path.
      if (settings::nfc(old_path) != settings::nfc(new_path)) {
        if (settings::is_safe_relative(new_path) && !exists_online(account, new_path)) {
          move_online(account, record, old_path, new_path, false);
        } else {
          (void)ondemand::remove_empty_file(account.local_dir, new_path);
          continue;
        }
      }
      // The empty file has to go before the download starts, since it would stand in the place of
      // the real one.
      if (auto removed = ondemand::remove_empty_file(account.local_dir, new_path); !removed) {
        error(account.id,
              i18n::tf("Cannot download {file}: {error}", {{"file", new_path}, {"error", removed.error().message()}}));
        continue;
      }
      // move_online returns nothing, so the record tells how it went: it knows the new path only
      // if the item was moved and is still on demand there. Otherwise no download is started.
      if (record.placeholder(new_path)) {
        if (auto started = start_download(account, new_path, false); !started)
          error(account.id,
                i18n::tf("Cannot download {file}: {error}", {{"file", new_path}, {"error", started.error().render()}}));
      }
    } else if (const auto* gone = std::get_if<ondemand::Found::DeletedPlaceholder>(&finding.what)) {
      // A deletion that already waits for the user's answer is not collected a second time.
      if (!account.pending_deletes.contains(gone->path)) deleted.push_back(*gone);
    }
  }
  if (deleted.empty()) return;

  const auto* provider = providers::provider(account.provider);
  const bool trash = provider && ondemand::has_online_trash(provider->rclone_type);
  const bool any_folder =
      std::any_of(deleted.begin(), deleted.end(), [](const auto& d) { return d.is_folder; });
  // Deleting without asking needs all four conditions: nothing is waiting already, the provider
  // has an online trash, the number is within the limit, and no folder is among them. So 20 files
  // pass, while 21 files or a single folder lead to the question. An unknown provider counts as
  // having no trash.
  if (account.pending_deletes.empty() && trash && deleted.size() <= deletes_without_asking && !any_folder) {
    for (const auto& d : deleted) delete_online(account, record, d.path, d.is_folder);
    return;
  }
  // The account passed in may be a copy, so the paths go into the settings' own entry, which is
  // the one that save() writes.
  if (auto* live = settings.account(account.id)) {
    for (const auto& d : deleted) live->pending_deletes.insert(d.path);
    save();
  }
  log(account.id, i18n::tn(deleted.size(), "You deleted {n} placeholder. Wrenharbor asks before it deletes the file online.",
                           "You deleted {n} placeholders. Wrenharbor asks before it deletes the files online."));
}

// Runs in a fixed order: first what the user did to the placeholders, then the folders that must
// exist, then one plan for each open folder. Failing to read or save the record, or to make a
// folder, ends the refresh with an error. Trouble with a single listing or placeholder is only
// logged.
Result<void> Engine::refresh_placeholders(const std::string& account_id) {
  const settings::Account* found = settings.account(account_id);
  if (!found) return {};
  settings::Account account = *found;

  const auto file = ondemand::OnDemand::file(account.id);
  auto loaded = with_context(ondemand::OnDemand::load(file), record_context());
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  ondemand::OnDemand record = std::move(*loaded);

  const settings::PathSet roots = account.ondemand_roots();
  // With no folder on demand, what is left in the record is emptied, and saved only if there was
  // something to empty.
  if (roots.empty()) {
    if (!record.open_folders.empty() || !record.online_files.empty() || !record.closed_folders.empty()) {
      record = ondemand::OnDemand{};
      if (auto saved = record.save(file); !saved) return saved;
    }
    return {};
  }

  // Entries outside the current roots are dropped before the search for changes, so that missing
  // placeholders there are not acted on as deletions.
  record.keep_roots(roots);
  auto findings = record.detect(account.local_dir, roots);
  if (!findings.empty()) {
    apply_found(account, record, findings);
    // Saved at once, because files may already have been moved or deleted online. A later step
    // that returns early must not leave the old paths in the saved record.
    if (auto saved = record.save(file); !saved) return saved;
  }
  // apply_found may have added pending deletions to the settings. Without a fresh copy they would
  // be unknown below, and the placeholders the user just deleted would be restored.
  if (const auto* again = settings.account(account_id)) account = *again;

  for (const auto& folder : account.online_only) {
    if (ondemand::local_kind(account.local_dir, folder) != ondemand::LocalKind::Missing) continue;
    if (settings::link_on_path(account.local_dir, folder)) continue;
    if (auto made = make_folders(account.local_dir, folder); !made) return made;
  }

  // The last sync's snapshot counts only if it belongs to this account and this local folder.
  // Otherwise the set stays empty and no file is taken as synced.
  std::unordered_set<std::string> synced_paths;
  if (auto runtime = runtimes.find(account.id);
      runtime != runtimes.end() && runtime->second.snapshot &&
      runtime->second.snapshot->matches(account.id, account.local_dir)) {
    for (const auto& [path, entry] : runtime->second.snapshot->files) synced_paths.insert(settings::nfc(path));
  }
  std::unordered_set<std::string> pending_paths;
  for (const auto& p : account.pending_deletes) pending_paths.insert(settings::nfc(p));

  // Starts with the open folders, and the empty path stands for the account folder itself. Folders
  // found to be open on the way join the end of the queue.
  std::deque<std::string> queue(record.open_folders.begin(), record.open_folders.end());
  if (account.root_on_demand) queue.emplace_back();
  std::unordered_set<std::string> planned;

  const auto kind = [&](std::string_view p) { return ondemand::local_kind(account.local_dir, p); };
  const auto was_synced = [&](std::string_view p) { return synced_paths.contains(settings::nfc(p)); };
  // Made again only after a change altered the record: a refresh that finds nothing to do
  // reads the record once, not once a folder.
  std::optional<ondemand::RecordIndex> index;
  while (!queue.empty()) {
    const std::string folder = std::move(queue.front());
    queue.pop_front();
    if (!index) index.emplace(record);
    // A change made for an earlier folder may have closed or removed this one after it was queued.
    if (!folder.empty() && !index->open.keys.contains(settings::nfc(folder))) continue;
    if (!planned.insert(settings::nfc(folder)).second) continue;
    if (!folder.empty() && at_or_below_any(folder, pending_paths)) continue;

    auto listing = list_entries(account, folder);
    // A failed listing must not be planned as an empty one, because that would remove the folder's
    // placeholders.
    if (!listing) {
      log(account.id, i18n::tf("Cannot list \"{folder}\" online, so its placeholders stay as they are: {error}",
                               {{"folder", folder}, {"error", listing.error().render()}}));
      continue;
    }
    for (const auto& change : ondemand::plan_folder(*index, folder, *listing, kind, was_synced)) {
      // Putting these placeholders back would undo a deletion the user has not been asked about
      // yet.
      if ((change.kind == ondemand::Change::RestorePlaceholder || change.kind == ondemand::Change::CloseFolder) &&
          at_or_below_any(change.path, pending_paths))
        continue;
      // Queued so that its contents are planned in this same refresh. The change is applied to the
      // record below, so the folder counts as open when its turn comes.
      if (change.kind == ondemand::Change::MarkFolderOpen) queue.push_back(change.path);
      if (change.kind == ondemand::Change::ConflictRename)
        log(account.id, i18n::tf("\"{file}\" is only online, but a file with this name is on this computer. Wrenharbor gives the local file a conflict name, and syncs it.",
                                 {{"file", change.path}}));
      // The plan is a finished list that does not refer to the index, so the index can be dropped
      // while the list is walked. This happens before applying, so even a change that fails
      // halfway leads to a new index.
      if (ondemand::changes_record(change.kind)) index.reset();
      if (auto applied = record.apply(account.local_dir, change); !applied)
        error(account.id, i18n::tf("Cannot update the placeholder of {path}: {error}",
                                   {{"path", settings::display(account.local_dir / change.path)},
                                    {"error", applied.error().message()}}));
    }
  }

  // Done after the changes above, so that it works on the placeholders as they now are on disk.
  record.record_ids(account.local_dir, account.ondemand_roots());
  return record.save(file);
}

void Engine::open_placeholder(const fs::path& path) {
  // The steps run in a lambda so that each failure leaves by a plain return and is reported in one
  // place at the end.
  auto opened = [&]() -> Result<void> {
    auto owner = account_of_file(settings.accounts, path);
    if (!owner) return std::unexpected(std::move(owner.error()));
    const settings::Account& account = owner->first;
    auto item = ondemand::placeholder_item(account.local_dir, path);
    if (!item) return std::unexpected(std::move(item.error()));

    const auto file = ondemand::OnDemand::file(account.id);
    auto loaded = with_context(ondemand::OnDemand::load(file), record_context());
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    ondemand::OnDemand record = std::move(*loaded);

    auto known = record.placeholder(*item);
    if (!known) return fail(std::string(i18n::t("Wrenharbor does not know this placeholder. The next sync updates the placeholders.")));
    // For a file only the download is started; the record is neither changed nor saved here.
    if (known->kind == ondemand::Placeholder::File) return start_download(account, known->path, true);

    const std::string& folder = known->path;
    // Listed before anything changes on disk, so a folder that cannot be listed simply stays
    // closed.
    auto listing = list_entries(account, folder);
    if (!listing) return std::unexpected(std::move(listing.error()));
    if (auto made = ondemand::make_folder(account.local_dir, folder); !made) return fail(made.error().error());
    record.closed_folders.erase(folder);
    record.open_folders.insert(folder);
    const auto kind = [&](std::string_view p) { return ondemand::local_kind(account.local_dir, p); };
    // No file counts as synced here, so each listed file that is new to the record and missing on
    // disk gets a placeholder.
    for (const auto& change : ondemand::plan_folder(record, folder, *listing, kind, [](std::string_view) { return false; }))
      if (auto applied = record.apply(account.local_dir, change); !applied) return fail(applied.error().error());
    // The folder's own placeholder goes only after its contents are in place. If an earlier step
    // fails, it is still there to be opened again, and the saved record still has the folder
    // closed.
    if (auto removed = ondemand::remove_placeholder(account.local_dir, folder); !removed)
      return fail(removed.error().error());
    record.record_ids(account.local_dir, account.ondemand_roots());
    if (auto saved = record.save(file); !saved) return saved;
    // Sent last, when the folder is filled and the record is saved.
    emitter.send(Event{Event::OpenFile{account.id, account.local_dir / folder}});
    return {};
  }();
  // Reported without an account, because the failure may be that no account was found for the
  // path.
  if (!opened)
    error(std::nullopt, i18n::tf("Cannot open {file}: {error}",
                                 {{"file", settings::display(path)}, {"error", opened.error().render()}}));
}

}  // namespace wrenharbor_core::engine
