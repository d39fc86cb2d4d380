// The folder card of the Account tab.
#include "pages/folder_card.hpp"

#include <filesystem>
#include <system_error>

#include "desktop/file_manager.hpp"
#include "pages/account_card.hpp"
#include "pages/layout.hpp"
#include "pages/paths.hpp"
#include "shell/app.hpp"
#include "shell/open.hpp"
#include "ui/icons.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor::pages {

namespace {

using wrenharbor_core::i18n::t;
using wrenharbor_core::i18n::tc;
using wrenharbor_core::i18n::tf;

// The folder dialog of "Change…": while one is open its window comes to the front; while one
// waits to be shown nothing more is queued.
void ask_for_folder(App& app, const std::string& id, const std::filesystem::path& current) {
  if (app.dialogs.open) {
    if (app.dialogs.open->window) app.dialogs.open->window->raise();
    return;
  }
  if (!app.dialogs.pending.empty()) return;
  app.dialogs.push(
      vetra_dialogs::Request{vetra_dialogs::FileDialog(vetra_dialogs::FileDialogKind::PickFolder).set_directory(current)},
      id);
}

}  // namespace

void folder_card(App& app, const std::string& id, const wrenharbor_core::settings::Account& account) {
  const bool this_syncs = app.syncing && app.syncing->account == id;
  bool change = false;
  bool open = false;
  std::optional<std::string> sync_folder;

  widgets::card_title(icons::FOLDER, t("Folder on this computer"), "");
  ui::space(6);
  widgets::text_and_actions(
      [&] {
        widgets::setting_label(t("Location"),
                               t("If you change it, the next sync fills the new folder. The old folder stays as it is."));
        ui::space(4);
        path_label(account.local_dir);
      },
      [&] {
        if (widgets::secondary(!this_syncs, t("Change…")).clicked) change = true;
        const ui::Response r = widgets::secondary(true, with_icon(icons::FOLDER_OPEN, t("Open")));
        widgets::tooltip(r, tf("Open in {app}", {{"app", desktop::file_manager_name()}}));
        if (r.clicked) open = true;
      });
  for (const std::string& name : account.local_only) {
    widgets::separator();
    account_row(name, t("Only on this computer. This folder does not sync."), [&] {
      const ui::Response r = widgets::secondary(true, with_icon(icons::UPLOAD, tc("button", "Sync")));
      widgets::tooltip(r, t("Upload this folder and keep it in sync"));
      if (r.clicked) sync_folder = name;
    });
  }

  if (change) ask_for_folder(app, id, account.local_dir);
  if (open) {
    // A folder deleted meanwhile is made again, so that the file manager has something to show.
    std::error_code ignored;
    std::filesystem::create_directories(account.local_dir, ignored);
    open_in_file_manager(app, account.local_dir.native());
  }
  if (sync_folder) app.engine.send(engine::Command{engine::Command::SetKeep{id, *sync_folder, true}});
}

}  // namespace wrenharbor::pages
