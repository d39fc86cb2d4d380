// Engine operations whose bodies are built in later steps (the key, access-key, API-key
// and login-flow sign-ins). Each says plainly that it is not
// built yet: the automatic steps once on standard error, the others as a failure or an
// error event. A step that builds one moves it out of this file into its own.

#include <cstdio>
#include <mutex>
#include <set>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/ondemand.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

namespace {

std::string not_built_text(std::string_view what) { return std::string(what) + " is not built yet"; }

// Says it once per operation: the tick runs twice a second.
void not_built_once(std::string_view what) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  std::lock_guard lock(mutex);
  if (said.contains(what)) return;
  said.emplace(what);
  std::fprintf(stderr, "Wrenharbor: %s\n", not_built_text(what).c_str());
}

}  // namespace

// ---- Sign-in ----
void Engine::login_flow(SignInRun, const std::string&) { error(std::nullopt, not_built_text("Engine::login_flow")); }
void Engine::login_flow_done(const nextcloud::Login&, const std::string&) {
  error(std::nullopt, not_built_text("Engine::login_flow_done"));
}
void Engine::start_key_sign_in(const providers::Provider&, const std::optional<std::string>& account, rclone::Json,
                               std::optional<std::string>, std::optional<std::string>, const std::vector<std::string>&) {
  error(account, not_built_text("Engine::start_key_sign_in"));
}
void Engine::sign_in_with_key(const std::string&, const std::optional<std::string>& account, const std::string&,
                              const std::string&, const std::string&, const std::string&) {
  error(account, not_built_text("Engine::sign_in_with_key"));
}
bool Engine::may_sign_in_with_keys(const std::optional<std::string>&) {
  not_built_once("Engine::may_sign_in_with_keys");
  return false;
}

// ---- The handlers of the sign-in commands ----
void Engine::on(const Command::SignInWithKey&) { error(std::nullopt, not_built_text("the command SignInWithKey")); }
void Engine::on(const Command::SignInWithAccessKey&) { error(std::nullopt, not_built_text("the command SignInWithAccessKey")); }
void Engine::on(const Command::SignInWithApiKey&) { error(std::nullopt, not_built_text("the command SignInWithApiKey")); }
void Engine::on(const Command::LoginFlowUrl&) { error(std::nullopt, not_built_text("the command LoginFlowUrl")); }
void Engine::on(const Command::LoginFlowDone&) { error(std::nullopt, not_built_text("the command LoginFlowDone")); }

}  // namespace wrenharbor_core::engine
