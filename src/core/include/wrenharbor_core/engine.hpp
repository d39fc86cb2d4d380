#pragma once
// The sync engine: one thread ("wrenharbor-engine") owns all sync state in one `Engine`.
// The window sends `Command`s through one unbounded channel and reads `Event`s from
// another (channel.hpp, commands.hpp); after every event the engine calls the window's
// wake-up callback.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "wrenharbor_core/channel.hpp"
#include "wrenharbor_core/commands.hpp"
#include "wrenharbor_core/conflicts.hpp"
#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/icloud.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/rclone.hpp"
#include "wrenharbor_core/s3.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/signin.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_core/unique_fd.hpp"
#include "wrenharbor_core/update.hpp"

namespace wrenharbor_core::ondemand {
struct OnDemand;
struct Listed;
struct Found;
struct Stamp;
}  // namespace wrenharbor_core::ondemand

namespace wrenharbor_core::providers {
struct Provider;
}

namespace wrenharbor_core::engine {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Options = std::vector<std::pair<std::string, std::string>>;

// ---- The reporting path ----

class Emitter {
 public:
  Emitter(Sender<Event> events, Wake wake) : events_(std::move(events)), wake_(std::move(wake)) {}
  // Posts the event, then calls the wake-up callback (also when the window has gone).
  void send(Event event) const;
  const Sender<Event>& events() const { return events_; }
  const Wake& wake() const { return wake_; }

 private:
  Sender<Event> events_;
  Wake wake_;
};

// ---- The window's handle ----

class EngineHandle {
 public:
  EngineHandle(Sender<Command> commands, Receiver<Event> events, std::thread thread);
  EngineHandle(EngineHandle&&) noexcept = default;
  // A handle that is replaced lets its engine thread run on, as a dropped one does.
  EngineHandle& operator=(EngineHandle&& other) noexcept;
  // Without `shutdown` the engine thread keeps running until the process ends.
  ~EngineHandle();

  // Posts one command; dropped silently when the engine has ended.
  void send(Command command) const;
  // Posts `Shutdown` and waits for the engine thread to end; a second call only posts.
  void shutdown();
  // The next event without waiting.
  std::optional<Event> try_event() { return events_.try_recv(); }
  // The next event, waiting at most `limit` (for tests and tools).
  std::optional<Event> next_event(std::chrono::milliseconds limit) { return events_.recv_for(limit); }
  Receiver<Event>& events() { return events_; }

 private:
  Sender<Command> commands_;
  Receiver<Event> events_;
  std::optional<std::thread> thread_;
};

// Starts the engine thread. `rclone_fallback` is the last place where rclone is looked
// for. `daemon_env` is added to the environment of every rclone daemon the engine starts.
EngineHandle spawn(Wake wake, std::optional<fs::path> rclone_fallback, rclone::EnvPairs daemon_env = {});

// ---- The engine's records ----

// One running single-file download: from `Engine::start_download` until the tick sees its
// rclone job end.
struct Download {
  std::string account;
  std::string path;  // of the placeholder's file, relative
  std::uint64_t size = 0;
  std::optional<std::string> mod_time;  // only when the remote offers no common hash
  std::int64_t job_id = 0;
  bool open = false;  // open the file when it is done
  // Once rclone has forgotten the job, the partial file is compared with the online file:
  // the comparisons that failed so far, and when the next one may run.
  int failed_checks = 0;
  std::optional<Clock::time_point> check_after;
};

// A download whose job rclone forgot, and whose partial file cannot be compared with the
// online file, is compared again this many times, this far apart, before it fails.
inline constexpr int download_checks = 10;
inline constexpr std::chrono::seconds download_check_delay{30};

// The scheduling state of one account.
struct Runtime {
  std::vector<std::pair<std::string, std::string>> downloaded_lines;  // (path1 line, path2 line)
  std::optional<snapshot::Snapshot> snapshot;
  // `snapshot` is what its file holds (read from it, or written to it), so an equal one
  // needs no writing.
  bool snapshot_on_disk = false;
  std::optional<std::vector<std::string>> reported_folders;
  std::optional<Clock::time_point> last_sync;
  bool last_ok = true;
  bool lock_released = false;
  bool job_lost = false;
  bool requested = false;
  // The next run may change every file of a tiny folder (bisync's "all files were changed"
  // check would stop it); cleared when that run starts.
  bool force_next = false;
  // Names the filter file cannot hold (they hold a line break), already reported.
  std::set<std::string> refused_names;
  // Folders that rclone could not list, as rclone names them, each true when it lies on
  // this computer and false when online. The sync leaves them out until they can be read.
  std::map<std::string, bool> unreadable_folders;
  // Symbolic links in the account folder that the user was told are not synced (NFC).
  std::set<std::string> told_links;
};

// The account folder as a good run left it (engine/after_run.cpp).
struct AfterRun {
  snapshot::Snapshot after;
  // `snapshot::diff` of the run's start and `after`, new or changed files as downloaded and
  // missing files as deleted here.
  std::vector<snapshot::FileChange> changes;
};

// Wakes the engine's loop whenever the daemon's log is written to: rclone writes a bisync
// job's lines to its log at the job's end, all at once, so the last line is read at once
// instead of at the next look (engine/end_watch.cpp). One watch serves the engine's whole
// life: ending one costs the system a wait of many milliseconds. Move-only; the watch ends
// with the value.
class LogWake {
 public:
  LogWake();
  LogWake(LogWake&&) noexcept;
  LogWake& operator=(LogWake&&) noexcept;
  ~LogWake();

  // Makes sure that writes to the file at `log` wake the loop through `commands`; true when
  // they do and the file is the one with `device` and `inode` (the one a job's look reads).
  bool watch(const fs::path& log, const Sender<Command>& commands, dev_t device, ino_t inode);
  // Makes bisync's new lists ("….lst-new"), written or removed in its work folder `dir`,
  // wake the loop too, once `watch` holds; its other work files there do not.
  void watch_folder(const fs::path& dir);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// What tells one state of a file from another: its modification time (seconds and
// nanoseconds), size and inode.
using FileStamp = std::array<std::int64_t, 4>;

// The one running bisync job and what its polling has seen.
struct RunningSync {
  std::string account;
  std::optional<snapshot::Snapshot> snapshot;
  // The walk for `snapshot` ended after the job had written its lists of the two sides,
  // so it may hold files that the job already changed: the transfer list tells how those
  // changed.
  bool walk_raced = false;
  std::set<std::string> transfer_keys;
  std::set<std::string> reported_paths;
  std::set<std::string> error_names;
  std::int64_t job_id = 0;
  std::uint64_t changed_count = 0;
  std::uint64_t skipped_count = 0;
  std::map<std::string, conflicts::Conflict> conflicts;
  bool changes_reported = false;
  bool bandwidth_shown = false;
  std::optional<bool> requested_resync;
  // Where a full sync of this run keeps the copies on this computer that it replaces.
  std::optional<fs::path> replaced_dir;
  // The job of this run is a full sync (a resync).
  bool resync = false;
  // Names that differ only in their Unicode form, already told in this run (NFC).
  std::set<std::string> told_duplicates;
  // The account's sync-under-way mark was there before this job: the job is the full sync
  // that makes the listings trusted again, and only its success clears the mark.
  bool untrusted_before = false;
  // When rclone took the current job: the polls come quickly at first and then less often.
  Clock::time_point job_started{};
  // When the transfers and the progress were last asked for: the quick polls in between
  // only ask whether the job ended.
  Clock::time_point reported_at{};
  // The watch of the daemon's log for bisync's last line: the log, held open from the
  // job's start, how far it was read, the start of a line not yet ended, and the quick polls
  // left after such a line was seen.
  UniqueFd daemon_log;
  std::uintmax_t log_offset = 0;
  std::string log_partial;
  int end_polls = 0;
  // The log could be opened when the job began: it tells the job's end, and the quick
  // polls are only for a job that ends before bisync writes a line.
  bool log_watched = false;
  // The loop is woken by the log's writes (`Engine::log_wake`) and does not look between them.
  bool log_woken = false;
  // The flush of the folder that holds the account's sync-under-way mark, which runs while
  // the job starts.
  std::shared_future<Result<void>> mark_flushed;
  // Once bisync has removed its new lists (".lst-new", which it writes after listing both
  // sides and removes once it wrote the listings of the run), or its log says it succeeded,
  // its listings are final, and the folder after the run is read from `snapshot` on a
  // thread while the job's end is awaited; the account as it was then. The end takes the
  // result (`settle_folder_ahead`) before it touches `snapshot`, and it is kept only when
  // the job succeeded and the account did not change meanwhile.
  std::optional<settings::Account> ahead_account;
  // The listing of this computer's side as it was when the reading began (modification
  // time, size, inode): a listing written after that makes the reading worthless.
  std::optional<FileStamp> ahead_listing;
  std::optional<AfterRun> folder_ahead;
  // This computer's new list, as it was before the job (one an earlier, stopped run left),
  // and whether this job's was seen: its removal tells that the listings are written.
  fs::path new_list;
  std::optional<FileStamp> new_list_before;
  bool new_list_seen = false;
  // Last, so that it is gone, and its thread ended, before `snapshot` is.
  std::future<AfterRun> reading_ahead;
};

// One drive offered after a sign-in, with the rclone options that select it.
struct DriveChoice {
  std::string id;
  std::string name;
  Options options;
};

// The one running sign-in.
struct SignInRun {
  std::string remote;
  std::string provider;
  std::vector<std::string> secret_keys;
  Options kept_options;
  std::vector<DriveChoice> drives;
  std::string remote_path;
  Options restore_options;
  std::string remote_user;
  std::optional<std::string> question_state;
  std::optional<std::string> expected_url;
  std::shared_ptr<std::atomic<bool>> cancel;
  bool again = false;
  bool restart_rclone = false;
};

// Where the engine's own calls to providers' web services go (the drive lists after a
// sign-in, the user of a pixeldrain API key), and the options every new browser sign-in adds
// to its remote (none: rclone's own sign-in addresses). Tests point them at servers on
// loopback.
struct Services {
  std::string graph = "https://graph.microsoft.com";
  std::string kdrive = "https://api.infomaniak.com";
  std::string pixeldrain = std::string(pixeldrain::service);
  Options browser_options;
};

// What a sign-in could not clean up because rclone did not answer (its daemon had stopped):
// done once more after the daemon's next start, so no typed secret and no half-made remote
// stays in the rclone file.
struct SignInLeftover {
  std::string remote;
  bool delete_remote = false;     // a new account's half-made remote
  Options restore;                // earlier values to write back
  std::vector<std::string> keys;  // secret options to remove
};

// The worker threads of browser sign-ins. When the engine ends, each is told to stop (its
// cancel flag) and waited for, so no rclone child outlives the engine.
class SignInWorkers {
 public:
  SignInWorkers() = default;
  SignInWorkers(SignInWorkers&&) noexcept = default;
  SignInWorkers& operator=(SignInWorkers&& other) noexcept;
  SignInWorkers(const SignInWorkers&) = delete;
  SignInWorkers& operator=(const SignInWorkers&) = delete;
  ~SignInWorkers() { stop_all(); }

  // Runs `body` on a new thread; `cancel` is the flag that stops it.
  void start(std::shared_ptr<std::atomic<bool>> cancel, std::function<void()> body);
  // Sets every worker's cancel flag and waits for all of them.
  void stop_all();

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
  };
  // Joins the workers that have ended.
  void reap();
  std::vector<Worker> workers_;
};

// One online entry as "operations/stat" gives it.
struct StatEntry {
  std::string path;
  std::uint64_t size = 0;
  std::string mod_time;
  bool operator==(const StatEntry&) const = default;
};

// What one poll of the transfer list found.
struct LiveTransfers {
  std::vector<snapshot::FileChange> changes;
  std::vector<std::pair<std::string, std::string>> errors;  // file name, error text
};

// The environment pairs of the daemon for the setting "download blocked files".
rclone::EnvPairs blocked_files_env(bool download_blocked_files);

// Moves the accounts' listings out of rclone's own bisync work folder into the engine's
// (created when missing); the number of files moved.
Result<std::size_t> move_listings_from_rclone_cache(const std::vector<settings::Account>& accounts);
// The per-user caches folder ($XDG_CACHE_HOME, else ~/.cache), when there is one.
std::optional<fs::path> caches_dir();

// ---- The sync run's rules that need no engine ----

// The progress line of a run that transfers files: "3 of 10 files · 1.2 MB of 5 MB".
std::string progress_text(std::uint64_t done, std::uint64_t total_files, std::uint64_t bytes,
                          std::uint64_t total_bytes);
// The top-level folder that OneDrive refuses to list ("invalidResourceId: ObjectHandle is
// Invalid") in the log of a finished bisync job's status, or none.
std::optional<std::string> unreadable_folder(const rclone::Json& status);
// Whether a bisync job's log says that it found nothing to do ("No changes found" as a
// whole line): such a run copied, moved and deleted nothing.
bool found_no_changes(std::string_view log);
// The lock that a failed run's text names after "prior lock file found:", when it is
// `own_lock` (the session's own lock in the bisync work folder), else none.
std::optional<fs::path> prior_lock(std::string_view text, const fs::path& own_lock);
// The parameters of "sync/bisync" for one run of the account. `exclude_rules` are sent
// only when the account has files on demand; `storage_box` adds the checker limit. A full
// sync moves the files on this computer that it replaces into `replaced_dir`, when given.
rclone::Json bisync_parameters(const settings::Account& account, const fs::path& filters_file,
                               const fs::path& work_dir, bool resync, bool storage_box,
                               const std::vector<std::string>& exclude_rules, bool force = false,
                               const std::optional<fs::path>& replaced_dir = std::nullopt);
// A new folder, named by the time, for the copies a full sync of the account replaces on
// this computer; none when it would lie in the account's folder or hold it.
std::optional<fs::path> replaced_copies_dir(const settings::Account& account);
// A folder that rclone could not list, from a line of a bisync job's log.
struct UnreadableFolder {
  std::string folder;  // as rclone names it; empty for the account's folder itself
  bool here = false;   // on this computer (else online)
  std::string reason;  // the system's words, e.g. "permission denied"
};
// The folders that a failed bisync job's log says could not be listed, in log order.
std::vector<UnreadableFolder> unreadable_folders(std::string_view log, const fs::path& local_dir);

// The durable mark that a sync of the account is under way (engine/run_mark.cpp): written
// before each bisync job, removed when the job reports its own end (a failed full sync that
// was to restore the trust keeps it). While it is there the listings are not trusted and
// the next run is a full sync.
fs::path run_mark_file(std::string_view account);
bool run_marked(std::string_view account);
Result<void> mark_run(std::string_view account, std::string_view session);
// Flushes the folder of the marks, so that the marks made before it outlast a crash of the
// system.
Result<void> flush_run_marks();
void clear_run_mark(std::string_view account);
// After the engine before died, its daemon, asked to quit at this engine's start, may still
// hold the session's lock for the job it ran: waits (a few seconds at most) until the process
// named in `lock` has gone, unless it is `own_daemon`.
void wait_for_earlier_daemon(const fs::path& lock, pid_t own_daemon);
// Whether a finished job's error or log shows that it was cancelled rather than ended.
bool stopped_from_outside(std::string_view job_text);

// What a run that bisync stopped for too many deletions counted as deleted, read from its
// log (engine/deletion_limit.cpp); none when the log does not account for every deletion.
struct DeletionStop {
  bool here = true;  // the side over the limit is this computer, else online
  std::vector<std::string> deleted_here;
  std::vector<std::string> deleted_online;
};
std::optional<DeletionStop> deletion_stop(std::string_view log);
class Engine;
// Whether every file the stop counts as deleted was listed by the last sync and is now gone
// from both sides: then a run without the limit can lose nothing.
bool deletions_agree(Engine& engine, const settings::Account& account, const DeletionStop& stop);
// Why the run stopped, with the side to act on and the two ways out.
std::string deletion_stop_reason(std::string_view log);

class Engine {
 public:
  // The start-up on the engine thread: settings, private folders, rclone, its configuration,
  // the daemon, old listings, the runtimes.
  static Result<Engine> start(Emitter emitter, Sender<Command> commands, std::optional<fs::path> rclone_fallback,
                              rclone::EnvPairs daemon_env = {});

  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The loop: the clean-up before it, then one command (or 500 ms) and one tick at a time,
  // until `Shutdown`.
  void run(Receiver<Command>& commands);
  // The steps before the loop.
  void prepare();

  // Saves the settings ("Cannot save the settings: {error}" on failure) and always sends
  // them.
  void save();
  void log(const std::optional<std::string>& account, std::string text);
  void error(const std::optional<std::string>& account, std::string text);

  // When the remotes can be listed: drops every account without one (with an error each)
  // and saves, also when none was dropped.
  void remove_accounts_without_remote();
  // The rclone remotes, or none after reporting the error.
  std::optional<std::vector<std::string>> list_remotes();
  // Removes passwords that password and server-key sign-ins left in the rclone file and
  // the remotes of key-based providers that no account uses.
  void forget_stale_passwords();
  // Replaces the daemon by a new one with the current settings; a failure is `Fatal`.
  void restart_rclone();
  // Adds the listing lines of downloaded files to the account's two listings.
  void add_downloads_to_listings(const settings::Account& account,
                                 const std::vector<std::pair<std::string, std::string>>& lines);

  // The command handler: `Shutdown` ends the loop in `run`; every other command goes to
  // its handler below.
  void handle(const Command& command);

  // ---- The periodic step and the sync run ----
  void tick();
  // How long the loop waits for a command before the next tick: the tick's 500 ms, or less
  // while a sync runs, so that its end is seen soon after rclone finished.
  std::chrono::milliseconds tick_wait() const;
  // How long the loop waits before it looks again: at most until the next tick, and while
  // a job runs, until the next look at the daemon's log (engine/end_watch.cpp).
  std::chrono::milliseconds loop_wait() const;
  // True when the loop's wake is for the tick: its time came, or the daemon's log says
  // that the running job has just ended (engine/end_watch.cpp).
  bool tick_due();
  // Where the watch of the daemon's log starts for the job about to begin.
  void watch_job_log();
  // Waits for the flush of the running sync's mark; false, with the error told, when it
  // failed: the mark stays then, and the account's next run is a full sync.
  bool settle_run_mark();
  // Starts reading the folder after the run on a thread (see `RunningSync::reading_ahead`).
  void read_folder_ahead();
  // Whether the running job has written its listings: its new list of this computer's side
  // was there and is gone.
  bool listings_written();
  // Waits for that reading and keeps its result in `RunningSync::folder_ahead`.
  void settle_folder_ahead();
  // Writes the account's file list when the file does not hold it yet.
  void save_snapshot(const std::string& id);
  // Polls the running downloads and finishes those whose job ended (engine/download_poll.cpp).
  void poll_downloads();
  void check_update();
  static std::optional<std::string> listing_lines(const StatEntry& entry);
  // False when the account may not sync now and nothing happened; true when a run started
  // or its failed start was ended.
  bool start_sync(const std::string& account);
  void drop_unpins(const std::string& account, const std::vector<std::string>& folders);
  void apply_pending(const std::string& account);
  Result<void> start_bisync(std::optional<bool> requested_resync);
  // Tells the user once about each name the filter file could not hold.
  void report_refused_names(const std::string& account, const std::vector<std::string>& names);
  void poll_job();
  // Folders rclone could not list: held out of the sync (true) or, when the account's own
  // folder cannot be read, none held (false). Told once per folder.
  bool hold_unreadable_folders(const std::string& account, const std::vector<UnreadableFolder>& folders);
  // Lets held folders that can be read again back into the sync.
  void recheck_unreadable_folders(const std::string& account);
  // The exclusion rules of the held folders.
  std::vector<std::string> unreadable_rules(const std::string& account) const;
  // Tells the user what a finished job's log says rclone left out: symbolic links and
  // names that differ only in their Unicode form.
  void report_log_notices(const std::string& account, std::string_view log);
  // Keeps an on-demand record that cannot be read as JSON aside and starts an empty one.
  void set_aside_damaged_record(const std::string& account);
  void finish(const std::string& account, bool success, std::string text);
  LiveTransfers report_transfers();
  // `job_log` is the finished job's log: a first sync takes from it the files it sent online
  // that the transfer list, which keeps only rclone's last hundred or so, no longer holds.
  void report_changes(std::string_view job_log = {});

  // ---- The local folder watch ----
  void check_all_local_folders();
  void check_local_folders(const std::string& account);
  std::vector<std::string> unlistable_folders(const std::string& account, const std::vector<std::string>& folders);

  // ---- Placeholders, online files, storage use ----
  // The account's remote prefix followed directly by the relative path.
  static std::string remote_path(const settings::Account& account, const std::string& path);
  void apply_found(const settings::Account& account, ondemand::OnDemand& record,
                   const std::vector<ondemand::Found>& found);
  // Whether the local file equals its online copy (hash, last sync's listings, or time).
  Result<bool> same_online(const settings::Account& account, const std::string& path, const ondemand::Stamp& stamp);
  std::optional<bool> same_as_last_sync(const settings::Account& account, const std::string& path,
                                        const ondemand::Stamp& stamp, const rclone::Json& item);
  // Whether a download's partial file is the whole online file (for a job rclone forgot);
  // no when there is no partial file, an error when the two cannot be compared.
  Result<bool> download_complete(const settings::Account& account, const Download& download);
  Result<std::vector<std::string>> list_dir(const std::string& account, const std::string& folder);
  Result<std::vector<ondemand::Listed>> list_entries(const settings::Account& account, const std::string& folder);
  std::optional<StatEntry> stat_file(const std::string& fs_text, const std::string& path);
  bool exists_online(const settings::Account& account, const std::string& path);
  void move_online(const settings::Account& account, ondemand::OnDemand& record, const std::string& from,
                   const std::string& to, bool folder);
  void delete_online(const settings::Account& account, ondemand::OnDemand& record, const std::string& path,
                     bool folder);
  Result<void> start_download(const settings::Account& account, const std::string& path, bool open);
  void free_up(const std::string& account);
  void remove_placeholders(const std::string& account, const std::string& folder);
  void remove_root_placeholders(const std::string& account);
  static Result<std::pair<settings::Account, std::string>> account_of_file(
      const std::vector<settings::Account>& accounts, const fs::path& path);
  void refresh_about(const std::string& account);
  void refresh_about_all();
  Result<void> refresh_placeholders(const std::string& account);
  void open_placeholder(const fs::path& path);
  void resolve_conflict(const std::string& account, const std::string& conflict,
                        const std::optional<std::string>& version);

  // ---- Sign-in ----
  void check_sign_in(const std::string& account, const std::string& error_text);
  Result<void> remove_account(const std::string& account, bool move_to_trash, const std::vector<fs::path>& folders);
  // Removes this computer's public key from the server of the SFTP remote again (a new
  // sign-in that installed it does not go on); a failure is sent as an error.
  void remove_new_key(const std::string& remote, const std::string& public_key);
  std::string unused_remote(const std::string& base);
  // Creates the remote with these options (`options` given) or signs `run.remote` in again.
  void browser_sign_in(SignInRun run, const std::optional<Options>& options);
  void login_flow(SignInRun run, const std::string& server);
  void login_flow_done(const nextcloud::Login& login, const std::string& user);
  void sign_in_again(const std::string& account, const std::optional<std::pair<std::string, std::string>>& client);
  // Writes back the options that the run overwrote in an existing remote.
  void restore_keys(const SignInRun& run);
  // Removes the run's secret options (typed passwords) from its remote.
  void forget_password(const SignInRun& run);
  // Retries the clean-ups that failed while rclone did not answer.
  void retry_sign_in_leftovers();
  // Whether the daemon has stopped (a remote-control call then cannot be answered).
  bool daemon_gone();
  void config_answer(Result<rclone::Json> answer);
  Result<rclone::Json> config_continue(const std::string& remote, const std::string& state,
                                       const std::string& answer);
  Result<void> set_options(const std::string& remote, const Options& options);
  void start_key_sign_in(const providers::Provider& provider, const std::optional<std::string>& account,
                         rclone::Json parameters, std::optional<std::string> remote_path,
                         std::optional<std::string> remote_user, const std::vector<std::string>& kept);
  void sign_in_with_key(const std::string& provider, const std::optional<std::string>& account,
                        const std::string& server, const std::string& user, const std::string& password,
                        const std::string& folder);
  // The connection steps of an SFTP sign-in once its remote logs in with the typed password:
  // the host key kept and shown (new account), the hash test (new account), this computer's
  // key installed and the switch to it. The public key when its line was added to the server.
  Result<std::optional<std::string>> key_connection(const std::string& remote, bool again);
  // Points the remote at this computer's key file, removes the password and proves that the
  // key alone logs in.
  Result<void> add_device_key(const std::string& remote, const fs::path& key_file);
  // Whether an account that signs in again (none: a new account) exists and no sync of it
  // runs; the refusal of a running sync is sent. The key sign-ins and the password sign-in
  // ask it alike.
  bool may_sign_in_with_keys(const std::optional<std::string>& account);
  void set_drive(SignInRun run, const Options& options);
  // Reads the drives a new OneDrive or kDrive login reaches; takes one or offers a choice.
  void find_drives(SignInRun run);
  void sign_in_complete();
  void sign_in_accepted(SignInRun run);
  // The last step of an accepted sign-in: the new account, or the renewed one.
  void sign_in_finish(SignInRun run);
  // Writes the kept drive options back into the remote where they changed.
  Result<void> keep_drive(const SignInRun& run);
  void sign_in_failed(std::string error_text);
  bool token_survived();
  bool on_storage_box(const std::string& account);

  // ---- The handlers of the window's commands ----
  void on(const Command::ConnectAccount& command);
  void on(const Command::SignOutAccount& command);
  void on(const Command::SetOptions& command);
  void on(const Command::EditAccount& command);
  void on(const Command::ListFolder& command);
  void on(const Command::SetKeep& command);
  void on(const Command::SetOnlineOnly& command);
  void on(const Command::FreeUpFiles& command);
  void on(const Command::DownloadFiles& command);
  void on(const Command::SetRootOnDemand& command);
  void on(const Command::DecideDeletes& command);
  void on(const Command::ResolveConflict& command);
  void on(const Command::FreeUpFolder& command);
  void on(const Command::OpenPlaceholder& command);
  void on(const Command::KeepLocalOnly& command);
  void on(const Command::SyncAll& command);
  void on(const Command::SyncNow& command);
  void on(const Command::RefreshStorage& command);
  void on(const Command::RequestResync& command);
  void on(const Command::StartAfterSelection& command);
  void on(const Command::SignInAgain& command);
  void on(const Command::SignInWithPassword& command);
  void on(const Command::SignInWithKey& command);
  void on(const Command::SignInWithAccessKey& command);
  void on(const Command::SignInWithApiKey& command);
  void on(const Command::SignInWithClient& command);
  void on(const Command::AnswerConfig& command);
  void on(const Command::ChooseDrive& command);
  void on(const Command::CancelSignIn& command);
  void on(const Command::BrowserSignInDone& command);
  void on(const Command::LoginFlowUrl& command);
  void on(const Command::LoginFlowDone& command);

  // ---- State (declaration order as the engine builds it) ----
  std::vector<Download> downloads;
  rclone::Rclone rclone;
  fs::path rclone_program;
  settings::Settings settings;
  Emitter emitter;
  Sender<Command> commands;
  std::optional<RunningSync> running;
  LogWake log_wake;
  std::map<std::string, Runtime> runtimes;
  // The stored snapshot that the last run's end replaced, freed after the end was told.
  std::optional<snapshot::Snapshot> retired_snapshot;
  std::optional<std::string> priority;
  std::vector<fs::path> sign_out_folders;
  // The sign-out of the priority account was asked for while that account synced: the run
  // under way read the folder before, so only a run that starts later is its last sync.
  bool sign_out_waits_for_next_run = false;
  std::optional<SignInRun> sign_in;
  std::map<std::string, Options> saved_options;
  std::map<std::string, Options> pending_kept_options;
  std::vector<SignInLeftover> sign_in_leftovers;
  Services services;
  std::vector<Clock::time_point> rclone_stops;
  Clock::time_point last_scan;
  // When the last tick ran: the loop's quick wakes for the log do not tick before its time.
  Clock::time_point last_tick{};
  std::optional<Clock::time_point> last_update_check;
  bool restart_pending = false;
  // The settings changed at a sync's end; they are written once the end was told.
  bool settings_unsaved = false;
  bool update_wanted = false;
  // Added to every daemon's environment (tests keep rclone on loopback with it).
  rclone::EnvPairs daemon_env;
  // Where the storage use of iCloud Drive accounts is asked (tests use a loopback server).
  icloud::Service icloud_service = icloud::apple();

  // The paths of the daemon, computed as at the start.
  static rclone::Rclone::Paths daemon_paths(const fs::path& program);

  // Last: its destructor stops the browser sign-ins' children before anything else goes.
  SignInWorkers sign_in_workers;

 private:
  Engine(rclone::Rclone daemon, Emitter emitter, Sender<Command> commands);
};

}  // namespace wrenharbor_core::engine
