// The SFTP sign-in: the typed password logs in once, the server's host key is kept at that
// first connection (and any other key is refused later), this computer's own key is put in
// the server's authorized_keys, and the remote then logs in with the key alone: the
// password leaves rclone's configuration before the sign-in ends, whatever its outcome.

#include <system_error>

#include "../settings/settings_internal.hpp"
#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using providers::SignInKind;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// The options of a new SFTP remote: the provider's fixed ones, then the server's.
Options new_remote_options(const providers::Provider& provider, const sftp::Server& address, const std::string& user) {
  Options options = fixed_options(provider);
  for (auto& option : sftp::remote_options(address, user)) options.push_back(std::move(option));
  return options;
}

}  // namespace

void Engine::on(const Command::SignInWithKey& command) {
  sign_in_with_key(command.provider, command.account, command.server, command.user, command.password, command.folder);
}

void Engine::sign_in_with_key(const std::string& provider_id, const std::optional<std::string>& account,
                              const std::string& server, const std::string& user, const std::string& password,
                              const std::string& folder) {
  const bool again = account.has_value();
  const providers::Provider* provider = sign_in_provider(*this, provider_id, again);
  if (!provider) return;
  const auto* kind = provider->kind.get<SignInKind::SshKey>();
  if (!kind) {
    error(std::nullopt, tf("{provider} does not use a password.", {{"provider", provider->label}}));
    return;
  }
  if (again) {
    const settings::Account* existing = settings.account(*account);
    // The password and the key go only into the remote of an account of this provider.
    if (!existing || existing->provider != provider->id) return;
    if (running && running->account == *account) {
      error(account, wait_for_sync());
      return;
    }
  }
  const std::string user_name(settings::trim_space(user));
  if (password.empty() || (!again && user_name.empty())) {
    error(account, tf("Type the password, and this value: {field}.", {{"field", t(kind->user_label)}}));
    return;
  }

  Options options;
  std::string remote_path;
  if (!again) {
    const auto normalised = sftp::folder(folder);
    if (!normalised) {
      error(std::nullopt, std::string(t("Cannot connect the account. The folder on the server is not valid.")));
      return;
    }
    std::optional<sftp::Server> address;
    if (provider->server) {
      if (const auto accepted = provider->server->accept(server)) address = sftp::server(*accepted);
    }
    if (!address) {
      error(std::nullopt, std::string(t("Cannot connect the account. The server address is not valid.")));
      return;
    }
    options = new_remote_options(*provider, *address, user_name);
    remote_path = *normalised;
  }
  options.emplace_back("pass", password);
  if (sign_in) {
    error(account, busy());
    return;
  }

  SignInRun run;
  if (again) {
    run.remote = *account;
  } else {
    run.remote = unused_remote(std::string(provider->id));
    // A key left by an earlier remote of this name is never taken for the new one.
    std::error_code ignored;
    fs::remove(sftp::key_file(settings::Settings::dir(), run.remote), ignored);
  }
  run.provider = std::string(provider->id);
  run.secret_keys = {"pass"};
  run.remote_path = remote_path;
  run.again = again;
  const std::string remote = run.remote;
  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  sign_in = std::move(run);

  // rclone would try the old key first and never the new password.
  if (again) (void)rclone.client().call("config/unset", Json{{"name", remote}, {"keys", Json::array({"key_file"})}});
  const Json opt{{"nonInteractive", true}, {"obscure", true}};
  Json request{{"name", remote}, {"parameters", parameters(options)}, {"opt", opt}};
  if (!again) request["type"] = std::string(provider->rclone_type);
  // This backend asks no questions: the reply is not read as a step of a dialogue.
  auto configured = rclone.client().call(again ? "config/update" : "config/create", request);

  Result<std::optional<std::string>> connected =
      configured ? key_connection(remote, again) : Result<std::optional<std::string>>(std::unexpected(configured.error()));
  if (connected && !again) {
    if (auto made = sftp::make_folder(rclone.client(), remote, remote_path); !made) {
      if (*connected) remove_new_key(remote, **connected);
      connected = std::unexpected(std::move(made.error()));
    }
  }
  if (!connected) {
    const fs::path key_file = sftp::key_file(settings::Settings::dir(), remote);
    std::error_code code;
    // Signing in again, the remote goes back to the key that worked before.
    if (again && fs::exists(fs::symlink_status(key_file, code)))
      (void)set_options(remote, {{"key_file", settings::display(key_file)}});
    sign_in_failed(sftp::sign_in_error(connected.error().render()));
    return;
  }
  if (!sign_in) return;
  sign_in->secret_keys.clear();  // the password has already left the remote
  sign_in_complete();
}

Result<std::optional<std::string>> Engine::key_connection(const std::string& remote, bool again) {
  rclone::Client& client = rclone.client();
  const std::optional<std::string> account = again ? std::optional<std::string>(remote) : std::nullopt;
  (void)client.call("fscache/clear", Json::object());
  if (auto checked = sftp::check_connection(client, remote); !checked) return std::unexpected(std::move(checked.error()));
  auto config = client.call("config/get", Json{{"name", remote}});
  if (!config) return std::unexpected(std::move(config.error()));
  const std::string host = text_member(*config, "host").value_or("");

  if (!again) {
    const auto shown = sftp::fingerprint(text_member(*config, "host_keys").value_or(""));
    if (!shown) return fail(std::string(t("rclone did not keep the key of the server")));
    if (auto unset = client.call("config/unset", Json{{"name", remote}, {"keys", Json::array({"pin_host_key"})}});
        !unset)
      return std::unexpected(std::move(unset.error()));
    log(std::nullopt, tf("The key of the server {server} is {fingerprint}. Wrenharbor refuses a different key later.",
                         {{"server", host}, {"fingerprint", *shown}}));
  }

  auto temp = sftp::TempDir::make(settings::Settings::dir(), remote);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (!again && text_member(*config, "disable_hashcheck") != "true") {
    auto fails = sftp::hash_check_fails(client, remote, temp->path());
    if (!fails) return std::unexpected(std::move(fails.error()));
    if (*fails) {
      if (auto written = set_options(remote, {{"disable_hashcheck", "true"}}); !written)
        return std::unexpected(std::move(written.error()));
      log(std::nullopt, tf("The server {server} does not give the correct hashes of its files. Wrenharbor compares only "
                           "sizes and modification times.",
                           {{"server", host}}));
    }
  }

  const fs::path key_file = sftp::key_file(settings::Settings::dir(), remote);
  auto public_key = sftp::device_key(key_file);
  if (!public_key) return std::unexpected(std::move(public_key.error()));
  auto added = sftp::install_key(client, remote, *public_key, temp->path());
  if (!added) return std::unexpected(std::move(added.error()));
  if (*added)
    log(account, tf("Wrenharbor added a key for this computer to .ssh/authorized_keys on {server}.", {{"server", host}}));

  if (auto switched = add_device_key(remote, key_file); !switched) {
    if (*added && !again) {
      // Back to the password, so that the key line can be taken out of the server again.
      (void)client.call("config/unset", Json{{"name", remote}, {"keys", Json::array({"key_file"})}});
      if (auto pass = text_member(*config, "pass")) (void)set_options(remote, {{"pass", *pass}});
      remove_new_key(remote, *public_key);
    }
    if (sftp::refused(switched.error().render()))
      return fail(std::string(t("the server did not accept the key of this computer. Make sure that the server allows SSH keys.")));
    return std::unexpected(std::move(switched.error()));
  }
  if (*added) return std::optional<std::string>(std::move(*public_key));
  return std::optional<std::string>();
}

Result<void> Engine::add_device_key(const std::string& remote, const fs::path& key_file) {
  if (auto written = set_options(remote, {{"key_file", settings::display(key_file)}}); !written) return written;
  if (auto unset = rclone.client().call("config/unset", Json{{"name", remote}, {"keys", Json::array({"pass"})}}); !unset)
    return std::unexpected(std::move(unset.error()));
  (void)rclone.client().call("fscache/clear", Json::object());
  // The remote must now log in with the key alone.
  return sftp::check_connection(rclone.client(), remote);
}

}  // namespace wrenharbor_core::engine
