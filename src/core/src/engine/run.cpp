// The engine's loop, the clean-up before it and the reporting helpers.

#include <cstdio>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

using namespace std::chrono_literals;
using i18n::tf;
using rclone::Json;

// A failed write is only reported, never returned, and SettingsChanged goes out either way.
// Listeners therefore follow the settings in memory, even when the file on disk still holds older
// ones.
void Engine::save() {
  if (auto saved = settings.save(); !saved)
    error(std::nullopt, tf("Cannot save the settings: {error}", {{"error", saved.error().render()}}));
  emitter.send(Event{Event::SettingsChanged{settings}});
}

void Engine::log(const std::optional<std::string>& account, std::string text) {
  emitter.send(Event{Event::Info{std::move(text), account}});
}

void Engine::error(const std::optional<std::string>& account, std::string text) {
  emitter.send(Event{Event::Error{std::move(text), account}});
}

// No value means the call failed and its error has already been sent. A caller must not treat that
// as an empty list: remove_accounts_without_remote would then drop every account.
std::optional<std::vector<std::string>> Engine::list_remotes() {
  auto reply = rclone.client().call("config/listremotes", Json::object());
  if (!reply) {
    error(std::nullopt, reply.error().render());
    return std::nullopt;
  }
  std::vector<std::string> names;
  if (reply->is_object()) {
    auto it = reply->find("remotes");
    if (it != reply->end() && it->is_array())
      for (const auto& name : *it)
        if (name.is_string()) names.push_back(name.get<std::string>());
  }
  return names;
}

// Walks every remote in rclone's configuration and decides by the provider's kind of sign-in. A
// remote that no account uses is deleted whole; one in use loses at most its password entries, and
// its key-based credentials stay.
void Engine::forget_stale_passwords() {
  auto dump = rclone.client().call("config/dump", Json::object());
  if (!dump || !dump->is_object()) return;
  // nlohmann keeps object members ordered by their names' bytes.
  for (const auto& [name, options] : dump->items()) {
    if (!options.is_object()) continue;
    auto type = options.find("type");
    if (type == options.end() || !type->is_string()) continue;
    std::optional<std::string> vendor;
    if (auto it = options.find("vendor"); it != options.end() && it->is_string()) vendor = it->get<std::string>();
    const providers::Provider* provider = providers::provider_of_remote(type->get<std::string>(), vendor);
    if (!provider) continue;
    // A remote bears the id of its account as its name, so this lookup tells whether an account
    // still needs it.
    bool used = settings.account(name) != nullptr;
    const auto& kind = provider->kind;
    if (kind.is<providers::SignInKind::AccessKeys>() || kind.is<providers::SignInKind::ApiKey>() ||
        kind.is<providers::SignInKind::GoogleApp>()) {
      if (used) continue;
      if (auto deleted = rclone.client().call("config/delete", Json{{"name", name}}); !deleted)
        error(std::nullopt, tf("Cannot remove the rclone remote: {error}", {{"error", deleted.error().render()}}));
      continue;
    }
    std::vector<std::string> candidates;
    if (const auto* password = kind.get<providers::SignInKind::Password>()) {
      candidates.emplace_back(password->password_key);
      if (password->code_field) candidates.emplace_back(password->code_field->key);
    } else if (kind.is<providers::SignInKind::SshKey>()) {
      candidates = {"pass", "pin_host_key"};
    } else {
      continue;  // browser and login-flow remotes are never touched
    }
    // Only keys found in the section are sent. A remote in use that holds just "pin_host_key"
    // gives a list of that one key, and a remote with none of the candidates is left as it is,
    // used or not.
    std::vector<std::string> present;
    for (const auto& key : candidates)
      if (options.contains(key)) present.push_back(key);
    if (present.empty()) continue;
    auto changed = used ? rclone.client().call("config/unset", Json{{"name", name}, {"keys", present}})
                        : rclone.client().call("config/delete", Json{{"name", name}});
    if (!changed)
      error(std::nullopt,
            tf("Cannot remove the password from the rclone file: {error}", {{"error", changed.error().render()}}));
  }
}

// Keeps the accounts whose id rclone lists as a remote and reports each of the others. Local
// folders are not touched.
void Engine::remove_accounts_without_remote() {
  auto remotes = list_remotes();
  if (!remotes) return;
  std::vector<settings::Account> kept;
  for (auto& account : settings.accounts) {
    if (std::find(remotes->begin(), remotes->end(), account.id) != remotes->end()) {
      // The moved-from element stays in settings.accounts until the whole vector is replaced after
      // the loop, so nothing may read that list in between.
      kept.push_back(std::move(account));
      continue;
    }
    error(std::nullopt,
          tf("The account \"{name}\" is not set up in Wrenharbor. Sign in again. Its folder {folder} stays on this computer.",
             {{"name", account.name}, {"folder", settings::display(account.local_dir)}}));
    // Without its runtime the account is also left out of the snapshots that run saves at the end.
    runtimes.erase(account.id);
  }
  settings.accounts = std::move(kept);
  save();
}

// The accounts without a remote go first, so the later steps work on the reduced list.
void Engine::prepare() {
  emitter.send(Event{Event::SettingsChanged{settings}});
  remove_accounts_without_remote();
  forget_stale_passwords();
  refresh_about_all();
  check_all_local_folders();
}

void Engine::run(Receiver<Command>& receiver) {
  prepare();
  last_tick = Clock::now();
  while (true) {
    // Waits for a command, but no longer than loop_wait(). A handled command is followed by a tick
    // at once, while an empty wait leads to one only when tick_due() agrees.
    auto command = receiver.recv_for(loop_wait());
    if (command) {
      if (command->get<Command::Shutdown>()) break;
      handle(*command);
    } else if (!tick_due()) {
      continue;
    }
    // Set before the tick, so the time a slow tick takes counts towards the next interval.
    last_tick = Clock::now();
    tick();
  }
  // The engine is ending, so a failed stop changes nothing and its result is dropped.
  if (running) (void)rclone.client().call("job/stop", Json{{"jobid", running->job_id}});
  for (const auto& [id, runtime] : runtimes) save_snapshot(id);
}

void Engine::handle(const Command& command) {
  std::visit(
      [this](const auto& payload) {
        using Kind = std::decay_t<decltype(payload)>;
        // Picks the on() overload at compile time, so a new kind of command needs one of its own.
        // Shutdown has none to call because run ends the loop on it.
        if constexpr (!std::is_same_v<Kind, Command::Shutdown>) on(payload);
      },
      command.value);
}

// Each pair holds the same download as two listing lines: first the local one for path1, then the
// online one for path2.
void Engine::add_downloads_to_listings(const settings::Account& account,
                                       const std::vector<std::pair<std::string, std::string>>& lines) {
  fs::path work = settings::Settings::bisync_dir();
  std::string session = listings::session_name(account.local_dir, account.remote_fs());
  // A locked session means its lists are in use, so the lines are dropped instead of being written
  // under a running sync.
  if (listings::locked(work, session)) return;
  std::vector<std::string> path1;
  std::vector<std::string> path2;
  for (const auto& [local, online] : lines) {
    path1.push_back(local);
    path2.push_back(online);
  }
  // The path1 list is touched only after path2 has taken its lines. A failure goes to stderr and
  // not to the user.
  auto added = listings::add_lines(listings::listing_file(work, session, "path2"), path2);
  if (added) added = listings::add_lines(listings::listing_file(work, session, "path1"), path1);
  if (!added)
    std::fprintf(stderr, "Wrenharbor: cannot add downloaded files to the bisync lists: %s\n",
                 added.error().render().c_str());
}

// Gives no line when the modification time cannot be parsed, since a listing line cannot be built
// without it.
std::optional<std::string> Engine::listing_lines(const StatEntry& entry) {
  auto time = listings::parse_time(entry.mod_time);
  if (!time) return std::nullopt;
  return listings::listing_line(entry.size, *time, entry.path);
}

}  // namespace wrenharbor_core::engine
