// The engine's start: settings, private folders, rclone and its configuration, the daemon,
// old listings, one runtime per account.

#include <sys/stat.h>

#include <cstdlib>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/listings.hpp"
#include "wrenharbor_core/read_file.hpp"

namespace wrenharbor_core::engine {

using i18n::tf;
using i18n::tnf;

namespace {

// Creating the folder is not enough: one that already exists may be read-only, and the second
// check makes the start fail here instead of at a later write.
Result<void> private_dir(const fs::path& dir) {
  auto made = settings::create_private_dir(dir);
  if (!made) return fail(made.error().message());
  return settings::require_writable_dir(dir);
}

// The user's own rclone configuration, which may be a link.
std::optional<std::string> read_text(const fs::path& file) {
  auto text = files::read_regular(file, files::text_file_cap, files::Links::Follow);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Copies the accounts' sections of the user's own rclone configuration into the new file;
// the names of the accounts copied.
std::vector<std::string> copy_account_sections(const fs::path& program, const fs::path& config,
                                               const std::vector<settings::Account>& accounts) {
  // Every failure in here ends in an empty list, so the copy never stops the start. An account
  // whose section was not copied has no remote, and Engine::prepare later removes it and asks for
  // a new sign-in.
  auto source = rclone::default_config_file(program);
  if (!source) return {};
  auto text = read_text(*source);
  if (!text) return {};
  std::string collected;
  std::vector<std::string> names;
  for (const auto& account : accounts) {
    // Sections are found by the account's id, which is the remote's name, while the returned list
    // carries the display name for the message.
    if (auto section = rclone::config_section(*text, account.id)) {
      collected += *section;
      names.push_back(account.name);
    }
  }
  // With no matching section, no configuration file is written at all.
  if (names.empty()) return {};
  if (!rclone::write_private(config, collected)) return {};
  return names;
}

}  // namespace

// When the setting is off, the variables are left out instead of being set to "false". The daemon
// gets them only when it starts, so a changed setting takes effect through restart_rclone.
rclone::EnvPairs blocked_files_env(bool download_blocked_files) {
  if (!download_blocked_files) return {};
  return {{"RCLONE_ONEDRIVE_AV_OVERRIDE", "true"}, {"RCLONE_DRIVE_ACKNOWLEDGE_ABUSE", "true"}};
}

std::optional<fs::path> caches_dir() {
  // A relative value is ignored, as the XDG rules ask: with XDG_CACHE_HOME set to "cache", the
  // result is .cache in the home folder.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute()) return fs::path(cache);
  if (auto home = settings::home_dir()) return *home / ".cache";
  return std::nullopt;
}

// Returns how many files were moved, and zero when no cache folder can be determined. The session
// names are built just as add_downloads_to_listings builds them, so both find the same lists.
Result<std::size_t> move_listings_from_rclone_cache(const std::vector<settings::Account>& accounts) {
  fs::path work = settings::Settings::bisync_dir();
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return fail(ec.message());
  auto caches = caches_dir();
  if (!caches) return std::size_t{0};
  std::vector<std::string> sessions;
  for (const auto& account : accounts) sessions.push_back(listings::session_name(account.local_dir, account.remote_fs()));
  return listings::move_old_listings(*caches / "rclone" / "bisync", work, sessions);
}

// Used by both start and restart_rclone, so a new daemon takes up the same configuration, log and
// session files as the one before it.
rclone::Rclone::Paths Engine::daemon_paths(const fs::path& program) {
  fs::path dir = settings::Settings::dir();
  return {program, dir / "rclone.conf", settings::Settings::data_dir() / "rclone", dir / "rclone.log",
          dir / "rclone-session.json"};
}

Engine::Engine(rclone::Rclone daemon, Emitter emitter_value, Sender<Command> commands_value)
    : rclone(std::move(daemon)), emitter(std::move(emitter_value)), commands(std::move(commands_value)) {}

// Problems that do not stop the start are kept in locals (left_out, narrowed, copied) and sent as
// events only once the daemon has told its version. A start that fails earlier sends no event and
// just returns its error.
Result<Engine> Engine::start(Emitter emitter, Sender<Command> commands, std::optional<fs::path> rclone_fallback,
                             rclone::EnvPairs daemon_env) {
  std::vector<std::string> left_out;
  auto loaded = settings::Settings::load(&left_out);
  if (!loaded) return std::unexpected(loaded.error());
  settings::Settings settings = std::move(*loaded);

  fs::path dir = settings::Settings::dir();
  if (auto made = private_dir(dir); !made) return std::unexpected(made.error());

  auto program = rclone::find_binary(settings.rclone_path.string(), rclone_fallback);
  if (!program) return std::unexpected(program.error());

  fs::path config = dir / "rclone.conf";
  std::vector<std::string> copied;
  std::error_code ec;
  // symlink_status does not follow links, so even a link that points nowhere counts as an existing
  // configuration and is not replaced by the copy.
  if (!fs::exists(fs::symlink_status(config, ec)) && !settings.accounts.empty())
    copied = copy_account_sections(*program, config, settings.accounts);
  auto narrowed = rclone::make_private(config);

  if (auto made = private_dir(settings::Settings::data_dir()); !made) return std::unexpected(made.error());
  fs::path work = settings::Settings::bisync_dir();
  // Must be read before move_listings_from_rclone_cache creates the folder. On later starts the
  // folder exists, so the move is not repeated.
  bool work_is_new = !fs::exists(fs::symlink_status(work, ec));

  rclone::EnvPairs env = blocked_files_env(settings.download_blocked_files);
  env.insert(env.end(), daemon_env.begin(), daemon_env.end());
  auto paths = daemon_paths(*program);
  auto daemon = rclone::Rclone::start(paths, env);
  if (!daemon) return std::unexpected(daemon.error());
  // The call also proves that the daemon answers before anything is built on it.
  auto version = daemon->version();
  if (!version) return std::unexpected(version.error());  // dropping the handle stops the daemon
  emitter.send(Event{Event::RcloneVersion{*version, *program}});
  for (auto& text : left_out) emitter.send(Event{Event::Error{std::move(text), std::nullopt}});

  if (!narrowed) {
    emitter.send(Event{Event::Info{
        tf("Cannot limit the access to the rclone file {file}: {error}",
           {{"file", config.string()}, {"error", narrowed.error().render()}}),
        std::nullopt}});
  }

  if (work_is_new) {
    auto moved = move_listings_from_rclone_cache(settings.accounts);
    // Unlike the failed copy of the configuration, a failed move ends the start.
    if (!moved) return std::unexpected(moved.error());
    if (*moved > 0) {
      std::string folder = work.string();
      emitter.send(Event{Event::Info{
          tnf(*moved, "Wrenharbor moved the file lists of the sync ({n} file) into its own folder {folder}.",
              "Wrenharbor moved the file lists of the sync ({n} files) into its own folder {folder}.",
              {{"folder", folder}}),
          std::nullopt}});
    }
  }

  if (!copied.empty()) {
    std::string names;
    for (const auto& name : copied) names += (names.empty() ? "" : ", ") + name;
    emitter.send(Event{Event::Info{
        tf("Wrenharbor now has its own rclone configuration file. It copied these accounts into it: {accounts}.",
           {{"accounts", names}}),
        std::nullopt}});
  }

  // One runtime per account, keyed by id. An account without a loadable snapshot still gets its
  // entry, with snapshot_on_disk false.
  std::map<std::string, Runtime> runtimes;
  for (const auto& account : settings.accounts) {
    Runtime runtime;
    runtime.snapshot = snapshot::Snapshot::load(settings::Settings::snapshot_file(account.id));
    runtime.snapshot_on_disk = runtime.snapshot.has_value();
    runtimes.emplace(account.id, std::move(runtime));
  }

  // From here on the daemon, emitter and commands belong to the engine, and the locals they came
  // from must not be used. All events of the start are therefore sent above.
  Engine engine(std::move(*daemon), std::move(emitter), std::move(commands));
  engine.rclone_program = *program;
  engine.settings = std::move(settings);
  engine.runtimes = std::move(runtimes);
  engine.last_scan = Clock::now();
  engine.update_wanted = update::wanted();
  engine.daemon_env = std::move(daemon_env);
  return engine;
}

// Replaces the daemon with one started from the current settings. If the new one does not start,
// Fatal is sent and the function returns before downloads and runtimes are reset.
void Engine::restart_rclone() {
  // Cleared before the attempt, so a failed start does not leave the request pending.
  restart_pending = false;
  // The old daemon has to stop first, because both use the same paths from daemon_paths.
  rclone.stop();
  rclone::EnvPairs env = blocked_files_env(settings.download_blocked_files);
  env.insert(env.end(), daemon_env.begin(), daemon_env.end());
  auto daemon = rclone::Rclone::start(daemon_paths(rclone_program), env);
  if (!daemon) {
    // The stopped handle stays; the window shows its fatal page.
    emitter.send(Event{Event::Fatal{daemon.error().render()}});
    return;
  }
  rclone = std::move(*daemon);
  // The downloads' jobs belonged to the stopped daemon, whose job ids now name other jobs of
  // the new one: no id is ever a job, so each download is judged by its file.
  for (auto& download : downloads) download.job_id = -1;
  // What was noted about syncs under the old daemon is cleared for each account, while the loaded
  // snapshots stay.
  for (auto& [id, runtime] : runtimes) {
    runtime.last_sync.reset();
    runtime.job_lost = false;
  }
  // What a sign-in could not clean up while the old daemon was gone.
  retry_sign_in_leftovers();
}

}  // namespace wrenharbor_core::engine
