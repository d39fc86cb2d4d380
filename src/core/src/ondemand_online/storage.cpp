// Storage use of the accounts: rclone's "about", or iCloud's web service for iCloud Drive.

#include <thread>

#include "online.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/icloud.hpp"

namespace wrenharbor_core::engine {

namespace {

// Reports the used and total space of an account as a StorageUse event, asking rclone first. If
// rclone fails with the text below for an iCloud Drive account, a detached thread asks iCloud
// instead, using the cookies in the remote's configuration. When no figures can be had, the event
// still goes out with both values empty.
constexpr std::string_view no_about = "doesn't support about";

// Parameters are taken by value because the detached thread can outlive the call that started it.
void icloud_worker(Emitter emitter, std::string account, std::string cookies, icloud::Service service) {
  auto agent = rclone::http_agent(std::chrono::seconds(30));
  auto use = icloud::storage(cookies, service, agent);
  if (use) {
    emitter.send(Event{Event::StorageUse{account, use->first, use->second}});
    return;
  }
  emitter.send(Event{Event::Info{i18n::tf("Cannot read the storage use: {error}", {{"error", use.error().render()}}),
                                 account}});
  emitter.send(Event{Event::StorageUse{account, std::nullopt, std::nullopt}});
}

}  // namespace

void Engine::refresh_about(const std::string& account_id) {
  const settings::Account* found = settings.account(account_id);
  if (!found) return;
  // The copy keeps the rest of the function independent of the pointer into the settings.
  const settings::Account account = *found;
  auto about = rclone.client().call("operations/about", rclone::Json{{"fs", account.remote_fs()}});
  if (about) {
    emitter.send(Event{Event::StorageUse{account.id, online::unsigned_member(*about, "used"),
                                         online::unsigned_member(*about, "total")}});
    return;
  }
  const std::string text = about.error().render();
  const bool unsupported = text.find(no_about) != std::string::npos;
  if (account.provider == "iclouddrive" && unsupported) {
    auto config = rclone.client().call("config/get", rclone::Json{{"name", account.id}});
    if (config) {
      auto cookies = online::text_member(*config, "cookies");
      if (cookies && !cookies->empty()) {
        try {
          std::thread(icloud_worker, emitter, account.id, std::move(*cookies), icloud_service).detach();
          // From here the worker sends the StorageUse event; going on would send an empty one as
          // well.
          return;
        } catch (const std::system_error&) {
          // No thread: the storage use stays unknown, as for a remote without support.
        }
      }
    }
  }
  emitter.send(Event{Event::StorageUse{account.id, std::nullopt, std::nullopt}});
  // Lacking support is a normal answer, so it causes neither a sign-in check nor a log entry.
  if (unsupported) return;
  check_sign_in(account.id, text);
  log(account.id, i18n::tf("Cannot read the storage use: {error}", {{"error", text}}));
}

void Engine::refresh_about_all() {
  // The ids are copied first, so the loop holds no iterator into the accounts while refresh_about
  // runs.
  std::vector<std::string> ids;
  for (const auto& account : settings.accounts) ids.push_back(account.id);
  for (const auto& id : ids) refresh_about(id);
}

}  // namespace wrenharbor_core::engine
