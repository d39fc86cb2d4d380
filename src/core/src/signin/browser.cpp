// Browser sign-in: rclone's own browser (OAuth) flow runs in a short-lived rclone child on
// the engine's configuration file, watched by a worker thread that posts
// `BrowserSignInDone` back to the engine; the engine handles other commands meanwhile.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "browser_watch.hpp"
#include "signin_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine {

using i18n::tf;
using signin::SignInStep;
using namespace signin_parts;

namespace {

// rclone's command line, global options first; every item is one argument (no shell). A
// new remote is made with "config create"; an existing one signs in again with "config
// reconnect".
std::vector<std::string> child_arguments(const rclone::Rclone::Paths& paths, const SignInRun& run,
                                         const std::optional<Options>& options) {
  std::vector<std::string> args = {"--config",   settings::display(paths.config),   "--cache-dir",
                                   settings::display(paths.cache_dir), "--log-file", settings::display(paths.log_file),
                                   "--log-level=INFO"};
  if (!options) {
    args.insert(args.end(), {"--auto-confirm", "config", "reconnect", run.remote + ":"});
    return args;
  }
  const providers::Provider* provider = providers::provider(run.provider);
  args.insert(args.end(), {"config", "create", "--no-output", run.remote,
                           provider ? std::string(provider->rclone_type) : std::string()});
  for (const auto& [key, value] : *options) args.insert(args.end(), {key, value});
  return args;
}

// Starts the child with its standard output on a pipe and watches it; the result that the
// worker posts.
std::optional<std::string> run_child(const fs::path& program, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env, const std::atomic<bool>& cancel,
                                     const fs::path& log_file) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string(std::strerror(errno));
  const std::uintmax_t log_start = signin::file_size_or_zero(log_file);
  auto child = rclone::spawn_child(program, args, env, fds[1]);
  ::close(fds[1]);
  if (!child) {
    ::close(fds[0]);
    return child.error().render();
  }
  return signin::wait_for_sign_in(*child, fds[0], signin::browser_limit, cancel, log_file, log_start);
}

}  // namespace

void Engine::browser_sign_in(SignInRun run, const std::optional<Options>& options) {
  run.cancel = std::make_shared<std::atomic<bool>>(false);
  const std::optional<std::string> account = account_of(run);
  send_step(emitter, SignInStep{SignInStep::InBrowser{account, std::nullopt}});
  log(account, tf("Sign in to {provider} in the browser window that opens.",
                  {{"provider", providers::provider_label(run.provider)}}));

  std::optional<Options> create = options;
  if (create) create->insert(create->end(), services.browser_options.begin(), services.browser_options.end());
  const rclone::Rclone::Paths paths = daemon_paths(rclone_program);
  std::vector<std::string> args = child_arguments(paths, run, create);
  // The child gets no inherited RCLONE_* variable: they would change what it does.
  std::vector<std::string> env = rclone::child_environment(daemon_env);
  auto cancel = run.cancel;
  sign_in = std::move(run);

  try {
    sign_in_workers.start(cancel, [commands = commands, program = rclone_program, args = std::move(args),
                                   env = std::move(env), cancel, log_file = paths.log_file] {
      auto result = run_child(program, args, env, *cancel, log_file);
      (void)commands.send(Command{Command::BrowserSignInDone{std::move(result)}});
    });
  } catch (const std::system_error& failure) {
    sign_in_failed(failure.what());
  }
}

// ---- The worker threads ----

SignInWorkers& SignInWorkers::operator=(SignInWorkers&& other) noexcept {
  if (this != &other) {
    stop_all();
    workers_ = std::move(other.workers_);
    other.workers_.clear();
  }
  return *this;
}

void SignInWorkers::start(std::shared_ptr<std::atomic<bool>> cancel, std::function<void()> body) {
  reap();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), done] {
    body();
    done->store(true);
  });
  workers_.push_back(Worker{std::move(cancel), std::move(done), std::move(thread)});
}

void SignInWorkers::reap() {
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.done->load()) return false;
    if (worker.thread.joinable()) worker.thread.join();
    return true;
  });
}

void SignInWorkers::stop_all() {
  for (auto& worker : workers_)
    if (worker.cancel) worker.cancel->store(true);
  for (auto& worker : workers_)
    if (worker.thread.joinable()) worker.thread.join();
  workers_.clear();
}

}  // namespace wrenharbor_core::engine
