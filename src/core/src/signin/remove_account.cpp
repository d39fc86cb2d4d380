// Signing out: the account, its work files and its rclone remote are removed; its folder
// stays or goes to the Trash, never with folders the user was not shown.
#include <set>
#include <system_error>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/sftp.hpp"
#include "wrenharbor_core/trash.hpp"

namespace wrenharbor_core::engine {

namespace {

// Removes the public key from the server's authorized_keys through the remote, by way of
// the remote's temporary folder (removed afterwards); true when the key was there.
Result<bool> uninstall_from_server(rclone::Client& client, const std::string& remote, const std::string& public_key) {
  // The folder must outlive the call below. The return value is computed before temp is destroyed,
  // so uninstall_key still has its path while it works.
  auto temp = sftp::TempDir::make(settings::Settings::dir(), remote);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return sftp::uninstall_key(client, remote, public_key, temp->path());
}

// Both callers report through this sentence: remove_account passes the account's name,
// remove_new_key the server's host. The cause goes through sign_in_error, as the failures of an
// SFTP sign-in do.
std::string key_not_removed(const std::string& name, const Error& cause) {
  return i18n::tf("Cannot remove the key of this computer from .ssh/authorized_keys on the server of \"{name}\": {error}",
                  {{"name", name}, {"error", sftp::sign_in_error(cause.render())}});
}

}  // namespace

// Every check that can refuse comes before the first change, and the move to the Trash is the last
// step that can stop the sign-out. After it, failures are only reported and the work goes on, so
// an unreachable server cannot keep the account here. An unknown id counts as success, so a
// repeated request does no harm.
Result<void> Engine::remove_account(const std::string& id, bool move_to_trash_flag,
                                    const std::vector<fs::path>& shown) {
  if (running && running->account == id)
    return fail(std::string(i18n::t("Wait until the sync of this account is complete, then sign out.")));
  const settings::Account* found = settings.account(id);
  if (!found) return {};
  // A copy, because the entry that found points to is erased below, while the name, folder and
  // remote are still needed afterwards.
  const settings::Account account = *found;
  const std::string folder = settings::display(account.local_dir);

  bool moved = false;
  std::error_code code;
  (void)fs::symlink_status(account.local_dir, code);
  // When the lookup above reported an error, for example because the folder does not exist, the
  // move is skipped and the sign-out goes on.
  if (move_to_trash_flag && !code) {
    const fs::path home = settings::home_dir().value_or(fs::path("/"));
    // The folder is checked against the home folder and the folders of the other accounts right
    // before it moves, since moving it takes along everything inside.
    if (auto checked = settings::check_local_dir(account.local_dir, home, settings.other_account_dirs(id)); !checked)
      return fail(checked.error());
    auto only_here = account.folders_only_here();
    if (!only_here)
      return fail(Error(only_here.error().message()).context(i18n::tf("cannot read {file}", {{"file", folder}})));
    // Only the last path component counts, in normalised form, so an accented letter matches
    // whether it is stored as one character or as a letter plus accent. With "Photos" shown and
    // "Photos" and "Notes" only here, missing becomes "Notes" and the sign-out is refused.
    std::set<std::string> shown_names;
    for (const auto& path : shown) shown_names.insert(settings::nfc(path.filename().string()));
    std::string missing;
    for (const auto& name : *only_here) {
      if (shown_names.contains(settings::nfc(name))) continue;
      if (!missing.empty()) missing += ", ";
      missing += name;
    }
    if (!missing.empty())
      return fail(i18n::tf("Wrenharbor did not sign out of \"{name}\". These folders are only on this computer, and the sign-out window did not show them: {folders}. Sign out again to see them.",
                           {{"name", account.name}, {"folders", missing}}));
    // Nothing has been changed yet, so a failure here leaves the account fully signed in.
    if (auto trashed = move_to_trash(account.local_dir); !trashed)
      return fail(std::move(trashed.error())
                      .context(i18n::tf("Cannot move {folder} to the Trash. Wrenharbor did not sign out", {{"folder", folder}})));
    moved = true;
  }

  // This computer's key goes with the account: first from the server, then its file.
  const fs::path key_file = sftp::key_file(settings::Settings::dir(), id);
  // The link itself is examined, not its target, so a dangling link counts as present and is
  // deleted too.
  if (fs::exists(fs::symlink_status(key_file, code)) && !code) {
    if (const auto public_key = sftp::existing_public_key(key_file)) {
      // This logs in through the remote, so it has to run before the key file and the remote are
      // deleted.
      auto removed = uninstall_from_server(rclone.client(), id, *public_key);
      if (!removed)
        error(std::nullopt, key_not_removed(account.name, removed.error()));
      else if (*removed)
        log(std::nullopt, i18n::tf("Wrenharbor removed the key of this computer from the server of \"{name}\".",
                                   {{"name", account.name}}));
    }
    // Reached also when no public key could be read or the server could not be changed: the local
    // key goes in any case.
    fs::remove(key_file, code);
    if (code)
      error(std::nullopt, i18n::tf("Cannot remove {folder}: {error}",
                                   {{"folder", settings::display(key_file)}, {"error", code.message()}}));
  }

  // From here found no longer points to this account; use the copy.
  std::erase_if(settings.accounts, [&](const settings::Account& a) { return a.id == id; });
  runtimes.erase(id);

  const fs::path filters = settings::Settings::filters_file(id);
  // The results of these removals are not read: a file that does not exist is no reason to stop.
  fs::remove(filters, code);
  fs::remove(fs::path(filters.string() + ".md5"), code);
  fs::remove(settings::Settings::snapshot_file(id), code);
  clear_run_mark(id);
  listings::remove_listings(settings::Settings::bisync_dir(),
                            listings::session_name(account.local_dir, account.remote_fs()));

  // The remote carries the account's id as its name. If rclone cannot delete it, the account is
  // still dropped from the settings.
  if (auto deleted = rclone.client().call("config/delete", rclone::Json{{"name", id}}); !deleted)
    error(std::nullopt, i18n::tf("Cannot remove the rclone remote: {error}", {{"error", deleted.error().render()}}));
  save();
  if (moved)
    log(std::nullopt, i18n::tf("You signed out of \"{name}\". Its folder {folder} is in the Trash.",
                               {{"name", account.name}, {"folder", folder}}));
  else
    log(std::nullopt, i18n::tf("You signed out of \"{name}\". Its folder {folder} stays on this computer.",
                               {{"name", account.name}, {"folder", folder}}));
  return {};
}

// Undoes a key installation when a new sign-in fails later on. The remote must still exist and be
// able to log in. The host serves only the error message and stays empty when the configuration
// cannot be read.
void Engine::remove_new_key(const std::string& remote, const std::string& public_key) {
  std::string host;
  if (auto config = rclone.client().call("config/get", rclone::Json{{"name", remote}}); config && config->is_object()) {
    const auto found = config->find("host");
    if (found != config->end() && found->is_string()) host = found->get<std::string>();
  }
  // The failure is reported here and not returned, so the caller can go on to deliver the error
  // that ended the sign-in.
  if (auto removed = uninstall_from_server(rclone.client(), remote, public_key); !removed)
    error(std::nullopt, key_not_removed(host, removed.error()));
}

}  // namespace wrenharbor_core::engine
