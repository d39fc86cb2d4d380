// Start-up and shut-down of the application.

#include "shell/start.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/application_service.hpp"
#include "desktop/bus.hpp"
#include "desktop/job_views.hpp"
#include "desktop/status_notifier.hpp"
#include "shell/app.hpp"
#include "shell/host.hpp"
#include "shell/instance.hpp"
#include "shell/prefs.hpp"
#include "ui/art.hpp"
#include "ui/assets.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor {

int main(int argc, char** argv) {
  namespace i18n = wrenharbor_core::i18n;
  const auto settings_dir = wrenharbor_core::settings::Settings::dir();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
  const auto actions = instance::files_of_args(args);

  // A second start hands its request to the running instance and ends.
  std::optional<instance::ShowRequest> show_request;
  if (auto guard = instance::start(settings_dir, actions); !guard) {
    i18n::print_error_line("Cannot check for a running Wrenharbor: " + guard.error());
  } else if (!*guard) {
    return 0;
  } else {
    show_request = std::move(**guard);
  }
  // Started at login, with files, or by the desktop's bus activation (whose call says what
  // it wants: the window or files).
  const bool start_hidden = std::ranges::find(args, "--autostart") != args.end() ||
                            std::ranges::find(args, "--dbus-activated") != args.end() || !actions.empty();

  // The window's icon, as the desktop's task switcher and title bar show it.
  auto icon = art::render(assets::app_icon_svg(), 256);

  auto wake = std::make_shared<wake::Wake>();
  // The language is chosen before the engine starts, so its first messages are translated.
  const auto state_dir = prefs::state_dir();
  prefs::Stored stored;
  if (state_dir) stored = prefs::read(*state_dir / "ui.json");
  if (stored.valid && stored.language) i18n::set_language(*stored.language);

  auto engine = wrenharbor_core::engine::spawn(wake::Wake::callback(wake), std::filesystem::path(WRENHARBOR_RCLONE));
  send_files(engine, actions);

  App app(std::move(engine), wake);
  app.show_request = std::move(show_request);
  app.appearance = stored.appearance;
  app.start_hidden = start_hidden;
  app.connect_dialogs();

  HostOptions options;
  options.state_dir = state_dir;
  options.icon = std::move(icon);

  // The desktop integration: the tray icon, the application's own interface through which
  // the file manager hands over placeholders, and the progress of downloads. Without a
  // session bus the program runs without them and says so once.
  std::unique_ptr<desktop::ApplicationService> service;
  if (auto bus = desktop::Bus::session()) {
    if (auto started = desktop::ApplicationService::start(*bus, wake::Wake::callback(wake))) service = std::move(*started);
    app.job_views = std::make_shared<desktop::JobViews>(*bus);
    // A tray missing at the start (a panel that starts after the program) is taken when it
    // appears.
    options.make_tray = [bus = *bus, &app](wrenharbor_core::engine::Wake wake_up,
                                           wrenharbor_core::engine::Sender<tray::TrayAction> actions) {
      auto made = desktop::make_tray(bus, wake_up, actions);
      if (!made) {
        auto late = std::make_shared<desktop::LateTray>(bus, std::move(wake_up), std::move(actions));
        app.later_tray = [late] { return late->take(); };
      }
      return made;
    };
  } else {
    app.push_entry(EntryKind::Info, std::nullopt,
                   i18n::tf("The desktop's session bus cannot be reached: {error}", {{"error", bus.error()}}));
    options.make_tray = [reason = "no session bus: " + bus.error()](wrenharbor_core::engine::Wake, wrenharbor_core::engine::Sender<tray::TrayAction>)
        -> std::expected<std::unique_ptr<tray::Tray>, std::string> { return std::unexpected(reason); };
  }
  auto ran = run_window(app, options);
  service.reset();

  wake->set_window(std::nullopt);
  app.engine.shutdown();
  if (!ran) {
    i18n::print_error_line(ran.error());
    return 1;
  }
  return 0;
}

}  // namespace wrenharbor
