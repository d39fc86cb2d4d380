// Marking an account whose credentials rclone no longer accepts, and the question whether
// an SFTP account's server is a storage box.
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::engine {

void Engine::check_sign_in(const std::string& id, const std::string& error_text) {
  if (!signin::expired(error_text)) return;
  settings::Account* account = settings.account(id);
  if (!account || account->needs_sign_in) return;
  account->needs_sign_in = true;
  const std::string name = account->name;
  const providers::Provider* provider = providers::provider(account->provider);
  const std::string label(providers::provider_label(account->provider));
  save();

  std::string text;
  if (provider && provider->kind.is<providers::SignInKind::SshKey>()) {
    text = i18n::tf("The server of \"{name}\" does not accept the key of this computer. Sign in again to continue the sync.",
                    {{"name", name}});
  } else if (provider && provider->kind.is<providers::SignInKind::AccessKeys>()) {
    text = i18n::tf("The access key of \"{name}\" does not work. Sign in again with a new key to continue the sync.",
                    {{"name", name}});
  } else if (provider && provider->kind.is<providers::SignInKind::ApiKey>()) {
    text = i18n::tf("The API key of \"{name}\" does not work. Sign in again with a new key to continue the sync.",
                    {{"name", name}});
  } else {
    text = i18n::tf("{provider} ended the sign-in of \"{name}\". Sign in again to continue the sync.",
                    {{"provider", label}, {"name", name}});
  }
  error(id, std::move(text));
}

bool Engine::on_storage_box(const std::string& remote) {
  auto reply = rclone.client().call("config/get", rclone::Json{{"name", remote}});
  if (!reply || !reply->is_object()) return false;
  auto host = reply->find("host");
  if (host == reply->end() || !host->is_string()) return false;
  return sftp::is_storage_box(host->get<std::string>());
}

}  // namespace wrenharbor_core::engine
