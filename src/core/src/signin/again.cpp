// Signing an existing account in again: the same remote, renewed by rclone's "config
// reconnect" (browser kinds and the user's own Google app) or by the login flow against the
// server the remote already names. The drive options survive the attempt; a new Google
// client is written first and its predecessor kept, so a failed attempt can put it back.

#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using providers::SignInKind;
using rclone::Json;
using namespace signin_parts;

namespace {

constexpr const char* kept_drive_keys[] = {"drive_id", "drive_type"};
// The WebDAV address of a Nextcloud remote holds this after the server's own address.
constexpr std::string_view dav_files = "/remote.php/dav/files/";

}  // namespace

void Engine::sign_in_again(const std::string& id, const std::optional<std::pair<std::string, std::string>>& client) {
  const settings::Account* account = settings.account(id);
  if (!account) return;
  const providers::Provider* provider = providers::provider(account->provider);
  if (!provider) return;
  const auto& kind = provider->kind;
  const bool login_flow_kind = kind.is<SignInKind::LoginFlow>();
  if (!kind.is<SignInKind::Browser>() && !kind.is<SignInKind::GoogleApp>() && !login_flow_kind) {
    error(id, tf("Type your password to sign in to {provider} again.", {{"provider", provider->label}}));
    return;
  }
  if (sign_in) {
    // Told on the account's page: a new account's sign-in that runs keeps its own error line.
    error(id, std::string(t("Finish the sign-in that runs now first.")));
    return;
  }

  SignInRun run;
  run.remote = id;
  run.provider = account->provider;
  run.again = true;

  if (login_flow_kind) {
    auto options = rclone.client().call("config/get", Json{{"name", id}});
    std::optional<std::string> server;
    std::optional<std::string> url = options ? text_member(*options, "url") : std::nullopt;
    if (url) {
      if (auto at = url->find(dav_files); at != std::string::npos) server = nextcloud::server(url->substr(0, at));
    }
    if (!server) {
      error(id, std::string(t("Cannot sign in again: the rclone file has no valid server address for this account.")));
      return;
    }
    run.expected_url = *url;
    login_flow(std::move(run), *server);
    return;
  }

  auto read_remote = [&]() -> std::optional<Json> {
    auto options = rclone.client().call("config/get", Json{{"name", id}});
    if (!options) {
      error(id, tf("Cannot sign in again: {error}", {{"error", options.error().render()}}));
      return std::nullopt;
    }
    return std::move(*options);
  };

  if (auto pending = pending_kept_options.find(id); pending != pending_kept_options.end()) {
    run.kept_options = pending->second;  // the entry stays until the options are back in place
  } else {
    auto options = read_remote();
    if (!options) return;
    for (const char* key : kept_drive_keys)
      if (auto value = text_member(*options, key)) run.kept_options.emplace_back(key, std::move(*value));
  }

  if (client) {
    auto options = read_remote();
    if (!options) return;
    run.restore_options = {{"client_id", text_member(*options, "client_id").value_or("")},
                           {"client_secret", text_member(*options, "client_secret").value_or("")}};
    if (auto token = text_member(*options, "token")) run.restore_options.emplace_back("token", std::move(*token));
    if (auto written = set_options(id, {{"client_id", client->first}, {"client_secret", client->second}}); !written) {
      error(id, tf("Cannot sign in again: {error}", {{"error", written.error().render()}}));
      restore_keys(run);
      return;
    }
  }
  browser_sign_in(std::move(run), std::nullopt);
}

}  // namespace wrenharbor_core::engine
