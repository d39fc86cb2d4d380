// The tick's polling of the running placeholder downloads: progress for the window, and
// for a finished job the file moved into place (or the placeholder put back).
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"

namespace wrenharbor_core::engine {

namespace {

std::optional<std::uint64_t> unsigned_member(const rclone::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The error of a finished download job, or none for success.
std::optional<std::string> job_error(const rclone::Json& status) {
  if (rclone::is_true(status, "success")) return std::nullopt;
  auto it = status.find("error");
  if (it != status.end() && it->is_string()) return it->get<std::string>();
  return std::string(i18n::t("unknown error"));
}

}  // namespace

void Engine::poll_downloads() {
  if (downloads.empty()) return;
  std::vector<DownloadProgress> progress;
  std::size_t index = 0;
  while (index < downloads.size()) {
    Download& current = downloads[index];
    auto status = rclone.client().call("job/status", rclone::Json{{"jobid", current.job_id}});
    if (status && status->is_object() && !rclone::is_true(*status, "finished")) {
      auto stats = rclone.client().call("core/stats", rclone::Json{{"group", "job/" + std::to_string(current.job_id)}});
      const rclone::Json empty = rclone::Json::object();
      const rclone::Json& values = stats ? *stats : empty;
      DownloadProgress entry{current.account, current.path, unsigned_member(values, "bytes").value_or(0), std::nullopt};
      if (auto total = unsigned_member(values, "totalBytes"); total && *total > 0) entry.total = *total;
      progress.push_back(std::move(entry));
      ++index;
      continue;
    }

    std::optional<std::string> failure;
    if (!status)
      failure = status.error().render();
    else
      failure = job_error(status->is_object() ? *status : rclone::Json::object());

    const settings::Account* found = settings.account(current.account);
    // rclone forgets a finished job after a minute: a whole partial file is a success, and
    // only one known to differ from the online file is a failure. When the two cannot be
    // compared, the partial file stays and a later tick compares again, a bounded number
    // of times.
    if (found && !status && failure->find("job not found") != std::string::npos) {
      bool waits = current.check_after && Clock::now() < *current.check_after;
      if (!waits) {
        auto complete = download_complete(*found, current);
        if (complete && *complete) {
          failure.reset();
        } else if (!complete) {
          if (++current.failed_checks < download_checks) {
            current.check_after = Clock::now() + download_check_delay;
            waits = true;
          } else {
            failure = complete.error().render();
          }
        }
      }
      if (waits) {
        auto partial = ondemand::stamp(found->local_dir, ondemand::partial_path(current.path));
        progress.push_back(DownloadProgress{current.account, current.path, partial ? partial->size : 0, std::nullopt});
        ++index;
        continue;
      }
    }

    Download done = std::move(current);
    downloads.erase(downloads.begin() + static_cast<std::ptrdiff_t>(index));
    if (!found) continue;
    const settings::Account account = *found;

    if (!failure) {
      if (auto moved = ondemand::finish_download(account.local_dir, done.path); !moved) {
        failure = moved.error().message();
      } else {
        const auto file = ondemand::OnDemand::file(account.id);
        auto record = with_context(ondemand::OnDemand::load(file),
                                   std::string(i18n::t("cannot read the list of the files that are only online")));
        if (!record) {
          failure = record.error().render();
        } else {
          record->forget(done.path);
          if (auto saved = record->save(file); !saved) failure = saved.error().render();
        }
      }
    }

    if (failure) {
      ondemand::remove_partial(account.local_dir, done.path);
      (void)ondemand::make_placeholder(account.local_dir, done.path);
      error(account.id, i18n::tf("Cannot download {file}: {error}", {{"file", done.path}, {"error", *failure}}));
      continue;
    }

    log(account.id, i18n::tf("\"{file}\" is now on this computer.", {{"file", done.path}}));
    // The file came from the cloud: the next run must not count it as a change made here.
    if (auto runtime = runtimes.find(account.id); runtime != runtimes.end() && runtime->second.snapshot) {
      auto& stored = *runtime->second.snapshot;
      const auto local = ondemand::stamp(account.local_dir, done.path);
      if (local && local->modified && stored.matches(account.id, account.local_dir) &&
          account.is_synced_path(done.path))
        stored.files.insert_or_assign(done.path,
                                      snapshot::FileEntry{local->size, local->modified->sec, local->modified->nsec});
    }
    if (done.mod_time && settings::nfc(done.path) == settings::nfd(done.path)) {
      auto online = stat_file(account.remote_fs(), done.path);
      auto local = stat_file(settings::display(account.local_dir), done.path);
      if (online && local && online->size == done.size && online->mod_time == *done.mod_time &&
          local->size == online->size) {
        auto local_line = listing_lines(*local);
        auto online_line = listing_lines(*online);
        auto runtime = runtimes.find(account.id);
        if (local_line && online_line && runtime != runtimes.end())
          runtime->second.downloaded_lines.emplace_back(*local_line, *online_line);
      }
    }
    if (done.open) emitter.send(Event{Event::OpenFile{account.id, account.local_dir / done.path}});
  }
  emitter.send(Event{Event::Downloads{std::move(progress)}});
}

}  // namespace wrenharbor_core::engine
