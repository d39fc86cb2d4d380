// The one running sign-in: rclone's non-interactive configuration dialogue, writing options
// of a remote, naming a new remote, and the two ends of a run (accepted or failed) with the
// clean-up that leaves rclone's configuration as it was before a failed attempt.

#include <algorithm>
#include <system_error>

#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::engine {

using i18n::t;
using i18n::tf;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// rclone may hand its state back this many times before the run counts as stuck.
constexpr int config_passes = 10;

}  // namespace

std::string Engine::unused_remote(const std::string& base) {
  // A failed listing was reported; the account ids alone still keep names apart.
  const std::vector<std::string> remotes = list_remotes().value_or(std::vector<std::string>{});
  auto taken = [&](const std::string& name) {
    return std::find(remotes.begin(), remotes.end(), name) != remotes.end() || settings.account(name) != nullptr;
  };
  if (!taken(base)) return base;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

Result<Json> Engine::config_continue(const std::string& remote, const std::string& state, const std::string& answer) {
  return rclone.client().call(
      "config/update",
      Json{{"name", remote},
           {"parameters", Json::object()},
           {"opt", Json{{"nonInteractive", true}, {"continue", true}, {"state", state}, {"result", answer}}}});
}

void Engine::config_answer(Result<Json> answer) {
  for (int pass = 1;; ++pass) {
    if (!answer) {
      sign_in_failed(answer.error().render());
      return;
    }
    const signin::ConfigStep step = signin::config_step(*answer);
    if (step.get<signin::ConfigStep::Done>()) {
      sign_in_complete();
      return;
    }
    if (const auto* question = step.get<signin::ConfigStep::Question>()) {
      if (!sign_in) return;
      sign_in->question_state = question->state;
      send_step(emitter, SignInStep{SignInStep::Question{question->name, question->help, question->error,
                                                         account_of(*sign_in)}});
      return;
    }
    const auto* next = step.get<signin::ConfigStep::Continue>();
    answer = config_continue(sign_in ? sign_in->remote : std::string(), next->state, next->result);
    if (pass == config_passes) {
      // The reply to the last automatic answer is not read: rclone goes round in circles.
      sign_in_failed(std::string(t("rclone did not finish the sign-in.")));
      return;
    }
  }
}

Result<void> Engine::set_options(const std::string& remote, const Options& options) {
  // A backend may answer with a question of its own dialogue (OneDrive asks whether to
  // replace the token); the values are written all the same, and the question is not ours.
  auto written = rclone.client().call(
      "config/update", Json{{"name", remote}, {"parameters", parameters(options)}, {"opt", Json{{"nonInteractive", true}}}});
  if (!written) return std::unexpected(std::move(written.error()));
  (void)rclone.client().call("fscache/clear", Json::object());
  return {};
}

bool Engine::token_survived() {
  if (!sign_in || sign_in->provider != "onedrive" || sign_in->again) return false;
  if (sign_in->cancel && sign_in->cancel->load()) return false;
  auto options = rclone.client().call("config/get", Json{{"name", sign_in->remote}});
  if (!options) return false;
  const auto token = text_member(*options, "token");
  return token && !token->empty();
}

void Engine::sign_in_accepted(SignInRun run) {
  if (run.provider == "iclouddrive")
    log(account_of(run), std::string(t("If your iPhone asks for access to your iCloud data on the web, select \"Allow\" one "
                                    "time. Then wait: Apple can take a minute.")));
  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  sign_in_finish(std::move(run));
  send_step(emitter, SignInStep{SignInStep::Idle{}});
}

void Engine::sign_in_failed(std::string text) {
  if (!sign_in) return;
  SignInRun run = std::move(*sign_in);
  sign_in.reset();
  send_step(emitter, SignInStep{SignInStep::Idle{}});
  if (run.again) {
    restore_keys(run);
    forget_password(run);
    error(run.remote, tf("Cannot sign in again: {error}", {{"error", text}}));
    return;
  }
  if (auto deleted = rclone.client().call("config/delete", Json{{"name", run.remote}}); !deleted && daemon_gone())
    sign_in_leftovers.push_back(SignInLeftover{run.remote, true, {}, {}});
  std::error_code ignored;
  std::filesystem::remove(sftp::key_file(settings::Settings::dir(), run.remote), ignored);
  error(std::nullopt, tf("Cannot connect the account: {error}", {{"error", text}}));
}

void Engine::restore_keys(const SignInRun& run) {
  if (run.restore_options.empty()) return;
  if (auto restored = set_options(run.remote, run.restore_options); !restored) {
    if (daemon_gone()) sign_in_leftovers.push_back(SignInLeftover{run.remote, false, run.restore_options, {}});
    error(run.remote, tf("Cannot restore the old keys: {error}", {{"error", restored.error().render()}}));
  }
}

void Engine::forget_password(const SignInRun& run) {
  if (run.secret_keys.empty()) return;
  auto removed = rclone.client().call("config/unset", Json{{"name", run.remote}, {"keys", run.secret_keys}});
  if (!removed) {
    if (daemon_gone()) sign_in_leftovers.push_back(SignInLeftover{run.remote, false, {}, run.secret_keys});
    error(std::nullopt,
          tf("Cannot remove the password from the rclone file: {error}", {{"error", removed.error().render()}}));
  }
}

bool Engine::daemon_gone() {
  // Only a clean-up that failed because the daemon had stopped is done again after its
  // restart, which follows at once; a later retry could undo a newer sign-in.
  return rclone.stopped() || rclone.exited().has_value();
}

void Engine::retry_sign_in_leftovers() {
  // Each is tried once more; one that fails again is left to the clean-up at the next start,
  // which removes the passwords of password and SFTP remotes.
  std::vector<SignInLeftover> leftovers = std::move(sign_in_leftovers);
  sign_in_leftovers.clear();
  for (const auto& leftover : leftovers) {
    const bool in_use = settings.account(leftover.remote) != nullptr || (sign_in && sign_in->remote == leftover.remote);
    if (leftover.delete_remote) {
      if (!in_use) (void)rclone.client().call("config/delete", Json{{"name", leftover.remote}});
      continue;
    }
    if (!leftover.restore.empty()) (void)set_options(leftover.remote, leftover.restore);
    if (!leftover.keys.empty())
      (void)rclone.client().call("config/unset", Json{{"name", leftover.remote}, {"keys", leftover.keys}});
  }
}

}  // namespace wrenharbor_core::engine
