// The end of a sync: the result recorded, credentials checked after a failure, the
// window told, and the sign-out that waited for this last sync.
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::engine {

void Engine::finish(const std::string& id, bool ok, std::string text) {
  if (auto runtime = runtimes.find(id); runtime != runtimes.end()) {
    runtime->second.last_ok = ok;
    if (ok) runtime->second.job_lost = false;
  }

  if (!ok) {
    check_sign_in(id, text);
    const settings::Account* account = settings.account(id);
    const providers::Provider* provider = account ? providers::provider(account->provider) : nullptr;
    if (provider && provider->rclone_type == "sftp" && !signin::expired(text)) {
      (void)rclone.client().call("fscache/clear", rclone::Json::object());
      auto listed = list_dir(id, "");
      if (!listed) {
        const std::string listing_error = listed.error().render();
        if (sftp::host_key_changed(listing_error))
          error(id, i18n::tf("The sync stopped: {reason}", {{"reason", sftp::sign_in_error(listing_error)}}));
        check_sign_in(id, listing_error);
      }
    }
  }

  emitter.send(Event{Event::SyncEnded{id, text, ok}});
  emitter.send(Event{Event::SettingsChanged{settings}});
  if (std::exchange(settings_unsaved, false))
    if (auto saved = settings.save(); !saved)
      error(std::nullopt, i18n::tf("Cannot save the settings: {error}", {{"error", saved.error().render()}}));
  save_snapshot(id);

  if (priority && *priority == id && sign_out_waits_for_next_run) {
    // This run began before the sign-out was asked for; the next one, which the tick starts
    // first, is the last sync.
  } else if (priority && *priority == id) {
    priority.reset();
    std::vector<fs::path> folders = std::exchange(sign_out_folders, {});
    if (ok) {
      if (auto removed = remove_account(id, true, folders); !removed) error(std::nullopt, removed.error().render());
      return;
    }
    const settings::Account* account = settings.account(id);
    error(id, i18n::tf("Wrenharbor did not sign out of \"{name}\", because the last sync failed. The account and its folder stay.",
                       {{"name", account ? account->name : id}}));
  } else if (ok) {
    refresh_about(id);
  }
  check_local_folders(id);
  retired_snapshot.reset();
}

}  // namespace wrenharbor_core::engine
