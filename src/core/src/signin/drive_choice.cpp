// The drive of a new OneDrive or kDrive account: read the drives the login reaches, take
// the only one, or offer several to the user; the chosen drive's options go into the remote.

#include "drives.hpp"
#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

using namespace std::chrono_literals;
using i18n::t;
using i18n::tf;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// Each web request of the drive lists may take this long; the engine waits for it.
constexpr auto provider_timeout = 30s;

Result<std::vector<DriveChoice>> onedrive_choices(const std::optional<std::string>& token, const std::string& graph) {
  if (!token) return fail(std::string(t("the OneDrive token is not valid")));
  auto agent = rclone::http_agent(provider_timeout);
  auto found = onedrive::drives(*token, graph, agent);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<DriveChoice> choices;
  for (auto& drive : *found)
    choices.push_back(DriveChoice{drive.id, drive.name, {{"drive_id", drive.id}, {"drive_type", drive.drive_type}}});
  return choices;
}

Result<std::vector<DriveChoice>> kdrive_choices(const std::optional<std::string>& token, const std::string& api) {
  if (!token) return fail(std::string(t("the kDrive token is not valid")));
  auto agent = rclone::http_agent(provider_timeout);
  auto found = kdrive::drives(*token, api, agent);
  if (!found) return std::unexpected(std::move(found.error()));
  std::vector<DriveChoice> choices;
  for (auto& drive : *found) choices.push_back(DriveChoice{drive.id, drive.name, {{"drive_id", drive.id}}});
  return choices;
}

}  // namespace

void Engine::find_drives(SignInRun run) {
  send_step(emitter, SignInStep{SignInStep::Working{account_of(run)}});
  auto read = rclone.client().call("config/get", Json{{"name", run.remote}});
  const Json options = read ? std::move(*read) : Json::object();
  const std::optional<std::string> token = text_member(options, "token");
  const bool onedrive = run.provider == "onedrive";
  auto choices = onedrive ? onedrive_choices(token, services.graph) : kdrive_choices(token, services.kdrive);
  // The worker has posted its result: from now on a cancel ends the run here.
  run.cancel.reset();

  if (!choices) {
    const auto picked = text_member(options, "drive_id");
    if (onedrive && picked && !picked->empty()) {
      log(std::nullopt, tf("Cannot read the drives of your OneDrive: {error}. Wrenharbor uses the first drive of the "
                           "account.",
                           {{"error", choices.error().render()}}));
      sign_in_accepted(std::move(run));
      return;
    }
    sign_in = std::move(run);
    sign_in_failed(choices.error().render());
    return;
  }
  if (choices->empty()) {
    sign_in = std::move(run);
    sign_in_failed(std::string(t("this Infomaniak account has no kDrive")));
    return;
  }
  if (choices->size() == 1) {
    const Options chosen = choices->front().options;
    set_drive(std::move(run), chosen);
    return;
  }
  std::vector<signin::Drive> shown;
  for (const auto& choice : *choices) shown.push_back(signin::Drive{choice.id, choice.name});
  run.drives = std::move(*choices);
  const std::string provider = run.provider;
  const std::optional<std::string> account = account_of(run);
  sign_in = std::move(run);
  send_step(emitter, SignInStep{SignInStep::PickDrive{provider, std::move(shown), account}});
}

void Engine::set_drive(SignInRun run, const Options& options) {
  run.drives.clear();  // a drive is chosen once
  if (auto written = set_options(run.remote, options); !written) {
    sign_in = std::move(run);
    sign_in_failed(written.error().render());
    return;
  }
  sign_in_accepted(std::move(run));
}

}  // namespace wrenharbor_core::engine
