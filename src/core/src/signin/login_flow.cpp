// The Nextcloud login flow: a worker thread asks the server for a login page, which the
// window opens in the browser, and polls until the user approved it; the engine then
// builds the account's WebDAV address from the user id and lets rclone store the remote
// with the app password obscured.

#include <system_error>

#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

using i18n::tf;
using rclone::Json;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// How long the user has to approve the login in the browser.
constexpr std::chrono::seconds approval_limit{900};

// The flow from its start to the approved login and its user id; the first error's whole
// chain otherwise.
std::expected<std::pair<nextcloud::Login, std::string>, std::string> run_flow(const Sender<Command>& commands,
                                                                              const std::string& server,
                                                                              const std::atomic<bool>& cancel) {
  auto flow = nextcloud::start(server);
  if (!flow) return std::unexpected(flow.error().render());
  (void)commands.send(Command{Command::LoginFlowUrl{flow->login}});
  auto login = nextcloud::wait(*flow, approval_limit, cancel);
  if (!login) return std::unexpected(login.error().render());
  auto user = nextcloud::user_id(*login);
  if (!user) return std::unexpected(user.error().render());
  return std::pair{std::move(*login), std::move(*user)};
}

bool web_address(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace

void Engine::login_flow(SignInRun run, const std::string& server) {
  run.cancel = std::make_shared<std::atomic<bool>>(false);
  const std::optional<std::string> account = account_of(run);
  send_step(emitter, SignInStep{SignInStep::InBrowser{account, std::nullopt}});
  log(account, tf("Sign in to {provider} in the browser window that opens.",
                  {{"provider", providers::provider_label(run.provider)}}));
  auto cancel = run.cancel;
  sign_in = std::move(run);
  try {
    sign_in_workers.start(cancel, [commands = commands, server, cancel] {
      // A post after the engine has gone is dropped.
      (void)commands.send(Command{Command::LoginFlowDone{run_flow(commands, server, *cancel)}});
    });
  } catch (const std::system_error& failure) {
    sign_in_failed(failure.what());
  }
}

void Engine::on(const Command::LoginFlowUrl& command) {
  // Only a run that waits for its worker shows a page, and only a web page is opened.
  if (!sign_in || !sign_in->cancel || !web_address(command.url)) return;
  send_step(emitter, SignInStep{SignInStep::InBrowser{account_of(*sign_in), command.url}});
}

void Engine::on(const Command::LoginFlowDone& command) {
  if (!sign_in || !sign_in->cancel) return;
  if (!command.outcome) {
    sign_in_failed(command.outcome.error());
    return;
  }
  login_flow_done(command.outcome->first, command.outcome->second);
}

void Engine::login_flow_done(const nextcloud::Login& login, const std::string& user) {
  if (!sign_in) return;
  const providers::Provider* provider = providers::provider(sign_in->provider);
  if (!provider) return;
  const std::string url = login.server + "/remote.php/dav/files/" + nextcloud::encode(user);
  // Signing in again must not turn the account into another user's files.
  if (sign_in->expected_url && *sign_in->expected_url != url) {
    sign_in_failed("this is a different Nextcloud account. Sign in with the account that you used before.");
    return;
  }
  Options options = fixed_options(*provider);
  options.emplace_back("url", url);
  options.emplace_back("user", login.login_name);
  options.emplace_back("pass", login.app_password);

  const bool again = sign_in->again;
  send_step(emitter, SignInStep{SignInStep::Working{account_of(*sign_in)}});
  // rclone obscures the app password as it stores it; its error replies echo the request,
  // so only their "error" text is read.
  Json request{{"name", sign_in->remote},
               {"parameters", parameters(options)},
               {"opt", Json{{"nonInteractive", true}, {"obscure", true}}}};
  if (!again) request["type"] = std::string(provider->rclone_type);
  config_answer(rclone.client().call(again ? "config/update" : "config/create", request));
}

}  // namespace wrenharbor_core::engine
