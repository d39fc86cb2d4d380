// The engine's events folded into the application state, one at a time in arrival order.

#include <algorithm>

#include "desktop/autostart.hpp"
#include "desktop/job_views.hpp"
#include "pages/sign_in_forms.hpp"
#include "shell/app.hpp"
#include "shell/open.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor {

namespace {

using engine::Event;

// At most this many changes of one sync become entries of their own.
constexpr std::size_t changes_shown = 200;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// A change's entry: the name after the last "/" with the folders before it as the detail.
std::pair<std::string, std::string> name_and_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {path, ""};
  return {path.substr(slash + 1), path.substr(0, slash)};
}

}  // namespace

void App::handle_event(const Event& event) {
  std::visit(
      Overloaded{
          [&](const Event::RcloneVersion& e) { rclone = std::pair(e.version, e.program); },
          [&](const Event::Fatal& e) { fatal = e.text; },
          [&](const Event::SettingsChanged& e) { apply_settings(e.settings); },
          [&](const Event::SignIn& e) {
            using wrenharbor_core::signin::SignInStep;
            if (!e.step.get<SignInStep::Question>()) answer.clear();
            if (const auto* browser = e.step.get<SignInStep::InBrowser>(); browser && browser->url)
              open_url(*this, *browser->url);
            // A new step of adding an account replaces the error of the last attempt.
            const bool adding_step = std::visit(
                Overloaded{[](const SignInStep::Idle&) { return false; },
                           [](const auto& step) { return !step.account.has_value(); }},
                e.step.value);
            if (adding_step) add_error.reset();
            sign_in = e.step;
          },
          [&](const Event::FolderListing& e) {
            Tree& tree = trees[e.account];
            if (e.result) {
              tree.nodes[e.path] = DirNode{DirNode::Listed{*e.result}};
            } else {
              tree.nodes[e.path] = DirNode{DirNode::Failed{e.result.error()}};
            }
          },
          [&](const Event::SyncProgress& e) {
            queued.erase(e.account);
            syncing = Syncing{e.account, e.status, e.transfers, e.fraction};
          },
          [&](const Event::StorageUse& e) {
            if (e.used && e.total) {
              storage_unknown.erase(e.account);
              storage[e.account] = {*e.used, *e.total};
            } else {
              storage.erase(e.account);
              storage_unknown.insert(e.account);
            }
          },
          [&](const Event::SyncChanges& e) {
            const std::size_t count = e.changes.size();
            if (count > changes_shown)
              push_entry(EntryKind::Info, e.account,
                         wrenharbor_core::i18n::tn(count - changes_shown, "{n} more file changed.",
                                                   "{n} more files changed."));
            // Pushed to the front from the last shown back to the first, so the first is on top.
            for (std::size_t i = std::min(count, changes_shown); i-- > 0;) {
              auto [name, folder] = name_and_folder(e.changes[i].path);
              push_entry(entry_kind(e.changes[i].kind), e.account, std::move(name), std::move(folder));
            }
          },
          [&](const Event::NewFolders& e) { new_folders[e.account] = e.folders; },
          [&](const Event::SyncEnded& e) {
            if (syncing && syncing->account == e.account) syncing.reset();
            queued.erase(e.account);
            if (e.success) {
              errors.erase(e.account);
              last_sync[e.account] = now_hhmm();
              push_entry(EntryKind::Synced, e.account, e.text);
            } else {
              errors[e.account] = e.text;
              push_entry(EntryKind::Error, e.account, e.text);
            }
          },
          [&](const Event::Info& e) { push_entry(EntryKind::Info, e.account, e.text); },
          [&](const Event::Error& e) {
            if (!e.account && adding) {
              adding = false;
              add_error = e.text;
            }
            if (e.account && signing_in_again == e.account) {
              signing_in_again.reset();
              sign_in_again_error = std::pair(*e.account, e.text);
            }
            push_entry(EntryKind::Error, e.account, e.text);
          },
          [&](const Event::UpdateAvailable& e) { update = e.update; },
          [&](const Event::OpenFile& e) { open_in_file_manager(*this, e.path.native()); },
          [&](const Event::Downloads& e) {
            downloads = e.downloads;
            show_download_progress();
          },
      },
      event.value);
}

void App::apply_settings(wrenharbor_core::settings::Settings incoming) {
  const bool first = !settings;
  // The page to open: at the first report an account that waits for its folder choice;
  // later an account that was just added.
  const wrenharbor_core::settings::Account* chosen = nullptr;
  for (const auto& account : incoming.accounts) {
    const bool pick = first ? account.awaiting_selection : settings->account(account.id) == nullptr;
    if (pick) {
      chosen = &account;
      break;
    }
  }
  if (chosen) {
    adding = false;
    add_error.reset();
    page = Page::of_account(chosen->id);
    account_tab = 0;
  }
  if (first) interval = incoming.sync_interval_minutes;

  // What the window keeps per account goes with the account.
  std::set<std::string> ids;
  for (const auto& account : incoming.accounts) ids.insert(account.id);
  auto keep_known = [&](auto& map) { std::erase_if(map, [&](const auto& item) { return !ids.contains(item.first); }); };
  keep_known(trees);
  keep_known(storage);
  keep_known(new_folders);
  keep_known(errors);
  std::erase_if(storage_unknown, [&](const std::string& id) { return !ids.contains(id); });
  for (auto* form : {&password_form, &keys_form}) {
    if (*form && (*form)->account && !ids.contains(*(*form)->account)) pages::close_form(*form);
  }
  if (page.kind == Page::Account && !ids.contains(page.account)) page = Page{};
  settings = std::move(incoming);
  reconcile_login_item();
}

void App::show_download_progress() {
  if (!job_views) return;
  // Each download of a known account, as the path of its placeholder.
  std::vector<desktop::DownloadJob> jobs;
  for (const auto& download : downloads) {
    const auto* account = settings ? settings->account(download.account) : nullptr;
    if (account == nullptr) continue;
    jobs.push_back({account->local_dir / (download.path + ".wrenharbor"), download.bytes, download.total.value_or(0)});
  }
  if (auto note = job_views->update(jobs)) push_entry(EntryKind::Info, std::nullopt, std::move(*note));
}

void App::reconcile_login_item() {
  // Only a program that an entry can start is started at login (not a test program).
  if (!login_item_managed || !settings || !autostart::program()) return;
  const std::uint8_t wanted = settings->start_at_login && !settings->accounts.empty() ? 1 : 0;
  if (wanted == login_item) return;
  // The wanted state is kept also on failure, so the same change is not tried every time.
  login_item = wanted;
  if (auto done = autostart::set(wanted == 1); !done)
    push_entry(EntryKind::Error, std::nullopt,
               wrenharbor_core::i18n::tf("Cannot change the start at login: {error}", {{"error", done.error()}}));
}

}  // namespace wrenharbor
