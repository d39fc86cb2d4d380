// The end of a sign-in whose credentials rclone now holds: what is still needed (a test
// listing of typed keys, the drive of a new OneDrive or kDrive account), then the account
// itself: a new one with its name, folder, record, runtime and first folder list, or the
// renewed one with its drive options written back and its new credentials proved.

#include <system_error>

#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/s3.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using providers::SignInKind;
using rclone::Json;
using namespace signin_parts;

namespace {

// The fs of a remote with a folder inside it, as `Account::remote_fs` writes it.
std::string remote_fs(const std::string& remote, const std::string& path) {
  return path.empty() ? remote + ":" : remote + ":" + path + "/";
}

// The account's name: the provider's label, else the label with the first free number.
std::string free_name(const settings::Settings& settings, const std::string& label) {
  auto taken = [&](const std::string& name) {
    for (const auto& account : settings.accounts)
      if (account.name == name) return true;
    return false;
  };
  if (!taken(label)) return label;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = label + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace

void Engine::sign_in_complete() {
  if (!sign_in) return;
  SignInRun run = std::move(*sign_in);
  sign_in.reset();

  const providers::Provider* provider = providers::provider(run.provider);
  if (provider && (provider->kind.is<SignInKind::AccessKeys>() || provider->kind.is<SignInKind::ApiKey>())) {
    // Typed keys are only known to work once rclone has listed something with them.
    std::string path = run.remote_path;
    if (run.again) {
      const settings::Account* account = settings.account(run.remote);
      path = account ? account->remote_path : std::string();
    }
    auto listed = rclone.client().call(
        "operations/list",
        Json{{"fs", remote_fs(run.remote, path)},
             {"remote", ""},
             {"opt", Json{{"dirsOnly", true}}},
             {"_config", Json{{"LowLevelRetries", 1}, {"ConnectTimeout", "15s"}, {"Timeout", "30s"}}}});
    (void)rclone.client().call("fscache/clear", Json::object());
    if (!listed) {
      // rclone's text of a refused key or a missing bucket becomes a plain sentence.
      std::string text = listed.error().render();
      const auto sentence =
          provider->kind.is<SignInKind::ApiKey>() ? pixeldrain::explain(text) : s3::explain(text);
      if (sentence) text = std::string(t(*sentence));
      sign_in = std::move(run);
      sign_in_failed(std::move(text));
      return;
    }
  }
  if (run.again) {
    sign_in_accepted(std::move(run));
  } else if (run.provider == "onedrive" || run.provider == "kdrive") {
    find_drives(std::move(run));
  } else {
    sign_in_accepted(std::move(run));
  }
}

void Engine::sign_in_finish(SignInRun run) {
  if (run.again) {
    if (run.restart_rclone && !running) restart_rclone();
    if (!run.kept_options.empty()) {
      if (auto kept = keep_drive(run); !kept) {
        // The next sign-in again starts from these values, whatever the remote holds then.
        pending_kept_options[run.remote] = run.kept_options;
        if (settings::Account* account = settings.account(run.remote)) {
          account->needs_sign_in = true;
          save();
        }
        forget_password(run);
        error(run.remote, tf("Cannot sign in again: {error}", {{"error", kept.error().render()}}));
        return;
      }
      pending_kept_options.erase(run.remote);
    }
    (void)rclone.client().call("fscache/clear", Json::object());
    if (auto listed = list_dir(run.remote, ""); !listed) {
      restore_keys(run);
      forget_password(run);
      error(run.remote, tf("Cannot sign in again: {error}", {{"error", listed.error().render()}}));
      return;
    }
    forget_password(run);
    settings::Account* account = settings.account(run.remote);
    if (!account) return;
    account->needs_sign_in = false;
    if (!run.remote_user.empty()) account->remote_user = run.remote_user;
    const std::string name = account->name;
    save();
    log(run.remote, tf("You signed in to \"{name}\" again. The sync continues.", {{"name", name}}));
    if (auto runtime = runtimes.find(run.remote); runtime != runtimes.end()) runtime->second.last_sync.reset();
    refresh_about(run.remote);
    return;
  }

  if (!settings.account(run.remote)) {
    const std::string label(providers::provider_label(run.provider));
    const std::string name = free_name(settings, label);
    const std::vector<fs::path> others = settings.other_account_dirs(run.remote);
    const fs::path home = settings::home_dir().value_or(fs::path("/"));
    const fs::path folder = settings::new_account_dir(home, name, others);
    if (auto checked = settings::check_local_dir(folder, home, others); !checked) {
      (void)rclone.client().call("config/delete", Json{{"name", run.remote}});
      error(std::nullopt, tf("Cannot connect the account: {error}", {{"error", checked.error().render()}}));
      return;
    }
    settings::Account record;
    record.id = run.remote;
    record.name = name;
    record.provider = run.provider;
    record.remote_path = run.remote_path;
    record.local_dir = folder;
    record.needs_resync = true;
    record.awaiting_selection = true;

    // A snapshot left by an earlier account of this id would be taken for this one.
    std::error_code ignored;
    fs::remove(settings::Settings::snapshot_file(run.remote), ignored);
    settings.accounts.push_back(record);
    Runtime runtime;
    runtime.snapshot = snapshot::Snapshot::load(settings::Settings::snapshot_file(run.remote));
    runtimes[run.remote] = std::move(runtime);

    auto listed = list_dir(run.remote, "");
    // iCloud answers the first listing after a sign-in with this while it sets up the session.
    if (!listed && listed.error().render().find("requestPCS") != std::string::npos) listed = list_dir(run.remote, "");
    if (!listed) {
      error(run.remote, tf("Cannot list the folders of \"{name}\": {error}",
                           {{"name", name}, {"error", listed.error().render()}}));
    } else {
      const std::vector<std::string> unreadable =
          run.provider == "onedrive" ? unlistable_folders(run.remote, *listed) : std::vector<std::string>{};
      for (const auto& folder_name : *listed) record.pending_pin.insert(folder_name);
      for (const auto& folder_name : unreadable) {
        record.mark_unreadable(folder_name);
        log(run.remote, tf("{provider} does not let Wrenharbor read \"{folder}\" (for example, the Personal Vault). "
                           "Wrenharbor does not sync this folder.",
                           {{"provider", label}, {"folder", folder_name}}));
      }
    }
    if (settings::Account* live = settings.account(run.remote)) *live = record;
    log(run.remote, tf("The account \"{name}\" is connected.", {{"name", name}}));
    save();
    refresh_about(run.remote);
    check_local_folders(run.remote);
  }
  if (!run.remote_user.empty()) {
    if (settings::Account* account = settings.account(run.remote)) {
      account->remote_user = run.remote_user;
      save();
    }
  }
  forget_password(run);
}

Result<void> Engine::keep_drive(const SignInRun& run) {
  auto options = rclone.client().call("config/get", Json{{"name", run.remote}});
  if (!options) return std::unexpected(std::move(options.error()));
  Options changed;
  for (const auto& [key, value] : run.kept_options)
    if (text_member(*options, key.c_str()) != value) changed.emplace_back(key, value);
  if (changed.empty()) return {};
  return set_options(run.remote, changed);
}

}  // namespace wrenharbor_core::engine
