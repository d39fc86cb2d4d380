// The overview's first card: the overall status, the account it is about and the one action.

#include <optional>
#include <string>

#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "pages/sign_in_again.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
namespace providers = wrenharbor_core::providers;
using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using wrenharbor_core::i18n::tn;

// The account the status speaks of: none while starting or up to date.
std::optional<std::string> shown_id(const App& app, const Status& status) {
  if (!app.settings) return std::nullopt;
  // Walks the accounts in the order of the settings and stops at the first match: if the second
  // and the third account both have an error, the card names the second.
  const auto first = [&](auto&& test) -> std::optional<std::string> {
    for (const auto& account : app.settings->accounts)
      if (test(account)) return account.id;
    return std::nullopt;
  };
  switch (status.kind) {
    case Status::Starting:
    case Status::UpToDate: return std::nullopt;
    case Status::Syncing:
      // The status and `app.syncing` are separate values, so a syncing status without a running
      // account gives no id, and the card then has an empty name.
      if (app.syncing) return app.syncing->account;
      return std::nullopt;
    case Status::Error: return first([&](const Account& a) { return app.errors.contains(a.id); });
    case Status::ChooseFolders: return first([](const Account& a) { return a.awaiting_selection; });
    case Status::SignInAgain: return first([](const Account& a) { return a.needs_sign_in; });
  }
  return std::nullopt;
}

// What a refused sign-in means for the kind of sign-in of the account's provider.
std::string sign_in_text(const Account* account) {
  // Null for a missing account as well as for a provider that the catalogue does not know. Both
  // skip the special texts and reach the general one at the end.
  const auto* provider = account != nullptr ? providers::provider(account->provider) : nullptr;
  if (provider != nullptr && provider->kind.is<providers::SignInKind::SshKey>())
    return std::string(t("The server does not accept the key of this computer. The sync of this account waits until "
                         "you sign in again."));
  if (provider != nullptr && provider->kind.is<providers::SignInKind::AccessKeys>())
    return std::string(t("The access key does not work. The sync of this account waits until you sign in again with "
                         "a new key."));
  if (provider != nullptr && provider->kind.is<providers::SignInKind::ApiKey>())
    return std::string(
        t("The API key does not work. The sync of this account waits until you sign in again with a new key."));
  const std::string label(account != nullptr ? providers::provider_label(account->provider) : std::string_view());
  return tf("{provider} ended the sign-in. The sync of this account waits until you sign in again.",
            {{"provider", label}});
}

// What the card shows for one status, worked out before anything is drawn. `glyph` is empty while
// syncing, as a spinner in `glyph_colour` takes its place, and an empty `text` leaves out the line
// under the title. `glyph` is a view and does not own its characters.
struct Look {
  std::string_view glyph;
  ImU32 glyph_colour, fill;
  std::string title, text;
};

// Maps each status kind to its icon, colours and texts. `account` may be null and matters only to
// the sign-in text; `name` is used as it comes, even when empty. The texts of Syncing and Error
// come ready-made in `status.text`, the others are worded here.
Look look(const App& app, const Status& status, const std::string& name, const Account* account) {
  const auto& p = theme::palette();
  switch (status.kind) {
    case Status::Starting: return {icons::CLOUD, p.icon_tint, p.control, std::string(t("Starting…")), {}};
    case Status::Syncing: return {{}, p.accent, p.accent_soft, tf("Syncing {name}", {{"name", name}}), status.text};
    case Status::Error:
      return {icons::CLOUD_ALERT, p.danger, p.danger_soft, tf("Sync problem in {name}", {{"name", name}}), status.text};
    case Status::ChooseFolders:
      return {icons::FOLDER, p.accent, p.accent_soft, tf("Choose the folders of {name}", {{"name", name}}),
              std::string(t("Its first sync starts after you choose the folders for this computer."))};
    case Status::SignInAgain:
      return {icons::CLOUD_ALERT, p.danger, p.danger_soft, tf("Sign in to {name} again", {{"name", name}}),
              sign_in_text(account)};
    case Status::UpToDate: {
      // One account gets a sentence without a number, three get "All 3 accounts are in sync."
      // Settings that are not there count as 0.
      const std::size_t n = app.settings ? app.settings->accounts.size() : 0;
      std::string text = n == 1 ? std::string(t("Your account is in sync."))
                                : tn(n, "All {n} account is in sync.", "All {n} accounts are in sync.");
      return {icons::CLOUD_CHECK, p.success, p.success_soft, std::string(t("Up to date")), std::move(text)};
    }
  }
  return {};
}

void status_icon(const Status& status, const Look& look, const ImRect& rect) {
  // Only the top 56 of the column is used, so the circle stays level with the title when the text
  // beside it wraps and makes the card taller.
  inside(ImRect(rect.Min.x, rect.Min.y, rect.Max.x, rect.Min.y + 56), [&] {
    if (status.kind != Status::Syncing) {
      w::icon_circle(look.glyph, look.glyph_colour, look.fill, 56);
      return;
    }
    const ImRect square = ui::allocate(ImVec2(56, 56));
    // The radius of 28 is half the square of 56, which gives the spinner the same circle as the
    // icons of the other states, so the card does not jump when a sync starts or ends.
    ImGui::GetWindowDrawList()->AddCircleFilled(square.GetCenter(), 28, look.fill, 48);
    w::spinner_at(square.GetCenter(), 24, look.glyph_colour);
  });
}

// The click of this frame, noted while the card is drawn and carried out after it is closed.
enum class Action { None, ChooseFolders, SignInAgain, SyncAll };

}  // namespace

// Works in three stages: find the account and its look, draw the card, then act on the click. The
// drawing lambdas only write `action`; the page, the tab and the engine are touched after the card
// and its id scope are closed.
void status_card(App& app, const Status& status) {
  const auto& p = theme::palette();
  const std::optional<std::string> id = shown_id(app, status);
  const Account* found = id && app.settings ? app.settings->account(*id) : nullptr;
  // A copy, so that the account used for drawing and for the action at the end does not depend on
  // `app.settings` staying unchanged in between.
  const std::optional<Account> account = found != nullptr ? std::optional<Account>(*found) : std::nullopt;
  // The name is looked up by the id and not taken from `account`: while syncing, the id comes from
  // `app.syncing` and need not be among the settings' accounts.
  const std::string name = id ? app.account_name(*id) : std::string();
  const Look shown = look(app, status, name, account ? &*account : nullptr);
  Action action = Action::None;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("status-card");
  w::card([&] {
    beside(
        56, 8, 56, [&](const ImRect& rect) { status_icon(status, shown, rect); },
        [&] {
          w::text_and_actions(
              [&] {
                ui::space(6);
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
                w::label(shown.title, {theme::Family::Semibold, 18}, p.text);
                if (!shown.text.empty()) w::label(shown.text, {theme::Family::Proportional, 13}, p.text_secondary);
                ImGui::PopStyleVar();
              },
              [&] {
                if (status.kind == Status::ChooseFolders) {
                  const std::string label = with_icon(icons::FOLDER, t("Choose folders"));
                  if (w::primary(true, label).clicked) action = Action::ChooseFolders;
                } else if (status.kind == Status::SignInAgain) {
                  // Disabled while any sign-in runs, also one of another account, since
                  // `app.sign_in` holds a single step.
                  if (w::primary(app.sign_in.is_idle(), t("Sign in again")).clicked) action = Action::SignInAgain;
                } else {
                  const std::string label = with_icon(icons::REFRESH_CW, t("Sync now"));
                  // Starting, Error and UpToDate offer a sync of all accounts, not only of the one
                  // named in the title. While syncing the button stays in place but is disabled.
                  if (w::primary(status.kind != Status::Syncing, label).clicked) action = Action::SyncAll;
                }
              });
        });
    if (status.kind == Status::Syncing) {
      ui::space(10);
      w::progress(status.fraction);
    }
  });
  ImGui::PopID();
  switch (action) {
    case Action::None: break;
    case Action::ChooseFolders:
      // The id alone is enough to open the account's page; signing in again below needs the whole
      // account, for its provider.
      if (id) {
        app.page = Page::of_account(*id);
        app.account_tab = 0;
      }
      break;
    case Action::SignInAgain:
      // Depending on the provider this opens a form on the account's page or sends the command to
      // the engine straight away.
      if (account) start_sign_in_again(app, *account);
      break;
    case Action::SyncAll: app.engine.send(engine::Command{engine::Command::SyncAll{}}); break;
  }
}

}  // namespace wrenharbor::pages
