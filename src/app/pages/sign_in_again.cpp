// Signing in again: its start and the account page's card.
#include "pages/sign_in_again.hpp"

#include <optional>
#include <string>

#include "pages/form_frame.hpp"
#include "pages/sign_in_forms.hpp"
#include "pages/sign_in_step.hpp"
#include "shell/app.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using wrenharbor_core::signin::SignInStep;
namespace providers = wrenharbor_core::providers;

// signing_in gives null when the step names no sign-in. When it does, the inner optional may still
// be empty, as it holds an account id only for a re-sign-in, and an empty optional compares
// unequal to every id.
bool step_of(const SignInStep& step, const std::string& account) {
  const std::optional<std::string>* running = signing_in(step);
  return running != nullptr && *running == account;
}

// A form for a new account has no account id and so matches no existing account.
bool form_of(const std::optional<PasswordForm>& form, const std::string& account) {
  return form && form->account == account;
}

}  // namespace

void start_sign_in_again(App& app, const wrenharbor_core::settings::Account& account) {
  app.page = Page::of_account(account.id);
  // The old refusal and the open forms go first, so that the card starts clean and at most one of
  // the two form slots is filled afterwards.
  app.sign_in_again_error.reset();
  app.field_form.reset();
  close_form(app.password_form);
  close_form(app.keys_form);
  PasswordForm form;
  form.provider = account.provider;
  form.account = account.id;
  const providers::Provider* provider = providers::provider(account.provider);
  // The numbers are positions in the provider's kind variant, the same ones form_valid switches
  // on, so both must change together. An unknown provider counts as 0 and takes the default
  // branch, which leaves the sign-in to the engine.
  switch (provider != nullptr ? provider->kind.index() : 0) {
    case 1:
    case 3: app.password_form = std::move(form); break;
    case 4:
    case 5:
    case 6: app.keys_form = std::move(form); break;
    default:
      app.signing_in_again = account.id;
      app.engine.send(engine::Command{engine::Command::SignInAgain{account.id}});
      break;
  }
}

// A running step or an open form keeps the card up even when the account is not marked as needing
// a sign-in, as after a start from the Account tab.
bool sign_in_again_due(const App& app, const wrenharbor_core::settings::Account& account) {
  return step_of(app.sign_in, account.id) || account.needs_sign_in || form_of(app.password_form, account.id) ||
         form_of(app.keys_form, account.id);
}

bool sign_in_again_card(App& app, const wrenharbor_core::settings::Account& account) {
  if (!sign_in_again_due(app, account)) return false;
  // Copies: the account may be dropped from the settings while the card draws.
  const wrenharbor_core::settings::Account shown = account;
  const std::string_view label = providers::provider_label(shown.provider);
  const std::string subtitle =
      shown.needs_sign_in
          ? tf("{provider} ended the sign-in. Wrenharbor does not sync this account until you sign in again.",
               {{"provider", label}})
          : tf("Sign in to {provider} again.", {{"provider", label}});
  const bool step = step_of(app.sign_in, shown.id);
  const bool keys = form_of(app.keys_form, shown.id);
  const bool password = form_of(app.password_form, shown.id);
  bool start = false;
  widgets::card([&] {
    widgets::text_and_actions([&] { widgets::card_title(icons::CLOUD_ALERT, t("Sign in again"), subtitle); },
                              [&] {
                                // The button is offered only while neither a step nor a form of
                                // this account is open, and it is enabled only while no other
                                // sign-in is running.
                                if (!step && !keys && !password)
                                  start = widgets::primary(app.sign_in.is_idle(), t("Sign in again")).clicked;
                              });
    // A running step hides both the forms and the last error. The error is shown only when it
    // belongs to this account and no form is open.
    if (step) {
      ui::space(12);
      sign_in_step(app);
    } else if (!keys && !password && app.sign_in_again_error && app.sign_in_again_error->first == shown.id) {
      // The last re-sign-in was refused: why, in the engine's words.
      error_line(app.sign_in_again_error->second);
    } else if (keys) {
      ui::space(8);
      keys_form(app);
    } else if (password) {
      ui::space(8);
      password_form(app);
    }
  });
  // Started after the card is drawn, because starting changes the page and the form slots that the
  // card has just read.
  if (start) start_sign_in_again(app, shown);
  return true;
}

}  // namespace wrenharbor::pages
