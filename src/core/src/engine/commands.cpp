// The handlers of the window's commands about accounts, folders and files: sign-out, the
// global options, renaming an account and moving its folder, folder listings, keep states,
// files handed over by the file manager, the answers to the notices and the sync requests.
// None starts a sync itself: clearing an account's last-sync time makes it due, and the
// next tick starts it when no other sync runs.

#include <algorithm>
#include <system_error>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;

namespace {

std::string record_context() { return std::string(t("cannot read the list of the files that are only online")); }

// The home folder for the folder checks; "/" when there is none.
fs::path home_or_root() { return settings::home_dir().value_or(fs::path("/")); }

// The path without trailing "/" (the root stays "/"): "/a/b/" and "/a/b" name one folder.
fs::path without_trailing_slash(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(std::move(text));
}

// "{path}: {error}" for one path handed over by the file manager; the pattern itself is not
// translated, only the error.
std::string path_error(const fs::path& path, const Error& cause) {
  return settings::display_controls(path.native()) + ": " + cause.render();
}

// A command's folder inside the account with a NUL, or a new folder of the account with a
// control character, is refused with a message that names the account; true when it was.
bool refused(Engine& engine, const settings::Account& account, std::string_view path, bool own_folder = false) {
  auto plain = own_folder ? settings::path_without_controls(account, path) : settings::name_without_nul(account, path);
  if (plain) return false;
  engine.error(account.id, plain.error().render());
  return true;
}

void clear_last_sync(std::map<std::string, Runtime>& runtimes, const std::string& account) {
  if (auto runtime = runtimes.find(account); runtime != runtimes.end()) runtime->second.last_sync.reset();
}

}  // namespace

void Engine::on(const Command::SignOutAccount& command) {
  const settings::Account* found = settings.account(command.account);
  if (!found) return;
  const settings::Account account = *found;
  auto outcome = [&]() -> Result<void> {
    if (!command.move_to_trash) return remove_account(account.id, false, {});
    if (account.needs_sign_in && !account.awaiting_selection)
      return fail(tf("Sign in to \"{name}\" again first: the last sync before the sign-out needs it. Or keep the folder on this computer when you sign out.",
                     {{"name", account.name}}));
    if (!account.awaiting_selection) {
      // The tick syncs this account first; the end of that sync signs it out (or keeps it
      // when the sync fails). A run already under way may have read the folder before the
      // user's last changes, so it does not count: its end would move them to the Trash
      // without sending them online.
      priority = account.id;
      sign_out_waits_for_next_run = running && running->account == account.id;
      sign_out_folders = command.folders;
      log(account.id, tf("Wrenharbor syncs \"{name}\" one last time. Then it signs out and moves the folder to the Trash.",
                         {{"name", account.name}}));
      clear_last_sync(runtimes, account.id);
      return {};
    }
    // Never synced: nothing of the folder is online, so a folder with anything in it stays.
    std::error_code code;
    fs::directory_iterator entries(account.local_dir, code);
    if (!code && entries != fs::directory_iterator())
      return fail(tf("\"{name}\" never synced, so the files in {folder} are not online. Wrenharbor keeps the folder. Keep the folder on this computer when you sign out.",
                     {{"name", account.name}, {"folder", settings::display(account.local_dir)}}));
    return remove_account(account.id, true, command.folders);
  }();
  if (!outcome) error(std::nullopt, outcome.error().render());
}

void Engine::on(const Command::SetOptions& command) {
  settings.sync_interval_minutes = std::max<std::uint64_t>(command.sync_interval_minutes, 1);
  settings.start_at_login = command.start_at_login;
  if (command.check_updates && !settings.check_updates) last_update_check.reset();
  settings.check_updates = command.check_updates;
  if (command.download_blocked_files != settings.download_blocked_files) {
    settings.download_blocked_files = command.download_blocked_files;
    restart_pending = true;  // the daemon's environment carries this setting
  }
  save();
}

void Engine::on(const Command::EditAccount& command) {
  const std::vector<fs::path> others = settings.other_account_dirs(command.account);
  const bool syncing = running && running->account == command.account;
  settings::Account* live = settings.account(command.account);
  if (!live) return;
  const settings::Account old = *live;

  const std::string_view name = settings::trim_space(command.name);
  if (!name.empty() && name != live->name) live->name = std::string(name);

  if (without_trailing_slash(command.folder) != without_trailing_slash(old.local_dir)) {
    if (refused(*this, old, command.folder.native(), true)) return;
    if (syncing) {
      error(std::nullopt, std::string(t("Wait until the sync is complete, then change the folder.")));
      return;
    }
    if (auto checked = settings::check_local_dir(command.folder, home_or_root(), others); !checked) {
      error(std::nullopt, checked.error().render());
      return;
    }
    live->local_dir = command.folder;
    live->local_only.clear();
    live->needs_resync = true;
    if (auto runtime = runtimes.find(old.id); runtime != runtimes.end()) runtime->second.snapshot.reset();
    // Both are rebuilt by the full sync that follows; a failure to delete them does not matter.
    std::error_code ignored;
    fs::remove(settings::Settings::snapshot_file(old.id), ignored);
    // The identities of the placeholders are those of the old folder: the new one has none
    // of them, and each would count as a placeholder that the user deleted, to be deleted
    // online. Without them the next refresh makes the placeholders in the new folder.
    const fs::path record_file = ondemand::OnDemand::file(old.id);
    if (auto record = ondemand::OnDemand::load(record_file); record && !record->ids.empty()) {
      record->ids.clear();
      (void)record->save(record_file);
    }
    listings::remove_listings(settings::Settings::bisync_dir(), listings::session_name(old.local_dir, old.remote_fs()));
    check_local_folders(old.id);
    log(old.id, tf("The folder of this account is now {folder}.", {{"folder", settings::display(command.folder)}}));
  }
  save();
}

void Engine::on(const Command::ListFolder& command) {
  if (const settings::Account* account = settings.account(command.account)) {
    if (auto plain = settings::name_without_nul(*account, command.path); !plain) {
      emitter.send(Event{Event::FolderListing{command.account, command.path, std::unexpected(plain.error().render())}});
      return;
    }
  }
  auto listed = list_dir(command.account, command.path);
  if (listed) {
    emitter.send(Event{Event::FolderListing{command.account, command.path, std::move(*listed)}});
    return;
  }
  std::string text = listed.error().render();
  check_sign_in(command.account, text);
  emitter.send(Event{Event::FolderListing{command.account, command.path, std::unexpected(std::move(text))}});
}

void Engine::on(const Command::SetKeep& command) {
  settings::Account* account = settings.account(command.account);
  if (!account || refused(*this, *account, command.folder)) return;
  const bool was_online_only = account->online_only.contains(command.folder);
  account->set_keep(command.folder, command.keep);
  const bool pinned_now = account->pinned.contains(command.folder);
  save();
  // Its files download at the next sync; their placeholders would be in the way.
  if (was_online_only && pinned_now) remove_placeholders(command.account, command.folder);
  check_local_folders(command.account);
}

void Engine::on(const Command::SetOnlineOnly& command) {
  settings::Account* account = settings.account(command.account);
  if (!account || refused(*this, *account, command.folder) || !account->set_online_only(command.folder)) return;
  save();
  check_local_folders(command.account);
  clear_last_sync(runtimes, command.account);
}

void Engine::on(const Command::FreeUpFiles& command) {
  std::vector<std::string> changed;
  for (const auto& path : command.paths) {
    auto owner = account_of_file(settings.accounts, path);
    if (!owner) {
      error(std::nullopt, path_error(path, owner.error()));
      continue;
    }
    const auto& [account, relative] = *owner;
    const ondemand::LocalKind kind = ondemand::local_kind(account.local_dir, relative);
    if (kind == ondemand::LocalKind::PlaceholderFile) continue;  // already freed up
    const bool top_level_file =
        account.root_on_demand && relative.find('/') == std::string::npos && kind == ondemand::LocalKind::RealFile;
    if (account.is_online_only(relative) || top_level_file) {
      settings::Account* live = settings.account(account.id);
      if (live && live->free_up(relative) && std::find(changed.begin(), changed.end(), account.id) == changed.end())
        changed.push_back(account.id);
      continue;
    }
    log(account.id, tf("\"{file}\" stays on this computer, because its folder does not have files on demand. Set the folder to On demand first.",
                       {{"file", relative}}));
  }
  if (changed.empty()) return;
  save();
  for (const auto& id : changed) clear_last_sync(runtimes, id);
}

void Engine::on(const Command::DownloadFiles& command) {
  for (const auto& path : command.paths) {
    auto owner = account_of_file(settings.accounts, path);
    if (!owner) {
      error(std::nullopt, path_error(path, owner.error()));
      continue;
    }
    const auto& [account, relative] = *owner;
    // Already on this computer, or not ours: nothing to say.
    if (!relative.ends_with(ondemand::placeholder_suffix) ||
        ondemand::local_kind(account.local_dir, relative) != ondemand::LocalKind::PlaceholderFile)
      continue;
    auto started = [&]() -> Result<void> {
      auto record = with_context(ondemand::OnDemand::load(ondemand::OnDemand::file(account.id)), record_context());
      if (!record) return std::unexpected(std::move(record.error()));
      const std::string item = relative.substr(0, relative.size() - ondemand::placeholder_suffix.size());
      const auto known = record->placeholder(item);
      if (!known) return fail(std::string(t("this is not a placeholder of Wrenharbor")));
      if (known->kind == ondemand::Placeholder::Folder) {
        log(account.id, tf("\"{folder}\" is a folder. To download all its files, set it to On in Wrenharbor.",
                           {{"folder", item}}));
        return {};
      }
      return start_download(account, known->path, false);
    }();
    if (!started) error(std::nullopt, path_error(path, started.error()));
  }
}

void Engine::on(const Command::SetRootOnDemand& command) {
  settings::Account* account = settings.account(command.account);
  if (!account || !account->set_root_on_demand(command.on)) return;
  save();
  if (!command.on) remove_root_placeholders(command.account);
  clear_last_sync(runtimes, command.account);
}

void Engine::on(const Command::DecideDeletes& command) {
  settings::Account* live = settings.account(command.account);
  if (!live) return;
  const settings::Account account = *live;
  live->pending_deletes.clear();
  save();

  if (!command.delete_online) {
    log(account.id, std::string(t("The files stay online. Their placeholders come back at the next sync.")));
    clear_last_sync(runtimes, account.id);
    return;
  }
  const fs::path file = ondemand::OnDemand::file(account.id);
  auto record = with_context(ondemand::OnDemand::load(file), record_context());
  if (!record) {
    error(account.id, tf("Cannot delete the files online: {error}", {{"error", record.error().render()}}));
    return;
  }
  for (const auto& path : account.pending_deletes) {
    bool folder = false;
    std::string on_disk;
    if (record->is_open(path)) {
      folder = true;
      on_disk = path;
    } else if (const auto known = record->placeholder(path)) {
      // A file or folder put back under the item's own name is the user's again.
      if (ondemand::local_kind(account.local_dir, path) != ondemand::LocalKind::Missing) continue;
      folder = known->kind == ondemand::Placeholder::Folder;
      on_disk = path + std::string(ondemand::placeholder_suffix);
    } else {
      continue;
    }
    // What the user has restored in the meantime stays online.
    if (ondemand::local_kind(account.local_dir, on_disk) != ondemand::LocalKind::Missing) continue;
    delete_online(account, *record, path, folder);
  }
  if (auto saved = record->save(file); !saved)
    error(account.id, tf("Cannot delete the files online: {error}", {{"error", saved.error().render()}}));
}

void Engine::on(const Command::ResolveConflict& command) {
  resolve_conflict(command.account, command.conflict, command.version);
}

void Engine::on(const Command::FreeUpFolder& command) {
  settings::Account* account = settings.account(command.account);
  if (!account || refused(*this, *account, command.folder) || !account->free_up(command.folder)) return;
  save();
  clear_last_sync(runtimes, command.account);
}

void Engine::on(const Command::OpenPlaceholder& command) { open_placeholder(command.path); }

void Engine::on(const Command::KeepLocalOnly& command) {
  if (!settings::is_safe_relative(command.folder) || command.folder.find('/') != std::string::npos) return;
  settings::Account* account = settings.account(command.account);
  if (!account || refused(*this, *account, command.folder)) return;
  account->local_only.insert(command.folder);
  save();
  check_local_folders(command.account);
}

void Engine::on(const Command::SyncAll&) {
  for (auto& [id, runtime] : runtimes) runtime.last_sync.reset();
}

void Engine::on(const Command::SyncNow& command) {
  auto runtime = runtimes.find(command.account);
  if (runtime == runtimes.end()) return;
  runtime->second.last_sync.reset();
  runtime->second.requested = true;
}

void Engine::on(const Command::RefreshStorage&) { refresh_about_all(); }

void Engine::on(const Command::RequestResync& command) {
  settings::Account* account = settings.account(command.account);
  if (!account) return;
  account->needs_resync = true;
  save();
  clear_last_sync(runtimes, command.account);
}

void Engine::on(const Command::StartAfterSelection& command) {
  settings::Account* account = settings.account(command.account);
  if (!account) return;
  account->awaiting_selection = false;
  save();
  clear_last_sync(runtimes, command.account);
}

}  // namespace wrenharbor_core::engine
