// The watch of the accounts' local folders: new top-level folders are reported once per
// change of the list, and the local-only and conflict lists are kept tidy. Also the probe
// for online folders that rclone cannot list.
#include <algorithm>
#include <thread>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

namespace {

// This text is searched for inside the rendered error, both when a listing fails to start and when
// its job ends with an error.
constexpr std::string_view unlistable_marker = "invalidResourceId: ObjectHandle is Invalid";

}  // namespace

void Engine::check_all_local_folders() {
  last_scan = Clock::now();
  // The ids are copied first, so the loop holds no reference into the accounts while each check
  // changes and saves the settings.
  std::vector<std::string> ids;
  ids.reserve(settings.accounts.size());
  for (const auto& account : settings.accounts) ids.push_back(account.id);
  for (const auto& id : ids) check_local_folders(id);
}

void Engine::check_local_folders(const std::string& id) {
  const bool syncing = running && running->account == id;
  settings::Account* account = settings.account(id);
  if (!account) return;
  bool pruned = account->prune_local_only();
  // The conflict list is left alone while this account syncs; a check outside the run prunes it.
  if (!syncing && account->prune_conflicts()) pruned = true;
  std::vector<std::string> folders = account->new_local_folders();
  if (pruned) save();

  auto runtime = runtimes.find(id);
  if (runtime == runtimes.end()) return;
  std::optional<std::vector<std::string>>& reported = runtime->second.reported_folders;
  // An unset list differs from an empty one, so the first check sends its event even when there is
  // no new folder.
  if (reported && *reported == folders) return;
  const std::vector<std::string> previous = reported.value_or(std::vector<std::string>{});
  reported = folders;
  // With {A} reported and {A, B} found, only B is logged, but the event carries both. If B then
  // goes away, nothing is logged and the event carries {A}; a B that comes back is logged again.
  for (const auto& name : folders) {
    if (std::find(previous.begin(), previous.end(), name) != previous.end()) continue;
    log(id, i18n::tf("\"{name}\" is a new folder on this computer. It does not sync until you select it in Overview.",
                     {{"name", name}}));
  }
  emitter.send(Event{Event::NewFolders{id, std::move(folders)}});
}

// Blocks the caller while it probes the folders one after another. All share one limit of 15
// seconds: if the first takes 12, the rest have 3. A folder missing from the result may be
// listable, have failed otherwise or not have been probed in time.
std::vector<std::string> Engine::unlistable_folders(const std::string& id, const std::vector<std::string>& folders) {
  std::vector<std::string> found;
  const settings::Account* account = settings.account(id);
  if (!account) return found;
  const std::string remote = account->remote_fs();
  const auto deadline = Clock::now() + std::chrono::seconds(15);

  for (const auto& folder : folders) {
    if (Clock::now() >= deadline) continue;
    // Started as a job, a slow listing can be polled and stopped at the deadline.
    auto started = rclone.client().call(
        "operations/list",
        rclone::Json{{"fs", remote}, {"remote", folder}, {"opt", {{"dirsOnly", true}}}, {"_async", true}});
    if (!started) {
      if (started.error().render().find(unlistable_marker) != std::string::npos) found.push_back(folder);
      continue;
    }
    auto job_it = started->is_object() ? started->find("jobid") : started->end();
    if (!started->is_object() || job_it == started->end() || !job_it->is_number_integer() ||
        job_it->get<std::int64_t>() < 0)
      continue;
    const std::int64_t job = job_it->get<std::int64_t>();
    const rclone::Json job_param{{"jobid", job}};
    while (true) {
      auto status = rclone.client().call("job/status", job_param);
      if (!status) {
        (void)rclone.client().call("job/stop", job_param);
        break;
      }
      if (status->is_object() && status->value("finished", false) == true) {
        auto error_it = status->find("error");
        if (error_it != status->end() && error_it->is_string()) {
          const auto text = error_it->get<std::string>();
          if (!text.empty() && text.find(unlistable_marker) != std::string::npos) found.push_back(folder);
        }
        break;
      }
      // Checked after the status, so a job that finished during the last sleep still counts.
      if (Clock::now() >= deadline) {
        (void)rclone.client().call("job/stop", job_param);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  return found;
}

}  // namespace wrenharbor_core::engine
