// The page of one account: header, the Folders and Account tabs, the sign-in-again card in its
// place, the first-sync card and the sign-out dialog. What the user clicks is recorded while a
// part draws and carried out after it.
#include "pages/account_page.hpp"

#include "pages/account_card.hpp"
#include "pages/folder_tree.hpp"
#include "pages/layout.hpp"
#include "pages/pages.hpp"
#include "pages/paths.hpp"
#include "pages/sign_in_again.hpp"
#include "pages/sign_out_dialog.hpp"
#include "shell/app.hpp"
#include "ui/areas.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tf;
using wrenharbor_core::settings::Account;
namespace engine = wrenharbor_core::engine;

// The sign-out dialog over the Account tab, while it is open for this account.
void sign_out_host(App& app, const Account& account, std::string_view provider) {
  if (!app.sign_out || app.sign_out->account != account.id) return;
  // Built anew each frame, as the dialog shows it: kept only here, new, hidden with files.
  std::vector<std::string> folders(account.local_only.begin(), account.local_only.end());
  if (const auto found = app.new_folders.find(account.id); found != app.new_folders.end())
    folders.insert(folders.end(), found->second.begin(), found->second.end());
  folders.insert(folders.end(), app.sign_out->folders.begin(), app.sign_out->folders.end());
  const bool syncing = app.syncing && app.syncing->account == account.id;

  bool trash = app.sign_out->trash;
  bool confirmed = false;
  bool cancelled = false;
  const ui::ModalState modal = ui::modal("sign-out", sign_out_width, [&] {
    sign_out_dialog(account, provider, trash, folders, syncing, confirmed, cancelled);
  });
  if (confirmed) {
    std::vector<std::filesystem::path> shown(folders.begin(), folders.end());
    app.engine.send(engine::Command{engine::Command::SignOutAccount{account.id, std::move(shown), trash}});
    app.sign_out.reset();
  } else if (cancelled || modal.close_requested) {
    app.sign_out.reset();
  } else {
    app.sign_out->trash = trash;
  }
}

void folders_tab(App& app, const Account& account) {
  if (account.awaiting_selection) {
    if (widgets::card([] { return first_sync_card(); })) {
      app.engine.send(engine::Command{engine::Command::StartAfterSelection{account.id}});
      app.page = Page{};
    }
    ui::space(14);
  }
  const bool syncing = app.syncing && app.syncing->account == account.id;
  std::vector<FolderAction> actions;
  const Tree& tree = app.trees[account.id];
  scroll_area("folders", 0, [&] { folders(tree, account, syncing, actions); });
  apply_folder_actions(app, account.id, actions);
}

}  // namespace

bool first_sync_card() {
  bool start = false;
  widgets::text_and_actions(
      [] {
        widgets::card_title(icons::FOLDER_CHECK, t("Choose the folders for this computer"),
                            t("Turn off the folders that you want only online. Nothing downloads until you start the first sync."));
      },
      [&] {
        if (widgets::primary(true, with_icon(icons::REFRESH_CW, t("Start sync"))).clicked) start = true;
      });
  return start;
}

void account_page(App& app, const Account& account) {
  const std::string_view provider = wrenharbor_core::providers::provider_label(account.provider);
  const std::string subtitle = std::string(provider) + " · " + short_path(account.local_dir);
  const bool folders_shown = app.account_tab != 1;

  // 1. Header. Reloading drops the tree; the Folders tab lists the root again in this frame.
  bool reload = false;
  widgets::page_header(account.name, subtitle, [&] {
    if (folders_shown && widgets::icon_button(icons::LIST_RESTART, t("Reload the folder list")).clicked) reload = true;
  });
  if (reload) app.trees.erase(account.id);

  // 2. Tabs. A click on either closes an open sign-out dialog.
  const std::string folders_label(t("Folders"));
  const std::string account_label(t("Account"));
  const std::pair<std::string_view, std::string_view> tabs[] = {{icons::FOLDER, folders_label},
                                                                {icons::CIRCLE_USER, account_label}};
  if (const auto chosen = widgets::segmented(tabs, folders_shown ? 0 : 1)) {
    app.account_tab = static_cast<std::uint8_t>(*chosen);
    app.sign_out.reset();
  }
  ui::space(14);

  // 3. The sign-in-again card, while it is due.
  if (sign_in_again_card(app, account)) ui::space(14);

  // 4. and 5. The tab's body; the sign-out dialog belongs to the Account tab.
  if (app.account_tab == 1) {
    const std::string id = account.id;
    scroll_area("account", 0, [&] { account_settings(app, id, account); });
    sign_out_host(app, account, provider);
  } else {
    folders_tab(app, account);
  }
}

}  // namespace wrenharbor::pages
