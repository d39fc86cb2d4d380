// Preparing one bisync run of the running sync's account and handing it to rclone as an
// asynchronous job.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <future>
#include <set>
#include <system_error>

#include "../settings/settings_internal.hpp"
#include "after_run.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/read_file.hpp"

namespace wrenharbor_core::engine {

namespace {

// The share of files a run may delete on one side before bisync stops for safety.
// Without it the remote-control bisync allows no deletion at all.
constexpr int max_delete_percent = 50;

// A work file of the sync (the filter file, rclone's checksum beside it): a regular file,
// never a link, of at most `cap` bytes; none when it cannot be read.
std::optional<std::string> read_work_file(const fs::path& path, std::size_t cap) {
  auto text = files::read_regular(path, cap, files::Links::Refuse);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Replaces a work file whole (a new file renamed over it) without flushing it: a file lost
// in a crash is written again by the next run, which finds that it differs.
Result<void> write_work_file(const fs::path& path, std::string_view text) {
  const fs::path temporary = path.string() + ".new-" + std::to_string(::getpid());
  const auto failed = [&](int code) {
    ::unlink(temporary.c_str());
    return fail(i18n::tf("cannot write {file}: {error}",
                         {{"file", settings::display(path)},
                          {"error", std::error_code(code, std::generic_category()).message()}}));
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(errno);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int code = got < 0 ? errno : EIO;
      ::close(fd);
      return failed(code);
    }
    written += static_cast<std::size_t>(got);
  }
  if (::close(fd) != 0) return failed(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

// A side whose listing and its older copy are both gone: bisync cannot compare and
// refuses every ordinary run until a resync.
bool listing_missing(const fs::path& work_dir, std::string_view session) {
  for (std::string_view side : {"path1", "path2"}) {
    const fs::path listing = listings::listing_file(work_dir, session, side);
    std::error_code code;
    const bool present = fs::exists(listing, code) || fs::exists(fs::path(listing.string() + "-old"), code);
    if (!present) return true;
  }
  return false;
}

// An account folder with nothing in it at all has not had its placeholders deleted one by
// one: it is a drive that is not mounted, or a folder made anew. What the record knew of
// the placeholders there is dropped, so that they are made again instead of being taken
// for deletions that would go online.
Result<void> forget_placeholders_of_empty_folder(const settings::Account& account) {
  if (!account.root_on_demand) return {};
  std::error_code code;
  fs::directory_iterator entries(account.local_dir, code);
  if (code || entries != fs::directory_iterator()) return {};
  const auto file = ondemand::OnDemand::file(account.id);
  auto record = with_context(ondemand::OnDemand::load(file),
                             std::string(i18n::t("cannot read the list of the files that are only online")));
  if (!record) return fail(record.error());
  if (record->ids.empty()) return {};
  record->ids.clear();
  return record->save(file);
}

// The snapshot of the account's folder, taken on a thread of its own while the rest of the
// run is prepared, none of which changes the folder, and while an ordinary run's job lists
// both sides. One thread walks: its time is hidden, and several would cost more processor
// time. When no thread can be had, it is taken when asked for.
class FolderWalk {
 public:
  explicit FolderWalk(settings::Account account) : account_(std::move(account)) {
    try {
      walk_ = std::async(std::launch::async, [this] { return snapshot::Snapshot::take(account_, false); });
    } catch (const std::system_error&) {
    }
  }
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;
  // A run that does not start still waits for its walk, which reads `account_`.
  ~FolderWalk() {
    if (walk_.valid()) walk_.wait();
  }

  snapshot::Snapshot get() { return walk_.valid() ? walk_.get() : snapshot::Snapshot::take(account_, false); }

 private:
  const settings::Account account_;
  std::future<snapshot::Snapshot> walk_;
};

}  // namespace

rclone::Json bisync_parameters(const settings::Account& account, const fs::path& filters_file,
                               const fs::path& work_dir, bool resync, bool storage_box,
                               const std::vector<std::string>& exclude_rules, bool force,
                               const std::optional<fs::path>& replaced_dir) {
  const providers::Provider* provider = providers::provider(account.provider);
  const bool keeps_path1 = provider && provider->resync_keeps_path1;
  rclone::Json params = {
      {"path1", settings::display(account.local_dir)},
      {"path2", account.remote_fs()},
      {"filtersFile", settings::display(filters_file)},
      {"workdir", settings::display(work_dir)},
      {"resync", resync},
      {"_async", true},
      {"maxLock", "2m"},
      {"recover", true},
      {"maxDelete", max_delete_percent},
  };
  if (resync) {
    params["resyncMode"] = keeps_path1 ? "path1" : "newer";
    // A full sync keeps one version of a file that differs on the two sides; the copy here
    // that loses is moved aside rather than overwritten.
    if (replaced_dir) params["backupDir1"] = settings::display(*replaced_dir);
  } else {
    // A run that stops before it changes anything (a folder that cannot be listed, say)
    // keeps the lists of the last sync, instead of demanding a full sync that would bring
    // back what the user deleted.
    params["resilient"] = true;
    params["conflictResolve"] = keeps_path1 ? "none" : "newer";
    params["conflictLoser"] = "num";
    params["_config"] = rclone::Json{{"SuffixKeepExtension", true}};
  }
  if (storage_box) {
    if (!params.contains("_config")) params["_config"] = rclone::Json::object();
    params["_config"]["Checkers"] = 4;
  }
  if (force) params["force"] = true;
  if (!account.online_only.empty() || account.root_on_demand)
    params["_filter"] = rclone::Json{{"ExcludeRule", exclude_rules}};
  return params;
}

std::optional<fs::path> replaced_copies_dir(const settings::Account& account) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (!gmtime_r(&now, &utc)) return std::nullopt;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &utc) == 0) return std::nullopt;
  const fs::path dir = settings::Settings::data_dir() / "replaced" / account.id / stamp;
  // rclone refuses a backup folder that overlaps the synced one, and the sync would fail.
  const fs::path folder = settings::resolve(account.local_dir);
  const fs::path backup = settings::resolve(dir);
  const auto starts_with = [](const fs::path& whole, const fs::path& head) {
    auto a = whole.begin();
    for (auto b = head.begin(); b != head.end(); ++b, ++a)
      if (a == whole.end() || *a != *b) return false;
    return true;
  };
  if (starts_with(backup, folder) || starts_with(folder, backup)) return std::nullopt;
  return dir;
}

// A name with a line break cannot be written as one rule of the filter file, so the sync
// leaves it out. Each is told once while the engine runs, not at every sync.
void Engine::report_refused_names(const std::string& id, const std::vector<std::string>& names) {
  auto runtime = runtimes.find(id);
  std::set<std::string> told;
  for (const auto& name : names) {
    if (!told.insert(name).second) continue;
    if (runtime != runtimes.end() && !runtime->second.refused_names.insert(name).second) continue;
    error(id, i18n::tf("Wrenharbor cannot sync \"{name}\", because its name holds a NUL character.",
                       {{"name", settings::display_controls(name)}}));
  }
}

Result<void> Engine::start_bisync(std::optional<bool> requested_resync) {
  if (!running) return fail(std::string(i18n::t("no sync runs")));
  const std::string id = running->account;
  const settings::Account* live = settings.account(id);
  if (!live) return fail(std::string(i18n::t("the account does not exist any more")));
  settings::Account account = *live;

  bool resync = requested_resync ? *requested_resync : account.needs_resync;

  const fs::path home = settings::home_dir().value_or(fs::path("/"));
  if (auto checked = settings::check_local_dir(account.local_dir, home, settings.other_account_dirs(id)); !checked)
    return fail(checked.error());

  std::error_code code;
  if (!fs::is_directory(account.local_dir, code)) {
    const std::string folder = settings::display(account.local_dir);
    if (!resync)
      return fail(i18n::tf("The folder {folder} is missing. If you moved or renamed it, select it again in the settings of this account. Wrenharbor does not sync it until then.",
                           {{"folder", folder}}));
    fs::create_directories(account.local_dir, code);
    if (code) return fail(Error(code.message()).context(i18n::tf("cannot create {folder}", {{"folder", folder}})));
  }

  set_aside_damaged_record(id);
  if (auto forgotten = forget_placeholders_of_empty_folder(account); !forgotten) return forgotten;
  if (auto refreshed = refresh_placeholders(id); !refreshed) return refreshed;
  if (const settings::Account* fresh = settings.account(id)) account = *fresh;
  FolderWalk walk(account);

  // The filter file, compared with the one of the last resync.
  const auto record_file = ondemand::OnDemand::file(id);
  auto record = with_context(ondemand::OnDemand::load(record_file),
                             std::string(i18n::t("cannot read the list of the files that are only online")));
  if (!record) return fail(record.error());
  const std::vector<std::string> exclude_rules = record->exclude_rules();
  std::vector<std::string> refused;
  const std::string filter_text = account.filter_rules(settings.download_blocked_files, &refused);
  report_refused_names(id, refused);
  const fs::path filters_file = settings::Settings::filters_file(id);
  // The rules rarely change between runs: a file that holds them already is not written again.
  if (read_work_file(filters_file, files::text_file_cap) != filter_text)
    if (auto written = write_work_file(filters_file, filter_text); !written) return written;
  const auto companion = read_work_file(fs::path(filters_file.string() + ".md5"), files::small_file_cap);

  const fs::path work_dir = settings::Settings::bisync_dir();
  const std::string session = listings::session_name(account.local_dir, account.remote_fs());
  // The last job of the account did not end by itself: its listings may name files it never
  // copied, which an ordinary run would take for deletions.
  const bool untrusted = run_marked(id);
  if (!resync) {
    if (!settings::filters_match_last_resync(filter_text, companion)) {
      log(id, std::string(i18n::t("The sync rules changed, so this sync compares all files again. It deletes nothing.")));
      resync = true;
    } else if (untrusted || listings::aborted(work_dir, session)) {
      log(id, std::string(i18n::t("Wrenharbor compares all files again (full resync), because the earlier sync stopped before its end.")));
      resync = true;
    } else if (listing_missing(work_dir, session)) {
      log(id, std::string(i18n::t("Wrenharbor compares all files again (full resync), because the lists of the last sync are missing. It deletes nothing.")));
      resync = true;
    }
  }

  std::vector<std::pair<std::string, std::string>> lines;
  if (auto runtime = runtimes.find(id); runtime != runtimes.end()) lines = std::exchange(runtime->second.downloaded_lines, {});
  if (!resync && !lines.empty()) add_downloads_to_listings(account, lines);

  const bool storage_box = account.provider == "sftp" && on_storage_box(id);
  bool force = false;
  if (auto runtime = runtimes.find(id); runtime != runtimes.end()) force = std::exchange(runtime->second.force_next, false);
  const std::optional<fs::path> replaced = resync ? replaced_copies_dir(account) : std::nullopt;
  rclone::Json params = bisync_parameters(account, filters_file, work_dir, resync, storage_box, exclude_rules,
                                          force && !resync, replaced);
  // Folders that could not be listed stay out of the run until they can be read.
  recheck_unreadable_folders(id);
  for (auto& rule : unreadable_rules(id)) {
    if (!params.contains("_filter")) params["_filter"] = rclone::Json{{"ExcludeRule", rclone::Json::array()}};
    params["_filter"]["ExcludeRule"].push_back(std::move(rule));
  }
  if (untrusted) wait_for_earlier_daemon(work_dir / (session + ".lck"), rclone.pid());
  if (auto marked = mark_run(id, session); !marked) return marked;
  // The mark reaches the disk while the job starts. A job saves its listings at its end,
  // long after, and the system writes them to disk after the mark, which it made before.
  std::shared_future<Result<void>> mark_flushed;
  try {
    mark_flushed = std::async(std::launch::async, flush_run_marks).share();
  } catch (const std::system_error&) {
    if (auto flushed = flush_run_marks(); !flushed) return flushed;
  }
  // bisync saves its listings of both sides ("-new") before it changes a file on an
  // ordinary run: the walk goes on while the job lists, and holds for the folder before the
  // job as long as neither file was written when it ended. A full sync copies as it lists:
  // its walk ends first.
  std::optional<snapshot::Snapshot> taken;
  if (resync) taken = walk.get();
  const fs::path new_listings[] = {listings::new_list_file(work_dir, session, "path1"),
                                   listings::new_list_file(work_dir, session, "path2")};
  const std::optional<FileStamp> listed_before[] = {stamp_of(new_listings[0]), stamp_of(new_listings[1])};
  // Before the call: a short job may end before its answer arrives.
  watch_job_log();
  auto answer = rclone.client().call("sync/bisync", params);
  const auto job_started = Clock::now();
  bool walk_raced = false;
  if (!taken) {
    taken = walk.get();
    walk_raced = stamp_of(new_listings[0]) != listed_before[0] || stamp_of(new_listings[1]) != listed_before[1];
  }
  std::optional<std::int64_t> job;
  if (answer && answer->is_object()) {
    auto it = answer->find("jobid");
    if (it != answer->end() && it->is_number_integer()) {
      if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) job = static_cast<std::int64_t>(value);
      } else {
        job = it->get<std::int64_t>();
      }
    }
  }
  if (!job) {
    if (auto runtime = runtimes.find(id); runtime != runtimes.end()) runtime->second.job_lost = true;
    if (!answer) return fail(answer.error());
    return fail(std::string(i18n::t("rclone did not return a job id")));
  }

  if (!running) return fail(std::string(i18n::t("no sync runs")));
  running->job_id = *job;
  running->job_started = job_started;
  // The start's own progress event stands for the first half second; a short run then needs
  // no more than the polls that find its end.
  running->reported_at = running->job_started;
  running->requested_resync = requested_resync;
  running->replaced_dir = replaced;
  running->resync = resync;
  running->untrusted_before = untrusted;
  running->snapshot = std::move(taken);
  running->walk_raced = walk_raced;
  running->new_list = new_listings[0];
  running->new_list_before = listed_before[0];
  running->mark_flushed = std::move(mark_flushed);
  emitter.send(Event{Event::SyncProgress{
      id, std::string(resync ? i18n::t("Preparing a full sync…") : i18n::t("Checking for changes…")), {}, std::nullopt}});
  return {};
}

}  // namespace wrenharbor_core::engine
