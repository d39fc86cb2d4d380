// The handlers of the sign-in commands: the starts of a new browser or login-flow account,
// of a password sign-in and of a sign-in with the user's own Google app, and the commands
// that act on a run that waits (an answer, a drive choice, a cancel, the browser worker's
// end). Every refusal is one error event, sent before anything changed.

#include <algorithm>

#include "../settings/settings_internal.hpp"
#include "signin_internal.hpp"
#include "wrenharbor_core/google.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using providers::SignInKind;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// Puts a value under its key, replacing an earlier value of the same key.
void put(Options& options, std::string_view key, std::string value) {
  auto same = std::find_if(options.begin(), options.end(), [&](const auto& option) { return option.first == key; });
  if (same != options.end()) {
    same->second = std::move(value);
  } else {
    options.emplace_back(key, std::move(value));
  }
}

}  // namespace

void Engine::on(const Command::ConnectAccount& command) {
  const providers::Provider* provider = providers::provider(command.provider);
  if (!provider || !provider->available) {
    error(std::nullopt, unsupported(command.provider));
    return;
  }
  const bool browser = provider->kind.is<SignInKind::Browser>();
  if (!browser && !provider->kind.is<SignInKind::LoginFlow>()) {
    error(std::nullopt, tf("Cannot connect the account: {provider} needs a password.", {{"provider", provider->label}}));
    return;
  }
  if (sign_in) {
    error(std::nullopt, busy());
    return;
  }
  Options options = fixed_options(*provider);
  std::optional<std::string> value;
  if (provider->server) {
    if (command.field) value = provider->server->accept(*command.field);
    if (!value) {
      error(std::nullopt, tf("Cannot connect the account. This value is not valid: {field}.",
                             {{"field", t(provider->server->label)}}));
      return;
    }
    put(options, provider->server->key, *value);
  }
  SignInRun run;
  run.remote = unused_remote(std::string(provider->id));
  run.provider = std::string(provider->id);
  if (browser) {
    browser_sign_in(std::move(run), options);
    return;
  }
  const auto server = nextcloud::server(*value);
  if (!server) {
    error(std::nullopt, std::string(t("Cannot connect the account. The server address is not valid.")));
    return;
  }
  login_flow(std::move(run), *server);
}

void Engine::on(const Command::SignInAgain& command) { sign_in_again(command.account, std::nullopt); }

void Engine::on(const Command::SignInWithPassword& command) {
  const bool again = command.account.has_value();
  const providers::Provider* provider = sign_in_provider(*this, command.provider, again);
  if (!provider) return;
  const auto* kind = provider->kind.get<SignInKind::Password>();
  if (!kind) {
    error(std::nullopt, tf("{provider} does not use a password.", {{"provider", provider->label}}));
    return;
  }
  if (!may_sign_in_with_keys(command.account)) return;
  const std::string user(settings::trim_space(command.user));
  if ((!again && user.empty()) || command.password.empty()) {
    error(command.account, tf("Type the password, and this value: {field}.", {{"field", t(kind->user_label)}}));
    return;
  }
  const bool session = !kind->session_keys.empty();
  if (again && session && running) {
    error(command.account, wait_for_sync());
    return;
  }
  if (sign_in) {
    error(command.account, busy());
    return;
  }

  Options options = fixed_options(*provider);
  if (!user.empty()) put(options, kind->user_key, user);
  put(options, kind->password_key, command.password);
  SignInRun run;
  run.secret_keys.emplace_back(kind->password_key);
  if (kind->code_field) {
    run.secret_keys.emplace_back(kind->code_field->key);
    const std::string code(settings::trim_space(command.code));
    if (!code.empty()) put(options, kind->code_field->key, code);
  }
  run.remote = again ? *command.account : unused_remote(std::string(provider->id));
  run.provider = std::string(provider->id);
  run.again = again;
  run.restart_rclone = again && session;

  if (again && session) {
    // The cached login of the old password would be used instead of the new one.
    std::vector<std::string> keys(kind->session_keys.begin(), kind->session_keys.end());
    if (auto unset = rclone.client().call("config/unset", Json{{"name", run.remote}, {"keys", keys}}); !unset)
      error(command.account, tf("Cannot remove the old session: {error}", {{"error", unset.error().render()}}));
  }
  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  const std::string remote = run.remote;
  sign_in = std::move(run);
  // rclone stores the password obscured; its error replies echo it, so only their "error"
  // text is ever read.
  const Json opt{{"nonInteractive", true}, {"obscure", true}};
  Json request{{"name", remote}, {"parameters", parameters(options)}, {"opt", opt}};
  if (!again) request["type"] = provider->rclone_type;
  config_answer(rclone.client().call(again ? "config/update" : "config/create", request));
}

void Engine::on(const Command::SignInWithClient& command) {
  const providers::Provider* provider = providers::provider(command.provider);
  if (!provider || !provider->kind.is<SignInKind::GoogleApp>()) {
    error(command.account, unsupported(command.provider));
    return;
  }
  const std::string id(settings::trim_space(command.client_id));
  const std::string secret(settings::trim_space(command.client_secret));
  if (id.empty() && secret.empty() && command.account) {
    sign_in_again(*command.account, std::nullopt);
    return;
  }
  if (!google::client_id(id) || !google::client_secret(secret)) {
    const std::string reason(t("The client ID or the client secret is not valid."));
    if (command.account) {
      error(command.account, tf("Cannot sign in again: {error}", {{"error", reason}}));
    } else {
      error(std::nullopt, tf("Cannot connect the account: {error}", {{"error", reason}}));
    }
    return;
  }
  if (command.account) {
    const settings::Account* account = settings.account(*command.account);
    if (account && account->provider == provider->id) sign_in_again(*command.account, std::pair{id, secret});
    return;
  }
  if (!provider->available) return;
  if (sign_in) {
    error(std::nullopt, busy());
    return;
  }
  const std::string remote = unused_remote(std::string(provider->id));
  Options options = fixed_options(*provider);
  put(options, "client_id", id);
  put(options, "client_secret", secret);
  for (const auto& [key, value] : services.browser_options) put(options, key, value);
  auto created = rclone.client().call(
      "config/create", Json{{"name", remote},
                            {"type", provider->rclone_type},
                            {"parameters", parameters(options)},
                            {"opt", Json{{"nonInteractive", true}}}});
  std::optional<std::string> failure;
  if (!created) {
    failure = created.error().render();
  } else if (auto text = text_member(*created, "Error"); text && !text->empty()) {
    failure = std::move(*text);
  }
  if (failure) {
    (void)rclone.client().call("config/delete", Json{{"name", remote}});
    error(std::nullopt, tf("Cannot connect the account: {error}", {{"error", *failure}}));
    return;
  }
  SignInRun run;
  run.remote = remote;
  run.provider = std::string(provider->id);
  browser_sign_in(std::move(run), std::nullopt);
}

void Engine::on(const Command::AnswerConfig& command) {
  if (!sign_in || !sign_in->question_state) return;
  const std::string state = std::move(*sign_in->question_state);
  sign_in->question_state.reset();  // a second answer to the same question is dropped
  send_step(emitter, SignInStep{SignInStep::Working{account_of(*sign_in)}});
  config_answer(config_continue(sign_in->remote, state, std::string(settings::trim_space(command.answer))));
}

void Engine::on(const Command::ChooseDrive& command) {
  if (!sign_in) return;
  SignInRun run = std::move(*sign_in);
  sign_in.reset();
  auto chosen = std::find_if(run.drives.begin(), run.drives.end(),
                             [&](const DriveChoice& drive) { return drive.id == command.drive; });
  if (chosen == run.drives.end()) {
    sign_in = std::move(run);
    return;
  }
  const Options options = chosen->options;
  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  set_drive(std::move(run), options);
}

void Engine::on(const Command::CancelSignIn&) {
  if (!sign_in) return;
  if (sign_in->cancel) {
    // The worker stops its child and reports back.
    sign_in->cancel->store(true);
    return;
  }
  if (sign_in->question_state || !sign_in->drives.empty()) sign_in_failed(std::string(t("You stopped the sign-in.")));
}

void Engine::on(const Command::BrowserSignInDone& command) {
  // Only a run that waits for its worker takes the worker's result; a late one is dropped.
  if (!sign_in || !sign_in->cancel) return;
  if (!command.error || token_survived()) {
    sign_in_complete();
    return;
  }
  sign_in_failed(*command.error);
}

}  // namespace wrenharbor_core::engine
