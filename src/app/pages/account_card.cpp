// The Account tab's Account and Sync cards, with the folder card between them. Clicks are
// recorded while the cards draw and carried out after the last card.
#include "pages/account_card.hpp"

#include <algorithm>

#include "pages/folder_card.hpp"
#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "pages/sign_in_again.hpp"
#include "shell/app.hpp"
#include "ui/icons.hpp"
#include "ui/fields.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tc;
using wrenharbor_core::i18n::tf;
using Account = wrenharbor_core::settings::Account;

// Made anew on each call of account_settings, so a click is acted on once and does not linger into
// the next frame.
struct Clicks {
  bool rename = false;
  bool sync_now = false;
  bool resync = false;
  bool sign_in_again = false;
  bool sign_out = false;
};

// Returns a view into text, valid only while that string is unchanged. For " Work " the first
// letter is at 1 and the last at 4, so it takes 4 characters from 1. Text of blanks alone returns
// early, since substr from npos would throw.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Known figures win over a mark in storage_unknown; an account found in neither is still being
// read.
std::string storage_text(const App& app, const std::string& id, std::string_view provider) {
  using wrenharbor_core::i18n::bytes;
  if (const auto use = app.storage.find(id); use != app.storage.end()) {
    return tf("{used} of {total} used on {provider}.",
              {{"used", bytes(use->second.first)}, {"total", bytes(use->second.second)}, {"provider", provider}});
  }
  if (app.storage_unknown.contains(id)) return tf("{provider} does not report the storage use.", {{"provider", provider}});
  return std::string(t("Reading the storage use…"));
}

void account_card(App& app, const std::string& id, const Account& account, std::string_view provider,
                  Clicks& clicks) {
  widgets::card_title(icons::CIRCLE_USER, t("Account"), "");
  ui::space(6);
  // The typed text must survive from frame to frame, so it lives in the app, together with the
  // account it belongs to. Showing another account replaces it with that account's name and drops
  // an unfinished edit.
  if (!app.rename || app.rename->first != id) app.rename = std::pair(id, account.name);
  std::string& typed = app.rename->second;
  account_row(t("Name"), t("The name in Wrenharbor. It does not change the folder."), [&] {
    // Controls are added from the end edge, so the button is drawn before the field and judges the
    // text as it stood before this frame's typing. The view is not used after text_field, which
    // may change the string beneath it.
    const std::string_view name = trimmed(typed);
    // With the name "Work", typing "Work " or only blanks leaves the button disabled.
    if (widgets::primary(!name.empty() && name != account.name, t("Rename")).clicked) clicks.rename = true;
    widgets::text_field(t("Name"), typed, ImVec2(180, 32), false);
  });
  widgets::separator();
  const std::string text = storage_text(app, id, provider);
  ui::space(6);
  widgets::setting_label(t("Storage"), text);
  ui::space(6);
  if (const auto use = app.storage.find(id); use != app.storage.end()) {
    const auto [used, total] = use->second;
    // A total of 0 shows an empty bar instead of dividing by zero. 250 of 1000 bytes gives 0.25;
    // the division is done in double, as large byte counts lose digits in a float.
    widgets::progress(total == 0 ? 0.0f : static_cast<float>(static_cast<double>(used) / static_cast<double>(total)));
    ui::space(6);
  }
}

void sync_card(const App& app, const std::string& id, const Account& account, std::string_view provider,
               Clicks& clicks) {
  const bool this_syncs = app.syncing && app.syncing->account == id;
  widgets::card_title(icons::REFRESH_CW, tc("heading", "Sync"), "");
  ui::space(6);
  const std::string_view sync_description = app.queued.contains(id)
                                                ? t("The sync starts after the sync that runs now.")
                                                : t("Syncs only this account. The other accounts sync at the interval in Settings.");
  account_row(t("Sync now"), sync_description, [&] {
    const bool enabled = can_sync_now(app, app.account_status(id), id);
    if (widgets::secondary(enabled, with_icon(icons::REFRESH_CW, t("Sync now"))).clicked) clicks.sync_now = true;
  });
  widgets::separator();
  account_row(t("Full resync"), t("Compares all synced files again. Use this after a sync problem."), [&] {
    // Blocked only while this very account syncs; the sync of another account leaves it enabled.
    if (widgets::secondary(!this_syncs, t("Run full resync")).clicked) clicks.resync = true;
  });
  widgets::separator();
  account_row(t("Sign in again"),
              tf("Use this when Wrenharbor cannot connect to {provider}, for example after you changed your password.",
                 {{"provider", provider}}),
              [&] {
                // The app holds a single sign-in for all accounts, so a new one can start only
                // when none is running and neither the password form nor the keys form is open.
                const bool enabled = app.sign_in.is_idle() && !app.password_form && !app.keys_form;
                if (widgets::secondary(enabled, t("Sign in again")).clicked) clicks.sign_in_again = true;
              });
  widgets::separator();
  account_row(t("Sign out"), t("Wrenharbor stops syncing this account. You select what happens to the folder."), [&] {
    if (widgets::secondary(true, with_icon(icons::LOG_OUT, t("Sign out…"))).clicked) clicks.sign_out = true;
  });
  (void)account;
}

}  // namespace

void account_settings(App& app, const std::string& id, const Account& account) {
  namespace engine = wrenharbor_core::engine;
  const std::string_view provider = wrenharbor_core::providers::provider_label(account.provider);
  Clicks clicks;
  widgets::card([&] { account_card(app, id, account, provider, clicks); });
  ui::space(14);
  widgets::card([&] { folder_card(app, id, account); });
  ui::space(14);
  widgets::card([&] { sync_card(app, id, account, provider, clicks); });

  if (clicks.rename && app.rename) {
    // The engine trims the name itself; the folder stays as it is.
    app.engine.send(engine::Command{engine::Command::EditAccount{id, app.rename->second, account.local_dir}});
  }
  if (clicks.sync_now) app.sync_account(id);
  if (clicks.resync) app.engine.send(engine::Command{engine::Command::RequestResync{id}});
  if (clicks.sign_in_again) start_sign_in_again(app, account);
  // Nothing is signed out yet: this opens the dialog, which the account page draws after these
  // cards and which sends the command once confirmed. The hidden folders are collected here once,
  // and the trash choice starts switched off.
  if (clicks.sign_out) app.sign_out = SignOut{id, account.hidden_folders_with_files(), false};
}

}  // namespace wrenharbor::pages
