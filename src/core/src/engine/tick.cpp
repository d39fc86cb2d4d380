// The engine's periodic step: the watch of the rclone daemon, the daily release check,
// the running downloads and the choice of the next sync.
#include <algorithm>
#include <exception>
#include <thread>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

using std::chrono::seconds;

// Whole seconds from `since` to `now`, as the schedule counts them.
std::int64_t whole_seconds(Clock::time_point since, Clock::time_point now) {
  return std::chrono::duration_cast<seconds>(now - since).count();
}

// A daemon that stopped by itself is restarted up to three times within 600 s; the fourth
// stop in that window is fatal and ends the watch.
void watch_daemon(Engine& engine) {
  if (engine.restart_pending || engine.rclone_stops.size() > 3) return;
  const auto status = engine.rclone.exited();
  if (!status) return;
  const std::string log = settings::display(settings::Settings::log_file());
  const auto now = Clock::now();
  std::erase_if(engine.rclone_stops, [&](Clock::time_point stop) { return whole_seconds(stop, now) >= 600; });
  const std::size_t kept = engine.rclone_stops.size();
  engine.rclone_stops.push_back(now);
  if (kept <= 2) {
    engine.error(std::nullopt, i18n::tf("rclone stopped ({status}). Wrenharbor starts it again. The details are in {file}.",
                                        {{"status", *status}, {"file", log}}));
    engine.restart_pending = true;
    return;
  }
  engine.emitter.send(Event{Event::Fatal{i18n::tnf(
      engine.rclone_stops.size(),
      "rclone stopped {n} time in 10 minutes ({status}). Security software can stop it. The details are in {file}.",
      "rclone stopped {n} times in 10 minutes ({status}). Security software can stop it. The details are in {file}.",
      {{"status", *status}, {"file", log}})}});
}

bool skipped(const Engine& engine, const settings::Account& account) {
  if (account.awaiting_selection || account.needs_sign_in) return true;
  return engine.sign_in && engine.sign_in->again && engine.sign_in->remote == account.id;
}

// The account that should sync next, or none: the priority account, then a requested
// sync, then an account that is due. Clears a priority that cannot sync any more.
// `hold` is set when the priority account waits for its own sign-in to end.
std::optional<std::string> next_sync(Engine& engine, bool& hold) {
  hold = false;
  if (engine.priority) {
    const settings::Account* account = engine.settings.account(*engine.priority);
    if (!account || account->awaiting_selection || account->needs_sign_in) {
      engine.priority.reset();
    } else if (engine.sign_in && engine.sign_in->again && engine.sign_in->remote == account->id) {
      hold = true;
      return std::nullopt;
    } else {
      return account->id;
    }
  }
  if (engine.runtimes.empty()) return std::nullopt;
  for (const auto& account : engine.settings.accounts) {
    auto runtime = engine.runtimes.find(account.id);
    if (runtime == engine.runtimes.end() || skipped(engine, account)) continue;
    if (runtime->second.requested) return account.id;
  }
  const auto now = Clock::now();
  // Compared in seconds: a long interval in the clock's own unit would overflow.
  const std::int64_t interval = engine.settings.sync_interval().count();
  for (const auto& account : engine.settings.accounts) {
    auto runtime = engine.runtimes.find(account.id);
    if (runtime == engine.runtimes.end() || skipped(engine, account)) continue;
    const Runtime& state = runtime->second;
    if (!state.last_sync || whole_seconds(*state.last_sync, now) >= interval) return account.id;
    const bool waiting = !account.pending_free.empty() || !account.pending_pin.empty() || !account.pending_unpin.empty();
    if (waiting && state.last_ok) return account.id;
  }
  return std::nullopt;
}

}  // namespace

void Engine::check_update() {
  if (!update_wanted || !settings.check_updates) return;
  const auto now = Clock::now();
  if (last_update_check && whole_seconds(*last_update_check, now) < 86400) return;
  last_update_check = now;
  try {
    std::thread([events = emitter] {
      auto found = update::check();
      if (found && *found) events.send(Event{Event::UpdateAvailable{**found}});
    }).detach();
  } catch (const std::exception&) {
    // No thread for the check: it is tried again a day later.
  }
}

// A running job is polled every sixteenth of the time it has run, from 20 ms up to the
// tick's 500 ms: a short run's end is seen within tens of milliseconds, and a long one costs
// a few polls a second at most, whose delay stays a small share of the run's time. While
// the daemon's log is watched, its writes tell the end: rclone writes a bisync job's lines
// when the job ends, a job that fails at its start (a lock of another run, a changed filter
// file) too. Then the job is polled at the tick's pace only, for its progress. Every poll
// costs rclone time that the job would have had.
std::chrono::milliseconds Engine::tick_wait() const {
  constexpr std::chrono::milliseconds tick{500};
  constexpr std::chrono::milliseconds first{20};
  if (!running || running->job_id == 0 || running->log_watched) return tick;
  const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - running->job_started);
  return std::clamp(ran / 16, first, tick);
}

void Engine::tick() {
  watch_daemon(*this);
  check_update();
  poll_downloads();

  if (running) {
    poll_job();
    return;
  }
  if (restart_pending) {
    restart_rclone();
    return;
  }
  if (whole_seconds(last_scan, Clock::now()) > 4) check_all_local_folders();

  bool hold = false;
  const auto account = next_sync(*this, hold);
  if (account) start_sync(*account);
}

}  // namespace wrenharbor_core::engine
