// The start of a new sign-in of an existing account.
#include "pages/sign_in_again.hpp"

#include "shell/app.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

void start_sign_in_again(App& app, const wrenharbor_core::settings::Account& account) {
  using wrenharbor_core::providers::SignInKind;
  app.page = Page::of_account(account.id);
  app.field_form.reset();
  app.password_form.reset();
  app.keys_form.reset();
  const auto* provider = wrenharbor_core::providers::provider(account.provider);
  PasswordForm form;
  form.provider = account.provider;
  form.account = account.id;
  if (provider && (provider->kind.is<SignInKind::Password>() || provider->kind.is<SignInKind::SshKey>())) {
    app.password_form = std::move(form);
  } else if (provider && (provider->kind.is<SignInKind::AccessKeys>() || provider->kind.is<SignInKind::ApiKey>() ||
                          provider->kind.is<SignInKind::GoogleApp>())) {
    app.keys_form = std::move(form);
  } else {
    // A browser or login-flow sign-in, or a provider the catalogue does not know.
    app.engine.send(engine::Command{engine::Command::SignInAgain{account.id}});
  }
}

}  // namespace wrenharbor::pages
