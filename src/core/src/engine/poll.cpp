// Polling the running bisync job: the files it transferred, its progress, and at its end
// the changes of the run, the recovery from the failures the engine can mend, and the
// end of the sync.
#include <algorithm>
#include <set>
#include <thread>

#include "after_run.hpp"
#include "log_lines.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/read_file.hpp"

namespace wrenharbor_core::engine {

namespace {

using rclone::Json;

std::uint64_t unsigned_or_zero(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return 0;
  return it->get<std::uint64_t>();
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The log text of a finished job ("output" -> "output"), or none.
std::optional<std::string> job_log(const Json& status) {
  if (!status.is_object()) return std::nullopt;
  auto output = status.find("output");
  if (output == status.end()) return std::nullopt;
  return string_member(*output, "output");
}

// An rclone file-system text without its override suffix and trailing slashes.
std::string fs_key(std::string_view text) {
  std::string key = rclone::strip_fs_suffix(text);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

std::string_view mega_limit_reason() {
  return i18n::t("the provider stopped the download, because the transfer limit of your account is used up. A free MEGA account gets more transfer after some hours. Wrenharbor tries again at each sync, and continues where it stopped.");
}

// The first line of the text that holds the marker.
std::optional<std::string> line_with(std::string_view text, std::string_view marker) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (contains(line, marker)) return std::string(line);
    start = end + 1;
  }
  return std::nullopt;
}

// Folders with fewer files than this may see every file change in an ordinary edit.
constexpr std::size_t few_files = 5;

// The number of file lines of a bisync listing; none when it cannot be read.
std::optional<std::size_t> listed_files(const fs::path& listing) {
  // The shared reader: a pipe or a link to a device in the listing's place is no listing.
  auto text = files::read_regular(listing, files::large_file_cap, files::Links::Refuse);
  if (!text) return std::nullopt;
  std::size_t count = 0;
  bool line_start = true;
  for (const char c : *text) {
    if (line_start && c != '#' && c != '\n') ++count;
    line_start = c == '\n';
  }
  return count;
}

// True only when both listings can be read and each holds fewer than `few_files` files.
bool few_files_on_both_sides(const fs::path& path1, const fs::path& path2) {
  const auto one = listed_files(path1);
  const auto two = listed_files(path2);
  return one && two && *one < few_files && *two < few_files;
}

// The files that the job's log says were copied from this computer online: the "Copied"
// lines of the sections in which bisync copies to Path2, on a full sync and on an ordinary
// run alike. The names are relative to the account's folders, as rclone spells them.
std::vector<std::string> sent_online(std::string_view log) {
  constexpr std::string_view level = " INFO  : ";
  constexpr std::string_view copied = ": Copied (";
  std::vector<std::string> names;
  bool to_path2 = false;
  for (const std::string_view line : lines_of(log)) {
    if (contains(line, "Resync is copying files to") || contains(line, "Do queued copies to")) {
      to_path2 = line.ends_with("- Path2");
      continue;
    }
    if (!to_path2 || !line.ends_with(")")) continue;
    const auto at = line.find(level);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + level.size());
    const auto marker = rest.rfind(copied);
    if (marker == std::string_view::npos || marker == 0) continue;
    names.emplace_back(rest.substr(0, marker));
  }
  return names;
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total_files, std::uint64_t bytes,
                          std::uint64_t total_bytes) {
  const std::string done_text = i18n::integer(done);
  const std::string size = i18n::bytes(bytes);
  const std::string total = i18n::bytes(total_bytes);
  return i18n::tnf(total_files, "{done} of {n} file · {size} of {total}", "{done} of {n} files · {size} of {total}",
                   {{"done", done_text}, {"size", size}, {"total", total}});
}

bool found_no_changes(std::string_view log) {
  for (const std::string_view line : lines_of(log)) {
    // The whole line, after the date and time: a file's name at the end of a line of its
    // own could end the same way.
    constexpr std::string_view message = "INFO  : No changes found";
    if (!line.ends_with(message)) continue;
    const std::string_view stamp = line.substr(0, line.size() - message.size());
    if (stamp.find_first_not_of("0123456789/:. ") == std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> unreadable_folder(const Json& status) {
  const auto log = job_log(status);
  if (!log) return std::nullopt;
  std::string_view text = *log;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!contains(line, "invalidResourceId: ObjectHandle is Invalid")) continue;
    const auto error_at = line.find("ERROR : ");
    if (error_at == std::string_view::npos) continue;
    std::string_view after = line.substr(error_at + 8);
    auto marker = after.find(": error reading source directory:");
    if (marker == std::string_view::npos) marker = after.find(": error listing:");
    if (marker == std::string_view::npos) continue;
    const std::string folder(after.substr(0, marker));
    if (settings::is_safe_relative(folder) && folder.find('/') == std::string::npos) return folder;
  }
  return std::nullopt;
}

LiveTransfers Engine::report_transfers() {
  LiveTransfers live;
  if (!running) return live;
  const std::string id = running->account;
  const std::int64_t job = running->job_id;
  auto reply = rclone.client().call("core/transferred", Json{{"group", "job/" + std::to_string(job)}});
  if (!reply) return live;

  const settings::Account* found = settings.account(id);
  const std::string remote = found ? fs_key(found->remote_fs()) : std::string();
  if (reply->is_object() && reply->contains("transferred") && (*reply)["transferred"].is_array()) {
    for (const Json& entry : (*reply)["transferred"]) {
      if (!entry.is_object()) continue;
      if (rclone::is_true(entry, "checked")) continue;
      const auto name = string_member(entry, "name");
      if (!name) continue;
      const Json none;
      const std::string key = entry.value("group", none).dump() + "|" + *name + "|" + entry.value("started_at", none).dump();
      if (!running->transfer_keys.insert(key).second) continue;
      if (auto failure = string_member(entry, "error"); failure && !failure->empty()) {
        // Kept as rclone names the file: the blocked and skipped names go back to rclone.
        live.errors.emplace_back(*name, *failure);
        continue;
      }
      const auto dst = string_member(entry, "dstFs");
      if (!dst || dst->empty()) continue;
      const auto src = string_member(entry, "srcFs");
      if (src && *src == *dst) continue;
      const bool downloaded = src && fs_key(*src) == remote;
      // rclone reports names in its own encoding; the files here have their real names.
      live.changes.push_back(
          {rclone::local_name(*name), downloaded ? snapshot::ChangeKind::Downloaded : snapshot::ChangeKind::Uploaded});
    }
  }

  settings::Account* account = settings.account(id);
  if (!account) return live;
  const std::string provider(providers::provider_label(account->provider));
  bool changed = false;
  std::vector<std::string> infos;
  std::vector<std::string> errors;
  for (const auto& [name, failure] : live.errors) {
    if (contains(failure, "malwareDetected") || contains(failure, "cannotDownloadAbusiveFile")) {
      if (account->blocked_files.insert(name).second) {
        ++running->skipped_count;
        changed = true;
        infos.push_back(i18n::tf("{provider} blocks \"{file}\": it marks the file as infected with a virus. Wrenharbor skips this file. To download blocked files, turn on \"Download blocked files\" in Settings.",
                                 {{"provider", provider}, {"file", rclone::local_name(name)}}));
      }
    } else if (account->provider == "iclouddrive" && contains(failure, "corrupted on transfer: sizes differ")) {
      if (account->skipped_files.insert(name).second) {
        ++running->skipped_count;
        changed = true;
        infos.push_back(i18n::tf("iCloud gives \"{file}\" only as an archive: it is a macOS package, for example a GarageBand or Logic project. Wrenharbor skips it. It stays in iCloud.",
                                 {{"file", rclone::local_name(name)}}));
      }
    } else if (contains(failure, "509 Bandwidth Limit Exceeded")) {
      if (!running->bandwidth_shown) {
        running->bandwidth_shown = true;
        errors.push_back(i18n::tf("Cannot copy \"{file}\": {reason}",
                                  {{"file", rclone::local_name(name)}, {"reason", mega_limit_reason()}}));
      }
    } else if (running->error_names.insert(name).second) {
      errors.push_back(
          i18n::tf("Cannot sync \"{file}\": {error}", {{"file", rclone::local_name(name)}, {"error", failure}}));
    }
  }
  if (settings.download_blocked_files)
    for (const auto& change : live.changes)
      if (account->blocked_files.erase(change.path) > 0) changed = true;

  std::vector<snapshot::FileChange> kept;
  for (const auto& change : live.changes)
    if (running->reported_paths.insert(settings::nfc(change.path)).second) kept.push_back(change);
  snapshot::mark_conflicts(kept, running->conflicts, true);
  if (account->add_conflicts(running->conflicts)) changed = true;
  running->changed_count += kept.size();

  for (auto& text : infos) log(id, std::move(text));
  for (auto& text : errors) error(id, std::move(text));
  if (changed) save();
  if (!kept.empty()) {
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    emitter.send(Event{Event::SyncChanges{id, std::move(kept)}});
  }
  return live;
}

namespace {

void send_progress(Engine& engine) {
  const std::string id = engine.running->account;
  auto stats = engine.rclone.client().call("core/stats", Json{{"group", "job/" + std::to_string(engine.running->job_id)}});
  if (!stats) return;
  const std::uint64_t bytes = unsigned_or_zero(*stats, "bytes");
  const std::uint64_t total_bytes = unsigned_or_zero(*stats, "totalBytes");
  const std::uint64_t total_files = unsigned_or_zero(*stats, "totalTransfers");
  std::string text = total_files > 0
                         ? progress_text(unsigned_or_zero(*stats, "transfers"), total_files, bytes, total_bytes)
                         : std::string(i18n::t("Checking for changes…"));
  std::optional<float> fraction;
  if (total_bytes > 0)
    fraction = static_cast<float>(std::min(1.0, static_cast<double>(bytes) / static_cast<double>(total_bytes)));

  const settings::Account* account = engine.settings.account(id);
  const std::string remote = account ? fs_key(account->remote_fs()) : std::string();
  std::vector<Transfer> transfers;
  if (stats->is_object() && stats->contains("transferring") && (*stats)["transferring"].is_array()) {
    for (const Json& entry : (*stats)["transferring"]) {
      const auto name = string_member(entry, "name");
      if (!name) continue;
      const auto src = string_member(entry, "srcFs");
      Transfer transfer{rclone::local_name(*name), !(src && fs_key(*src) == remote), std::nullopt};
      if (auto it = entry.find("percentage"); it != entry.end() && it->is_number())
        transfer.fraction = static_cast<float>(std::clamp(it->get<double>() / 100.0, 0.0, 1.0));
      transfers.push_back(std::move(transfer));
    }
  }
  engine.emitter.send(Event{Event::SyncProgress{id, std::move(text), std::move(transfers), fraction}});
}

}  // namespace

void Engine::report_changes(std::string_view job_log) {
  if (!running) return;
  const std::string id = running->account;
  if (auto runtime = runtimes.find(id); runtime != runtimes.end()) runtime->second.lock_released = false;
  if (!running->snapshot) return;
  const settings::Account* found = settings.account(id);
  auto runtime = runtimes.find(id);
  if (!found || runtime == runtimes.end()) return;
  const settings::Account account = *found;
  snapshot::Snapshot before = std::move(*running->snapshot);
  running->snapshot.reset();

  std::vector<snapshot::FileChange> changes;
  const auto& stored = runtime->second.snapshot;
  // A full sync deletes nothing and sends only what is missing online: what is gone here
  // since the last sync was not deleted online, it came back. Without the last sync's
  // snapshot, too, only rclone knows what it sent online.
  const bool compared = !running->resync && stored && stored->matches(before.remote, before.local_dir);
  if (!compared) {
    // Each file of the folder that the job's log names as copied online and that the
    // transfer list did not tell.
    std::set<std::string> sent;
    for (auto& name : sent_online(job_log))
      if (before.files.contains(name) && account.is_synced_path(name) &&
          !running->reported_paths.contains(settings::nfc(name)))
        sent.insert(std::move(name));
    for (auto& name : sent) changes.push_back({name, snapshot::ChangeKind::Uploaded});
  } else if (running->changes_reported) {
    auto added = snapshot::added(*stored, before, snapshot::ChangeKind::Uploaded);
    changes.insert(changes.end(), added.begin(), added.end());
  } else {
    for (auto& change :
         snapshot::diff(*stored, before, snapshot::ChangeKind::Uploaded, snapshot::ChangeKind::DeletedOnline))
      if (account.is_synced_path(change.path)) changes.push_back(std::move(change));
  }
  running->changes_reported = true;
  // The folder read while the end was awaited holds when nothing that decides it changed.
  std::optional<AfterRun> ahead = std::exchange(running->folder_ahead, std::nullopt);
  const bool ahead_holds = ahead && running->ahead_account == account;
  AfterRun run = ahead_holds ? std::move(*ahead) : folder_after_run(account, std::move(before), running->job_started);
  snapshot::Snapshot after = std::move(run.after);
  for (auto& change : run.changes) changes.push_back(std::move(change));
  std::erase_if(changes, [&](const snapshot::FileChange& change) {
    const bool deletion =
        change.kind == snapshot::ChangeKind::DeletedHere || change.kind == snapshot::ChangeKind::DeletedOnline;
    return !deletion && running->reported_paths.contains(settings::nfc(change.path));
  });
  // A folder here that cannot be read is missing from the snapshots, not deleted: its files
  // are no change, and the stored snapshot keeps them for the run that can read it again.
  for (const auto& [folder, here] : runtime->second.unreadable_folders) {
    if (!here) continue;
    const std::string name = settings::nfc(rclone::local_name(folder));
    std::erase_if(changes,
                  [&](const auto& change) { return settings::is_at_or_below(settings::nfc(change.path), name); });
    if (!stored) continue;
    for (const auto& [path, entry] : stored->files)
      if (settings::is_at_or_below(settings::nfc(path), name)) after.files.emplace(path, entry);
  }
  snapshot::mark_conflicts(changes, running->conflicts, false);
  const auto found_conflicts = running->conflicts;
  running->changed_count += changes.size();

  // After most runs the folder is as it was: the file already holds this list, unless it
  // was removed. Otherwise it is written once the end of the sync was told
  // (`save_snapshot`): it is read only when the engine starts.
  std::error_code missing;
  if (!runtime->second.snapshot_on_disk || !stored || *stored != after ||
      !fs::exists(settings::Settings::snapshot_file(id), missing))
    runtime->second.snapshot_on_disk = false;
  // The snapshot it replaces is freed once the end of the sync was told.
  retired_snapshot = std::exchange(runtime->second.snapshot, std::move(after));

  if (settings::Account* live = settings.account(id); live && live->add_conflicts(found_conflicts)) save();
  if (!changes.empty()) emitter.send(Event{Event::SyncChanges{id, std::move(changes)}});
}

std::optional<fs::path> prior_lock(std::string_view text, const fs::path& own_lock) {
  constexpr std::string_view marker = "prior lock file found:";
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + marker.size());
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
  const fs::path path{std::string(rest)};
  if (!path.is_absolute() || path.extension() != ".lck" || path.parent_path().filename() != "bisync")
    return std::nullopt;
  // rclone's output also quotes the account's file names: only the session's own lock in the
  // bisync work folder is ever rewritten.
  if (path.lexically_normal() != own_lock.lexically_normal()) return std::nullopt;
  return path;
}

namespace {

// Whether a bisync job other than the downloads still runs in this daemon.
bool daemon_runs_other_jobs(Engine& engine) {
  auto list = engine.rclone.client().call("job/list", Json::object());
  if (!list) return true;  // cannot tell: keep the lock
  auto running_ids = list->find("runningIds");
  if (running_ids == list->end() || !running_ids->is_array()) return true;
  for (const Json& value : *running_ids) {
    if (!value.is_number_integer()) continue;
    const auto job = value.get<std::int64_t>();
    if (std::any_of(engine.downloads.begin(), engine.downloads.end(),
                    [&](const Download& download) { return download.job_id == job; }))
      continue;
    // Every call is a job; the listing call itself has ended by now.
    auto status = engine.rclone.client().call("job/status", Json{{"jobid", job}});
    if (status && rclone::is_true(*status, "finished")) continue;
    if (!status && contains(status.error().render(), "job not found")) continue;
    return true;
  }
  return false;
}

// The stale-lock rule: releases a bisync lock that no live run holds, once in a row; true
// when it did.
bool release_stale_lock(Engine& engine, const std::string& id, std::string_view error_text) {
  const settings::Account* account = engine.settings.account(id);
  if (!account) return false;
  const auto lock = prior_lock(error_text, settings::Settings::bisync_dir() /
                                               (listings::session_name(account->local_dir, account->remote_fs()) +
                                                ".lck"));
  if (!lock) return false;
  auto runtime = engine.runtimes.find(id);
  if (runtime == engine.runtimes.end() || runtime->second.lock_released) return false;
  const auto content = listings::read_lock(*lock);
  if (!content) return false;
  if (content->pid) {
    if (*content->pid == engine.rclone.pid()) {
      if (engine.running || daemon_runs_other_jobs(engine)) return false;
    } else if (listings::process_alive(*content->pid)) {
      return false;
    }
  }
  if (!listings::release_lock(*lock, content->pid)) return false;
  runtime->second.lock_released = true;
  engine.log(id, std::string(i18n::t("An earlier sync stopped before its end and left a lock. Wrenharbor releases it and syncs again.")));
  return true;
}

}  // namespace

namespace {

// Tells where a full sync put the copies on this computer that it replaced, or removes the
// folder it had for them when it replaced none.
void report_replaced_copies(Engine& engine, const std::string& id, const std::optional<fs::path>& dir) {
  if (!dir) return;
  std::error_code code;
  bool any = false;
  for (fs::recursive_directory_iterator it(*dir, code), end; !code && it != end; it.increment(code)) {
    std::error_code type_code;
    if (!it->is_directory(type_code) || type_code) {
      any = true;
      break;
    }
  }
  if (code && code != std::errc::no_such_file_or_directory) return;  // cannot tell: keep it, say nothing
  if (!any) {
    if (!code) fs::remove_all(*dir, code);
    fs::remove(dir->parent_path(), code);                // the account's folder, when empty
    fs::remove(dir->parent_path().parent_path(), code);  // and the one of all accounts
    return;
  }
  engine.log(id, i18n::tf("The full sync replaced files on this computer with newer versions from online. Wrenharbor kept the replaced copies in {folder}.",
                          {{"folder", settings::display(*dir)}}));
}

}  // namespace

namespace {

// Whether the end of a job has to read its transfer list. The list tells what nothing else
// does: the files of a full sync or of a run without the last snapshot to compare with, the
// side each conflict copy came from, and the transfers that failed. A run that found nothing
// to do transferred nothing, and an ordinary run that went well without a conflict or an
// error is told whole by the snapshots before and after it; asking for the list would only
// delay its end.
bool end_needs_transfers(const Engine& engine, std::string_view log, bool succeeded) {
  if (found_no_changes(log)) return false;
  const RunningSync& running = *engine.running;
  if (!succeeded || running.resync || running.changes_reported || !running.snapshot || running.walk_raced) return true;
  const auto runtime = engine.runtimes.find(running.account);
  if (runtime == engine.runtimes.end()) return true;
  const auto& stored = runtime->second.snapshot;
  if (!stored || !stored->matches(running.snapshot->remote, running.snapshot->local_dir)) return true;
  const settings::Account* account = engine.settings.account(running.account);
  if (!account || (engine.settings.download_blocked_files && !account->blocked_files.empty())) return true;
  return contains(log, " ERROR : ") || contains(lower_ascii(log), "conflict");
}

}  // namespace

void Engine::save_snapshot(const std::string& id) {
  auto runtime = runtimes.find(id);
  if (runtime == runtimes.end() || runtime->second.snapshot_on_disk || !runtime->second.snapshot) return;
  auto saved = runtime->second.snapshot->save(settings::Settings::snapshot_file(id));
  if (!saved) error(id, i18n::tf("Cannot save the file list: {error}", {{"error", saved.error().render()}}));
  runtime->second.snapshot_on_disk = saved.has_value();
}

namespace {

// A run that ended in failure, as the rules of its end read it.
struct FailedRun {
  FailedRun(Engine& engine, std::string id, RunningSync ended, const Json& reply)
      : engine(engine),
        id(std::move(id)),
        ended(std::move(ended)),
        reply(reply),
        error_text(string_member(reply, "error").value_or(std::string(i18n::t("unknown error")))),
        output(job_log(reply).value_or(std::string())),
        whole(error_text + "\n" + output) {}

  Engine& engine;
  const std::string id;
  const RunningSync ended;
  const Json& reply;
  const std::string error_text;  // the job's own error
  const std::string output;      // the job's log
  // Every critical bisync failure reads "bisync aborted"; its reason is in the job's log.
  const std::string whole;
};

// The end of a run that no rule mends: the user reads why it stopped, and a critical error
// that comes from the provider's sign-in is checked.
void end_failed(const FailedRun& run) {
  if (auto critical = line_with(run.output, "Bisync critical error:")) run.engine.check_sign_in(run.id, *critical);
  std::string text;
  if (run.ended.bandwidth_shown || contains(run.error_text, "509 Bandwidth Limit Exceeded")) {
    text = i18n::tf("The sync stopped: {reason}", {{"reason", mega_limit_reason()}});
  } else if (contains(run.whole, "all files were changed")) {
    text = i18n::tf("The sync stopped: {reason}",
                    {{"reason", i18n::t("every file on one side changed since the last sync. Wrenharbor stops then to protect your files, for example from a program that encrypts them. If you changed the files on purpose, ask for a full sync of this account.")}});
  } else if (contains(run.whole, "too many deletes")) {
    text = i18n::tf("The sync stopped: {reason}", {{"reason", deletion_stop_reason(run.output)}});
  } else {
    text = i18n::tf("The sync failed: {error}", {{"error", run.error_text}});
  }
  run.engine.finish(run.id, false, std::move(text));
}

// A rule that mends the failure starts the next run at once. When the account may not
// sync now (it waits for a sign-in, say), this run still ends, or the account would show
// as syncing for good.
bool start_again(const FailedRun& run) {
  if (!run.engine.start_sync(run.id)) end_failed(run);
  return true;
}

// The next run, at once and without bisync's safety checks; for that run only.
bool start_forced(const FailedRun& run) {
  Engine& engine = run.engine;
  engine.runtimes.at(run.id).force_next = true;
  const bool started = engine.start_sync(run.id);
  if (auto again = engine.runtimes.find(run.id); again != engine.runtimes.end()) again->second.force_next = false;
  if (!started) end_failed(run);
  return true;
}

// Files that the provider blocks or gives only as an archive stop the run; they are on the
// skip lists now, so the next run goes past them.
bool skip_unsyncable_files(const FailedRun& run) {
  if (run.ended.skipped_count == 0) return false;
  run.engine.log(run.id, std::string(i18n::t("The sync stopped at files that Wrenharbor cannot sync. Wrenharbor starts it again and skips these files.")));
  return start_again(run);
}

// OneDrive refuses to list some top-level folders (the Personal Vault): such a folder is
// left out of the sync, unless it holds files on this computer, which leaving it out would
// no longer sync: then the sync stops and says so.
bool leave_out_folder_onedrive_refuses(const FailedRun& run) {
  const auto folder = unreadable_folder(run.reply);
  settings::Account* account = run.engine.settings.account(run.id);
  if (!folder || !account || account->provider != "onedrive") return false;
  const std::string provider(providers::provider_label(account->provider));
  if (!account->unreadable.contains(settings::nfc(*folder)) && account->has_local_files(*folder)) {
    run.engine.finish(run.id, false, i18n::tf("{provider} does not let Wrenharbor read \"{folder}\", so the sync stops. The folder on this computer has files. To stop the sync of this folder, move the files to a different folder.",
                                              {{"provider", provider}, {"folder", *folder}}));
    return true;
  }
  if (!account->mark_unreadable(*folder)) return false;
  run.engine.save();
  run.engine.log(run.id, i18n::tf("{provider} does not let Wrenharbor read \"{folder}\" (for example, the Personal Vault). Wrenharbor does not sync this folder.",
                                  {{"provider", provider}, {"folder", *folder}}));
  return start_again(run);
}

// A folder that cannot be listed stops the whole run; it is left out, and the rest of the
// account syncs at once. When the account's folder itself cannot be read, the run stops
// with its name, and so does every run until it can be read: the lists of the last sync
// are kept, so nothing the user deleted comes back.
bool leave_out_unlistable_folders(const FailedRun& run) {
  const settings::Account* account = run.engine.settings.account(run.id);
  if (!contains(run.whole, "errors while building listings") || !account) return false;
  const auto folders = unreadable_folders(run.output, account->local_dir);
  if (run.engine.hold_unreadable_folders(run.id, folders)) return start_again(run);
  const auto root = std::find_if(folders.begin(), folders.end(),
                                 [](const UnreadableFolder& f) { return f.folder.empty() && f.here; });
  if (root == folders.end()) return false;
  run.engine.finish(run.id, false,
                    i18n::tf("The sync stopped: {reason}",
                             {{"reason", i18n::tf("Wrenharbor cannot read the folder {folder}: {error}. Nothing was changed. The sync starts again when the folder can be read.",
                                                  {{"folder", settings::display(account->local_dir)}, {"error", root->reason}})}}));
  return true;
}

// Lists of the last sync without a single file (an account whose files are all only
// online): bisync cannot compare with them, and a full sync has nothing to bring back.
bool full_sync_after_empty_lists(const FailedRun& run) {
  settings::Account* account = run.engine.settings.account(run.id);
  if (!contains(run.whole, "Empty prior Path") || !account || account->needs_resync) return false;
  account->needs_resync = true;
  run.engine.save();
  return start_again(run);
}

// A side that is empty although the last sync saw files on it (a drive that is not
// connected, a folder emptied by mistake): bisync refuses to sync it. A full sync brings
// the files back and deletes nothing.
bool full_sync_of_emptied_side(const FailedRun& run) {
  settings::Account* account = run.engine.settings.account(run.id);
  for (const auto& [marker, here] :
       {std::pair{"Empty current Path1 listing", true}, std::pair{"Empty current Path2 listing", false}}) {
    if (!contains(run.whole, marker) || !account || account->needs_resync) continue;
    account->needs_resync = true;
    run.engine.save();
    run.engine.log(run.id, here ? i18n::tf("The folder {folder} is empty, but it held files at the last sync. Wrenharbor brings them back from online with a full sync, which deletes nothing. If you deleted the files on purpose, delete them online too.",
                                           {{"folder", settings::display(account->local_dir)}})
                                : std::string(i18n::t("The online folder of this account is empty, but it held files at the last sync. Wrenharbor sends the files on this computer online again with a full sync, which deletes nothing. If you deleted the files online on purpose, delete them on this computer too.")));
    return start_again(run);
  }
  return false;
}

// A lock that an earlier run left behind, which no live run holds, is released once in a
// row, and the run starts again.
bool release_left_lock(const FailedRun& run) {
  if (!contains(run.whole, "prior lock file found:") || !release_stale_lock(run.engine, run.id, run.whole))
    return false;
  return start_again(run);
}

// bisync demands a full sync when the lists of the last sync are missing (with "resilient"
// set, it names them instead), and after the engine released the lock of a run that
// stopped before its end. A full sync deletes nothing.
bool full_sync_without_lists(const FailedRun& run) {
  Engine& engine = run.engine;
  settings::Account* account = engine.settings.account(run.id);
  const bool must_resync = contains(lower_ascii(run.whole), "must run --resync") ||
                           contains(run.whole, "cannot find prior Path1 or Path2 listings");
  if (!must_resync || !account || account->needs_resync) return false;
  const std::string session = listings::session_name(account->local_dir, account->remote_fs());
  const fs::path work_dir = settings::Settings::bisync_dir();
  const bool lists_gone = [&] {
    for (std::string_view side : {"path1", "path2"}) {
      const fs::path listing = listings::listing_file(work_dir, session, side);
      std::error_code code;
      if (!fs::exists(listing, code) && !fs::exists(fs::path(listing.string() + "-old"), code)) return true;
    }
    return false;
  }();
  const auto runtime = engine.runtimes.find(run.id);
  const bool released = runtime != engine.runtimes.end() && runtime->second.lock_released;
  if (!released && !lists_gone) return false;
  account->needs_resync = true;
  engine.save();
  engine.log(run.id, std::string(released ? i18n::t("Wrenharbor compares all files again (full resync), because the earlier sync stopped before its end.")
                                          : i18n::t("Wrenharbor compares all files again (full resync), because the lists of the last sync are missing. It deletes nothing.")));
  return start_again(run);
}

// bisync stops when every file of a side changed. In a folder of a few files that is an
// ordinary edit, so the run is repeated once without that check; the deletion limit was
// checked before it and held.
bool repeat_edit_of_few_files(const FailedRun& run) {
  const settings::Account* account = run.engine.settings.account(run.id);
  if (!contains(run.whole, "all files were changed") || !account || !run.engine.runtimes.contains(run.id))
    return false;
  const std::string session = listings::session_name(account->local_dir, account->remote_fs());
  const fs::path work_dir = settings::Settings::bisync_dir();
  if (!few_files_on_both_sides(listings::listing_file(work_dir, session, "path1"),
                               listings::listing_file(work_dir, session, "path2")))
    return false;
  return start_forced(run);
}

// The deletion limit counts a file deleted on both sides as a deletion on each. When every
// file it counts is gone from both, the sides agree and a run past the limit loses nothing.
bool go_past_deletions_both_sides_agree_on(const FailedRun& run) {
  const settings::Account* account = run.engine.settings.account(run.id);
  if (!contains(run.whole, "too many deletes") || !account || !run.engine.runtimes.contains(run.id)) return false;
  const auto stop = deletion_stop(run.output);
  if (!stop || !deletions_agree(run.engine, *account, *stop)) return false;
  return start_forced(run);
}

// The rules that mend a failed run, in the order they are tried; each tells whether it
// acted. The first ones mend the cause and start the next run; the last two repeat the run
// past one of bisync's safety checks, when the check stopped it for nothing.
constexpr bool (*mending_rules[])(const FailedRun&) = {
    skip_unsyncable_files,
    leave_out_folder_onedrive_refuses,
    leave_out_unlistable_folders,
    full_sync_after_empty_lists,
    full_sync_of_emptied_side,
    release_left_lock,
    full_sync_without_lists,
    repeat_edit_of_few_files,
    go_past_deletions_both_sides_agree_on,
};

void end_failed_run(const FailedRun& run) {
  for (const auto rule : mending_rules)
    if (rule(run)) return;
  end_failed(run);
}

}  // namespace

void Engine::poll_job() {
  if (!running) return;
  const std::string id = running->account;
  const std::int64_t job = running->job_id;
  const std::optional<bool> requested_resync = running->requested_resync;

  auto status = rclone.client().call("job/status", Json{{"jobid", job}});
  if (!status) {
    if (auto runtime = runtimes.find(id); runtime != runtimes.end()) runtime->second.job_lost = true;
    running.reset();
    finish(id, false, status.error().render());
    return;
  }
  const Json reply = status->is_object() ? *status : Json::object();
  const bool finished = rclone::is_true(reply, "finished");
  if (!finished) {
    // The transfers and the progress are read at the tick's pace, half a second apart.
    const auto now = Clock::now();
    if (running->reported_at != Clock::time_point{} && now - running->reported_at < std::chrono::milliseconds(500))
      return;
    running->reported_at = now;
  }
  // The log of a finished job, read once: after a full sync it names every file.
  const std::string log = finished ? job_log(reply).value_or(std::string()) : std::string();
  if (!finished || end_needs_transfers(*this, log, rclone::is_true(reply, "success"))) report_transfers();
  if (!finished) {
    send_progress(*this);
    return;
  }
  // Nothing below may move or drop the run's snapshot while a thread still reads it.
  settle_folder_ahead();
  if (!rclone::is_true(reply, "success")) running->folder_ahead.reset();
  report_log_notices(id, log);
  if (auto runtime = runtimes.find(id); runtime != runtimes.end()) runtime->second.last_sync = Clock::now();
  report_replaced_copies(*this, id, std::exchange(running->replaced_dir, std::nullopt));

  // The job ended by itself (the engine never polls a job it stopped), so its listings are
  // bisync's own again: after a success, and after a failure of its own, for which bisync's
  // recovery rules hold. A cancelled job did not end by itself, and a failed full sync that
  // was to restore the trust leaves it lost.
  const bool succeeded = rclone::is_true(reply, "success");
  const std::string job_text = string_member(reply, "error").value_or(std::string()) + "\n" + log;
  const bool mark_on_disk = settle_run_mark();
  if (mark_on_disk && (succeeded || (!stopped_from_outside(job_text) && !running->untrusted_before)))
    clear_run_mark(id);

  if (succeeded) {
    report_changes(log);
    if (!requested_resync) {
      bool second_resync = false;
      if (settings::Account* account = settings.account(id)) {
        account->needs_resync = false;
        if (!account->pending_pin.empty() || !account->pending_unpin.empty()) apply_pending(id);
        free_up(id);
        check_local_folders(id);
        if (const settings::Account* after = settings.account(id)) second_resync = after->needs_resync;
      }
      auto started = start_bisync(second_resync);
      if (!started) {
        running.reset();
        finish(id, false, started.error().render());
      }
      return;
    }
    if (*requested_resync) {
      if (settings::Account* account = settings.account(id)) account->needs_resync = false;
      settings_unsaved = true;
    }
    const std::uint64_t count = running->changed_count;
    running.reset();
    std::string text = count == 0 ? std::string(i18n::t("The sync is complete. Nothing changed."))
                                  : i18n::tn(count, "The sync is complete. {n} file changed.",
                                             "The sync is complete. {n} files changed.");
    finish(id, true, std::move(text));
    return;
  }

  // The failed end: the first rule that mends it acts, else the run ends with its reason.
  FailedRun failed{*this, id, std::move(*running), reply};
  running.reset();
  end_failed_run(failed);
}

}  // namespace wrenharbor_core::engine
