// The engine's handling of the user's answer in the conflicts dialog.

#include <algorithm>

#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/trash.hpp"

namespace wrenharbor_core::engine {

// Without a version every file stays as it is and only the record goes. With one, the record goes
// only after `conflicts::resolve` succeeds, so a failed attempt can be answered again.
void Engine::resolve_conflict(const std::string& account, const std::string& conflict,
                              const std::optional<std::string>& version) {
  // Only a sync of this same account blocks the answer; one running for another account does not.
  if (running && running->account == account) {
    error(account, std::string(i18n::t("This account syncs now. Wait until the sync is complete.")));
    return;
  }
  auto* record = settings.account(account);
  if (record == nullptr) return;
  auto found = std::find_if(record->conflicts.begin(), record->conflicts.end(),
                            [&](const conflicts::Conflict& c) { return c.path == conflict; });
  if (found == record->conflicts.end()) return;

  auto home = wrenharbor_core::settings::home_dir().value_or(fs::path("/"));
  // The folder is checked before any file is moved, and an unusable one also stops the answer that
  // keeps all versions.
  if (auto usable = wrenharbor_core::settings::check_local_dir(record->local_dir, home,
                                                                settings.other_account_dirs(account));
      !usable) {
    error(account, usable.error().render());
    return;
  }

  if (!version) {
    log(account, i18n::tf("Wrenharbor keeps all versions of \"{file}\".", {{"file", conflict}}));
  } else {
    // Works on a copy of the record, so resolving does not depend on an element inside
    // `record->conflicts`.
    const conflicts::Conflict copy = *found;
    auto resolved = conflicts::resolve(record->local_dir, copy, *version, engine::move_to_trash);
    if (!resolved) {
      std::string reason = resolved.error().render();
      error(account, i18n::tf("Cannot keep the version of \"{file}\": {error}", {{"file", conflict}, {"error", reason}}));
      return;
    }
    log(account,
        i18n::tf(
            "Wrenharbor keeps one version of \"{file}\". The other versions are in the Trash. The next sync sends the change online.",
            {{"file", conflict}}));
    // Only this branch clears the time of the last sync, because keeping all versions changes no
    // file that would have to be sent.
    if (auto runtime = runtimes.find(account); runtime != runtimes.end()) runtime->second.last_sync.reset();
  }
  // Erases by path instead of through `found`, so duplicate records of the same path go together.
  std::erase_if(record->conflicts, [&](const conflicts::Conflict& c) { return c.path == conflict; });
  save();
}

}  // namespace wrenharbor_core::engine
