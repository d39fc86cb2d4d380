// The accounts card of the overview: each account's status, folder and three actions, and the
// helpers that tell an account's status.

#include <filesystem>
#include <system_error>

#include "desktop/file_manager.hpp"
#include "pages/layout.hpp"
#include "pages/overview.hpp"
#include "pages/short_path.hpp"
#include "shell/open.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

namespace w = wrenharbor::widgets;
using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;

// A click of a row's button, applied after the card is drawn.
struct Click {
  enum Kind { Folders, Open, SyncNow } kind;
  // Borrowed from the vector handed to accounts_card, not copied, so that vector has to stay alive
  // and unchanged until the click has been applied.
  const Account* account;
};

// The dot, the name with the provider, the status and the folder.
void account_text(const App& app, const Account& account) {
  const auto& p = theme::palette();
  const Status status = app.account_status(account.id);
  beside(
      10, 4, 52,
      [&](const ImRect& rect) {
        ImGui::GetWindowDrawList()->AddCircleFilled(rect.GetCenter(), 4, status_colour(status.kind), 16);
      },
      [&] {
        // Two points between the three lines make them read as one block. The push is paired with
        // the PopStyleVar at the end of this callback, so an early return added in between would
        // leave the style stack unbalanced.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        const std::string title =
            account.name + " \u00B7 " + std::string(wrenharbor_core::providers::provider_label(account.provider));
        w::label(title, {theme::Family::Medium, 13.5f}, p.text);
        w::line(status_text(app, account.id, status), {theme::Family::Proportional, 12}, p.text_secondary);
        w::line(short_path(account.local_dir), {theme::Family::Monospace, 11}, p.text_faint);
        ImGui::PopStyleVar();
      });
}

// The three buttons from the far edge inwards.
void account_actions(const App& app, const Account& account, std::vector<Click>& clicks) {
  if (w::secondary(true, t("Folders")).clicked) clicks.push_back({Click::Folders, &account});
  const std::string open = with_icon(icons::FOLDER_OPEN, t("Open"));
  const w::Response opened = w::secondary(true, open);
  w::tooltip(opened, tf("Open in {app}", {{"app", desktop::file_manager_name()}}));
  if (opened.clicked) clicks.push_back({Click::Open, &account});
  const std::string sync = with_icon(icons::REFRESH_CW, t("Sync now"));
  // The button stays visible when a sync cannot be asked for and is drawn disabled instead, so the
  // row keeps its shape while the account's status changes.
  const w::Response synced = w::secondary(can_sync_now(app, app.account_status(account.id), account.id), sync);
  w::tooltip(synced, t("Sync only this account now"));
  if (synced.clicked) clicks.push_back({Click::SyncNow, &account});
}

// Runs once the whole card is drawn, so a change of page or a new sync cannot alter the state that
// the remaining rows of the same frame still read.
void apply(App& app, const Click& click) {
  switch (click.kind) {
    case Click::Folders:
      app.page = Page::of_account(click.account->id);
      // The tab is shared by all account pages, so it is set here; otherwise the page would open
      // on the tab last used, perhaps for another account.
      app.account_tab = 0;
      return;
    case Click::Open: {
      // The folder may not exist before the first sync; a failure shows in the opener's answer.
      std::error_code ignored;
      std::filesystem::create_directories(click.account->local_dir, ignored);
      open_in_file_manager(app, click.account->local_dir.string());
      return;
    }
    case Click::SyncNow: app.sync_account(click.account->id); return;
  }
}

}  // namespace

// Turns a status into the line shown under the account's name. Being queued changes the wording
// only for Error and UpToDate; the other kinds describe something in progress or something the
// user has to do first, and that text wins over the queue.
std::string status_text(const App& app, std::string_view id, const Status& status) {
  const bool queued = app.queued.contains(std::string(id));
  switch (status.kind) {
    case Status::Starting: return std::string(t("Starting…"));
    case Status::Syncing: return tf("Syncing · {status}", {{"status", status.text}});
    case Status::Error:
      // A queued account hides its last error, because the coming sync will replace that result.
      if (queued) return std::string(t("The sync starts after the sync that runs now."));
      return status.text;
    case Status::ChooseFolders: return std::string(t("Choose the folders for this computer."));
    case Status::SignInAgain: return std::string(t("Sign in again. The sync waits."));
    case Status::UpToDate:
      if (queued) return std::string(t("The sync starts after the sync that runs now."));
      // An account without an entry here has no finished sync on record, so it gets the waiting
      // text below instead of "Up to date".
      if (const auto last = app.last_sync.find(std::string(id)); last != app.last_sync.end())
        return tf("Up to date · last sync at {time}", {{"time", last->second}});
      return std::string(t("Waiting for the first sync."));
  }
  // Reached only by a kind that no case handles; a new status kind would show an empty line until
  // it gets a case of its own.
  return {};
}

// A sync can be asked for only from a settled state, after success or after an error. Starting,
// Syncing, ChooseFolders and SignInAgain all refuse. The queue check then keeps an account that
// already waits from being asked for a second time.
bool can_sync_now(const App& app, const Status& status, std::string_view id) {
  if (status.kind != Status::UpToDate && status.kind != Status::Error) return false;
  return !app.queued.contains(std::string(id));
}

std::map<std::string, std::string> account_names(const App& app) {
  std::map<std::string, std::string> names;
  // Without loaded settings the map stays empty, so callers must cope with an id that has no name.
  // If two accounts shared an id, emplace would keep the first name.
  if (app.settings)
    for (const auto& account : app.settings->accounts) names.emplace(account.id, account.name);
  return names;
}

void accounts_card(App& app, const std::vector<Account>& accounts) {
  std::vector<Click> clicks;
  // Its own id scope: the two-sided rows of one card share the width of their actions.
  ImGui::PushID("accounts-card");
  w::card([&] {
    w::card_title(icons::LAPTOP, t("Accounts on this computer"), "");
    ui::space(4);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const Account& account = accounts[i];
      if (i > 0) w::separator();
      w::text_and_actions(
          [&] {
            // Keyed by the account's id rather than the row number, so a button keeps its identity
            // when accounts are added or removed above it. Each callback opens and closes its own
            // scope, which keeps the id stack balanced whatever text_and_actions does between the
            // two.
            ImGui::PushID(account.id.c_str());
            account_text(app, account);
            ImGui::PopID();
          },
          [&] {
            ImGui::PushID(account.id.c_str());
            account_actions(app, account, clicks);
            ImGui::PopID();
          });
    }
  });
  ImGui::PopID();
  for (const Click& click : clicks) apply(app, click);
}

}  // namespace wrenharbor::pages
