// Engine operations whose bodies are built in later steps. Each says plainly that it is not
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

std::unexpected<Error> not_built(std::string_view what) { return fail(not_built_text(what)); }

}  // namespace

// ---- Sign-in ----
std::string Engine::unused_remote(const std::string& base) {
  not_built_once("Engine::unused_remote");
  return base;
}
void Engine::browser_sign_in(SignInRun, const Options&) { error(std::nullopt, not_built_text("Engine::browser_sign_in")); }
void Engine::login_flow(SignInRun, const std::string&) { error(std::nullopt, not_built_text("Engine::login_flow")); }
void Engine::login_flow_done(const nextcloud::Login&, const std::string&) {
  error(std::nullopt, not_built_text("Engine::login_flow_done"));
}
void Engine::sign_in_again(const std::string& account, const std::optional<std::pair<std::string, std::string>>&) {
  error(account, not_built_text("Engine::sign_in_again"));
}
void Engine::config_answer(Result<rclone::Json>) { error(std::nullopt, not_built_text("Engine::config_answer")); }
Result<rclone::Json> Engine::config_continue(const std::string&, const std::string&, const std::string&) {
  return not_built("Engine::config_continue");
}
Result<void> Engine::set_options(const std::string&, const Options&) { return not_built("Engine::set_options"); }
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
void Engine::set_drive(SignInRun, const Options&) { error(std::nullopt, not_built_text("Engine::set_drive")); }
void Engine::sign_in_complete() { error(std::nullopt, not_built_text("Engine::sign_in_complete")); }
void Engine::sign_in_accepted(SignInRun) { error(std::nullopt, not_built_text("Engine::sign_in_accepted")); }
void Engine::sign_in_failed(std::string text) { error(std::nullopt, not_built_text("Engine::sign_in_failed") + ": " + text); }
bool Engine::token_survived() {
  not_built_once("Engine::token_survived");
  return false;
}

// ---- The handlers of the sign-in commands ----
void Engine::on(const Command::ConnectAccount&) { error(std::nullopt, not_built_text("the command ConnectAccount")); }
void Engine::on(const Command::SignInAgain&) { error(std::nullopt, not_built_text("the command SignInAgain")); }
void Engine::on(const Command::SignInWithPassword&) { error(std::nullopt, not_built_text("the command SignInWithPassword")); }
void Engine::on(const Command::SignInWithKey&) { error(std::nullopt, not_built_text("the command SignInWithKey")); }
void Engine::on(const Command::SignInWithAccessKey&) { error(std::nullopt, not_built_text("the command SignInWithAccessKey")); }
void Engine::on(const Command::SignInWithApiKey&) { error(std::nullopt, not_built_text("the command SignInWithApiKey")); }
void Engine::on(const Command::SignInWithClient&) { error(std::nullopt, not_built_text("the command SignInWithClient")); }
void Engine::on(const Command::AnswerConfig&) { error(std::nullopt, not_built_text("the command AnswerConfig")); }
void Engine::on(const Command::ChooseDrive&) { error(std::nullopt, not_built_text("the command ChooseDrive")); }
void Engine::on(const Command::CancelSignIn&) { error(std::nullopt, not_built_text("the command CancelSignIn")); }
void Engine::on(const Command::BrowserSignInDone&) { error(std::nullopt, not_built_text("the command BrowserSignInDone")); }
void Engine::on(const Command::LoginFlowUrl&) { error(std::nullopt, not_built_text("the command LoginFlowUrl")); }
void Engine::on(const Command::LoginFlowDone&) { error(std::nullopt, not_built_text("the command LoginFlowDone")); }

}  // namespace wrenharbor_core::engine
