// Sign-ins with typed keys: S3 access keys and the pixeldrain API key. The form's values are
// checked again with the form's own validators, the pixeldrain key is first asked for its
// user, and rclone then stores the options through its non-interactive configuration; the
// completion proves the keys with one listing.

#include "../settings/settings_internal.hpp"
#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/s3.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using providers::SignInKind;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

// A new account may always go on. An account that the settings do not know is refused without a
// message; one that is syncing is refused with a request to wait, so its keys do not change under
// a running sync.
bool Engine::may_sign_in_with_keys(const std::optional<std::string>& account) {
  if (!account) return true;
  if (!settings.account(*account)) return false;
  if (running && running->account == *account) {
    error(account, wait_for_sync());
    return false;
  }
  return true;
}

// Both key sign-ins end here, after their own checks. `account` decides between creating a remote
// and updating the existing one. `kept` names the options whose present values are saved for a
// return to the old keys; it is not used for a new account.
void Engine::start_key_sign_in(const providers::Provider& provider, const std::optional<std::string>& account,
                               Json parameters, std::optional<std::string> remote_path,
                               std::optional<std::string> remote_user, const std::vector<std::string>& kept) {
  if (sign_in) {
    error(account, busy());
    return;
  }
  SignInRun run;
  run.provider = std::string(provider.id);
  run.again = account.has_value();
  if (!run.again) {
    run.remote = unused_remote(run.provider);
  } else {
    run.remote = *account;
    // The keys that work now come back if the new ones do not.
    auto options = rclone.client().call("config/get", Json{{"name", run.remote}});
    // Without the present values there would be nothing to go back to, so the sign-in stops before
    // rclone changes anything.
    if (!options) {
      error(account, tf("Cannot sign in again: {error}", {{"error", options.error().render()}}));
      return;
    }
    // An option that the remote does not hold as text is skipped, so restore_options has only
    // values that were really read.
    for (const auto& key : kept)
      if (auto value = text_member(*options, key.c_str())) run.restore_options.emplace_back(key, std::move(*value));
  }
  run.remote_path = std::move(remote_path).value_or("");
  run.remote_user = std::move(remote_user).value_or("");

  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  // The name and the flag are copied first because the run is moved into sign_in below, and the
  // request still needs both.
  const std::string remote = run.remote;
  const bool again = run.again;
  sign_in = std::move(run);
  // Key options are stored as typed: rclone reads them so, and obscures none of them.
  Json request{{"name", remote}, {"parameters", std::move(parameters)}, {"opt", Json{{"nonInteractive", true}}}};
  // Only a new remote is given a type; an update names the existing remote and keeps its type.
  if (!again) request["type"] = std::string(provider.rclone_type);
  config_answer(rclone.client().call(again ? "config/update" : "config/create", request));
}

// The keys are checked before anything else is read from the form. Signing in again then goes off
// with the two keys alone, and only a new account has its server, region and bucket checked.
void Engine::on(const Command::SignInWithAccessKey& command) {
  const bool again = command.account.has_value();
  const providers::Provider* provider = sign_in_provider(*this, command.provider, again);
  if (!provider) return;
  if (!provider->kind.is<SignInKind::AccessKeys>()) {
    error(std::nullopt, tf("{provider} does not use an access key.", {{"provider", provider->label}}));
    return;
  }
  if (!may_sign_in_with_keys(command.account)) return;
  // Space around a pasted key is removed before the check, and the trimmed text is what gets
  // stored.
  const std::string key_id(settings::trim_space(command.key_id));
  const std::string secret(settings::trim_space(command.secret));
  if (!s3::key_id(key_id) || secret.empty()) {
    error(command.account, std::string(t("Type the access key ID and the secret access key.")));
    return;
  }

  if (again) {
    // The server, the region and the bucket are the account's: only the keys change.
    start_key_sign_in(*provider, command.account, Json{{"access_key_id", key_id}, {"secret_access_key", secret}},
                      std::nullopt, std::nullopt, {"access_key_id", "secret_access_key"});
    return;
  }
  const auto endpoint = s3::endpoint(command.server);
  auto region = s3::region(command.region);
  const auto bucket = s3::bucket_path(command.bucket);
  // A region that is absent here was not valid, while an empty one was simply not typed and is
  // accepted.
  if (!endpoint || !region || !bucket) {
    error(std::nullopt, std::string(t("Cannot connect the account. Check the server address, the region, and the bucket.")));
    return;
  }
  // An untyped region is taken from the server address where that tells it. If it stays empty, the
  // parameter is left out below instead of being stored as an empty text.
  if (region->empty()) region = s3::region_of(*endpoint).value_or("");
  Json parameters = signin_parts::parameters(fixed_options(*provider));
  parameters["provider"] = std::string(s3::vendor(*endpoint));
  parameters["endpoint"] = *endpoint;
  if (!region->empty()) parameters["region"] = *region;
  parameters["access_key_id"] = key_id;
  parameters["secret_access_key"] = secret;
  // The bucket path goes along as the run's remote_path, not as an rclone parameter.
  start_key_sign_in(*provider, std::nullopt, std::move(parameters), *bucket, std::nullopt,
                    {"access_key_id", "secret_access_key"});
}

// Asks pixeldrain for the key's user first, then hands over to start_key_sign_in with that user,
// so the run carries the name that a later sign-in is compared with.
void Engine::on(const Command::SignInWithApiKey& command) {
  const bool again = command.account.has_value();
  const providers::Provider* provider = sign_in_provider(*this, command.provider, again);
  if (!provider) return;
  const auto* kind = provider->kind.get<SignInKind::ApiKey>();
  if (!kind) {
    error(std::nullopt, tf("{provider} does not use an API key.", {{"provider", provider->label}}));
    return;
  }
  if (!may_sign_in_with_keys(command.account)) return;
  const std::string key(settings::trim_space(command.key));
  // The check for S3 key ids also serves for this key.
  if (!s3::key_id(key)) {
    error(command.account, std::string(t("Type the API key.")));
    return;
  }
  // start_key_sign_in makes the same check, but that is too late here: the Working and Idle steps
  // sent below would replace the step shown for the sign-in that is already under way.
  if (sign_in) {
    error(command.account, busy());
    return;
  }

  // The key's user is asked before rclone stores anything: a key of another user must not
  // replace the key of the account's own user.
  send_step(emitter, SignInStep{SignInStep::Working{command.account}});
  auto user = pixeldrain::user(key, services.pixeldrain);
  // Sent before the result is looked at, so each early return below leaves the window idle. When
  // all is well, start_key_sign_in sends Working again.
  send_step(emitter, SignInStep{SignInStep::Idle{}});
  if (!user) {
    const std::string reason = user.error().render();
    if (again) {
      error(command.account, tf("Cannot sign in again: {error}", {{"error", reason}}));
    } else {
      error(std::nullopt, tf("Cannot connect the account: {error}", {{"error", reason}}));
    }
    return;
  }

  Json parameters = Json::object();
  if (again) {
    const settings::Account* account = settings.account(*command.account);
    // The comparison needs a stored user name. An account without one accepts the key of any user.
    if (account && !account->remote_user.empty() && account->remote_user != *user) {
      error(command.account,
            tf("This API key is of the pixeldrain user \"{user}\", not of \"{old}\". Sign in again with a key of "
               "\"{old}\". To sync the files of \"{user}\", add a new account.",
               {{"user", *user}, {"old", account->remote_user}}));
      return;
    }
  } else {
    // The provider's fixed options are needed only to create the remote; signing in again sends
    // nothing but the key.
    parameters = signin_parts::parameters(fixed_options(*provider));
  }
  parameters[std::string(kind->key)] = key;
  start_key_sign_in(*provider, command.account, std::move(parameters), std::nullopt, std::move(*user),
                    {std::string(kind->key)});
}

}  // namespace wrenharbor_core::engine
