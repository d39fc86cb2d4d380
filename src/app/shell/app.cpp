// The application state and the statuses computed from it.

#include "shell/app.hpp"

#include <cstdio>
#include <ctime>

#include "ui/art.hpp"
#include "ui/assets.hpp"

namespace wrenharbor {

App::App(engine::EngineHandle engine_handle, std::shared_ptr<wake::Wake> wake_handle)
    : engine(std::move(engine_handle)), wake(std::move(wake_handle)) {
  auto [sender, receiver] = engine::channel<tray::TrayAction>();
  tray_actions = std::move(receiver);
  tray_sender = std::move(sender);
}

EntryKind entry_kind(wrenharbor_core::snapshot::ChangeKind change) {
  return static_cast<EntryKind>(static_cast<std::uint8_t>(change));
}

std::string now_hhmm() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r falls back to UTC by itself when the time zone cannot be found.
  if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

void App::push_entry(EntryKind kind, std::optional<std::string> account, std::string text,
                     std::optional<std::string> detail) {
  std::string time = now_hhmm();
  // A message repeated at once (a retry that fails the same way) stays one line.
  if (!activity.empty()) {
    Entry& newest = activity.front();
    if (newest.kind == kind && newest.account == account && newest.text == text && newest.detail == detail) {
      newest.time = std::move(time);
      return;
    }
  }
  activity.push_front(Entry{std::move(account), std::move(text), std::move(detail), std::move(time), kind});
  while (activity.size() > activity_limit) activity.pop_back();
}

std::string App::account_name(std::string_view id) const {
  if (settings) {
    if (const auto* account = settings->account(id)) return account->name;
  }
  return std::string(id);
}

void App::sync_account(const std::string& id) {
  // The engine runs one sync at a time: the button shows that this one waits its turn.
  if (syncing && syncing->account != id) queued.insert(id);
  engine.send(engine::Command{engine::Command::SyncNow{id}});
}

Status App::account_status(std::string_view id) const {
  if (syncing && syncing->account == id) return Status{Status::Syncing, syncing->text, syncing->fraction};
  const auto* account = settings ? settings->account(id) : nullptr;
  // A refused sign-in explains every later error, so it comes before them.
  if (account && account->needs_sign_in) return Status{Status::SignInAgain, {}, {}};
  if (auto error = errors.find(std::string(id)); error != errors.end()) return Status{Status::Error, error->second, {}};
  if (account && account->awaiting_selection) return Status{Status::ChooseFolders, {}, {}};
  return Status{Status::UpToDate, {}, {}};
}

Status App::status() const {
  if (!settings) return Status{Status::Starting, {}, {}};
  std::vector<Status> all;
  all.reserve(settings->accounts.size());
  for (const auto& account : settings->accounts) all.push_back(account_status(account.id));
  // Most pressing first: a running sync, then a sign-in, an error, a folder choice.
  for (Status::Kind kind : {Status::Syncing, Status::SignInAgain, Status::Error, Status::ChooseFolders}) {
    for (const auto& one : all)
      if (one.kind == kind) return one;
  }
  return Status{Status::UpToDate, {}, {}};
}

void App::connect_dialogs() {
  dialogs = vetra_dialogs::Dialogs<std::string>(
      vetra_host::services::Wake([callback = wake::Wake::callback(wake)] { callback(); }));
}

std::optional<ImTextureID> App::app_icon(Viewport& viewport) {
  if (!icon && viewport.textures) {
    constexpr std::uint32_t edge = 192;
    const auto [pixels, size] = art::render(assets::app_icon_svg(), edge);
    icon = viewport.textures->load("app-icon", pixels, static_cast<int>(size), static_cast<int>(size));
  }
  return icon;
}

}  // namespace wrenharbor
