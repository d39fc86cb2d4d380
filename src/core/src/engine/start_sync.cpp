// Starting a sync: the refusals, the keep changes that may or may not be applied before
// the run, and the hand-over to the bisync start.
#include <system_error>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

// Decides whether one account may sync now, settles its pending pin, unpin and free-up changes,
// and hands the run to start_bisync. `running` is shared by the whole engine, so one sync at a
// time can hold it. start_sync first refuses, then drops unpins if nothing holds them back, then
// applies or defers the remaining changes, and sets `running` only after that. drop_unpins and
// apply_pending report on the folders and then save the settings.
fs::path home_or_root() { return settings::home_dir().value_or(fs::path("/")); }

std::string session_of(const settings::Account& account) {
  return listings::session_name(account.local_dir, account.remote_fs());
}

}  // namespace

// True means the request was taken up, not that the run succeeded: a failed start_bisync is
// reported through finish and still returns true.
bool Engine::start_sync(const std::string& id) {
  if (running) return false;
  const settings::Account* account = settings.account(id);
  if (!account || account->awaiting_selection || account->needs_sign_in) return false;
  if (sign_in && sign_in->again && sign_in->remote == id) return false;

  // Unpinned folders are dropped only before a run that is a resync for a reason known
  // now, without a bisync lock and with the last job's state known.
  const fs::path work_dir = settings::Settings::bisync_dir();
  // With needs_resync set, nothing holds the drop yet; otherwise only an aborted session allows
  // it. A lock holds in either case, and job_lost is looked at only when there is no lock.
  bool hold = account->needs_resync ? false : !listings::aborted(work_dir, session_of(*account));
  if (listings::locked(work_dir, session_of(*account))) {
    hold = true;
  } else if (auto runtime = runtimes.find(id); runtime != runtimes.end()) {
    hold = hold || runtime->second.job_lost;
  }
  const auto drop = account->unpins_to_drop(home_or_root(), settings.other_account_dirs(id));
  if (!hold && !drop.empty()) drop_unpins(id, drop);

  // Looked up again because drop_unpins changes and saves the settings; the tests below must see
  // what is still pending.
  account = settings.account(id);
  if (!account) return false;
  const bool pins = !account->pending_pin.empty() || !account->pending_unpin.empty();
  const bool frees = !account->pending_free.empty();
  std::optional<bool> requested_resync;
  // A pending unpin always lands here, so its folders stay untouched; so do pins and frees when no
  // resync is needed. With needs_resync set and only a pin pending, the other branch applies it
  // and passes the flag on.
  if ((pins || frees) && (!account->needs_resync || !account->pending_unpin.empty())) {
    requested_resync = std::nullopt;
  } else {
    if (pins) apply_pending(id);
    if (frees) free_up(id);
    // Read after both calls, so that a change they make to needs_resync reaches this run.
    const settings::Account* after = settings.account(id);
    requested_resync = after ? after->needs_resync : false;
  }

  running = RunningSync{};
  running->account = id;
  if (priority && *priority == id) sign_out_waits_for_next_run = false;
  auto runtime = runtimes.find(id);
  if (runtime != runtimes.end()) runtime->second.requested = false;

  auto started = start_bisync(requested_resync);
  if (!started) {
    running.reset();
    runtime = runtimes.find(id);
    // next_sync treats an account without last_sync as due at once, so a failed start also counts
    // as a sync time.
    if (runtime != runtimes.end()) runtime->second.last_sync = Clock::now();
    finish(id, false, started.error().render());
  }
  return true;
}

void Engine::drop_unpins(const std::string& id, const std::vector<std::string>& folders) {
  settings::Account* account = settings.account(id);
  if (!account) return;
  const auto results = account->drop_unpins(folders);
  const fs::path local_dir = account->local_dir;
  for (const auto& [folder, outcome] : results) {
    if (outcome) {
      log(id, i18n::tf("\"{folder}\" is now only online.", {{"folder", folder}}));
    } else {
      error(id, i18n::tf("Cannot remove {folder}: {error}",
                         {{"folder", settings::display(local_dir / folder)}, {"error", outcome.error().message()}}));
    }
  }
  save();
}

void Engine::apply_pending(const std::string& id) {
  settings::Account* account = settings.account(id);
  if (!account) return;
  const auto unpinned = account->apply_pending();
  const fs::path local_dir = account->local_dir;
  for (const auto& folder : unpinned) {
    // Joining an absolute name to local_dir would give that name alone, so it is checked before
    // the path is built for remove_all.
    if (!settings::is_safe_relative(folder)) continue;
    // Never remove through a symbolic link on the way: it would delete what it points to.
    if (settings::link_on_path(local_dir, folder)) continue;
    const fs::path path = local_dir / folder;
    std::error_code code;
    // Looks at the entry itself, not at a link's target. A folder that is already gone is passed
    // over without a message.
    const auto status = fs::symlink_status(path, code);
    if (code || status.type() == fs::file_type::not_found) continue;
    fs::remove_all(path, code);
    if (!code) {
      log(id, i18n::tf("\"{folder}\" is now only online.", {{"folder", folder}}));
    } else {
      error(id, i18n::tf("Cannot remove {folder}: {error}",
                         {{"folder", settings::display(path)}, {"error", code.message()}}));
    }
  }
  save();
}

}  // namespace wrenharbor_core::engine
