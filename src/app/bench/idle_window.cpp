// Measures what the idle application costs: the whole process (window, controller, engine;
// not the rclone daemon, a child process) with ten synced accounts and no changes, first
// with the window shown, then hidden behind a menu-bar icon.
//
//   cmake --build build --target wrenharbor_idle_window
//   xvfb-run -a -s '-screen 0 1280x800x24' build/src/app/wrenharbor_idle_window [SECONDS]
//
// The window host runs as the program runs it, with a menu-bar icon that shows nothing (so
// that a close request hides the window). Once every account has synced, the processor time
// of the process (getrusage, all its threads) is read over SECONDS (60 by default) shown and
// SECONDS hidden. The program prints both shares of one core and the resident memory, and
// exits with status 1 when the shown share is 1 % or more or the hidden one 0.3 % or more.

#include <sys/resource.h>
#include <unistd.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "shell/app.hpp"
#include "shell/host.hpp"
#include "ui/art.hpp"
#include "ui/assets.hpp"
#include "wrenharbor_testing/idle_accounts.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double process_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident memory of this process, in MiB.
double resident_mib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// A menu-bar icon that shows nothing: with it a close request hides the window.
struct SilentTray : wrenharbor::tray::Tray {
  void set_state(wrenharbor::tray::TrayState, std::string_view) override {}
};

struct Phase {
  double cpu = 0;
  double elapsed = 0;
  double rss = 0;
  int frames = 0;
  double share() const { return elapsed > 0 ? 100.0 * cpu / elapsed : 0; }
};

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  constexpr std::size_t accounts = 10;
  wrenharbor_testing::TempDir root("wrenharbor-idle-window");
  if (::chdir("/") != 0) return 2;
  ::setenv("HOME", root.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);

  wrenharbor_testing::write_idle_accounts(root.path(), accounts);

  auto wake = std::make_shared<wrenharbor::wake::Wake>();
  wrenharbor::App app(wrenharbor_core::engine::spawn(wrenharbor::wake::Wake::callback(wake),
                                                     fs::path(WRENHARBOR_RCLONE_FOR_TESTS),
                                                     wrenharbor_testing::loopback_env()),
                      wake);
  app.connect_dialogs();

  // The phases, driven before each frame on the window's thread.
  enum class Step { Syncing, Settling, Shown, Hidden, Done } step = Step::Syncing;
  Phase shown, hidden;
  Clock::time_point began = Clock::now();
  double cpu_at = 0;
  int failures = 0;
  wrenharbor::HostOptions options;
  options.state_dir = root / "state" / "wrenharbor";
  options.icon = wrenharbor::art::render(wrenharbor::assets::app_icon_svg(), 256);
  options.make_tray = [](auto, auto) -> std::expected<std::unique_ptr<wrenharbor::tray::Tray>, std::string> {
    return std::make_unique<SilentTray>();
  };
  auto finish_phase = [&](Phase& phase) {
    phase.cpu = process_seconds() - cpu_at;
    phase.elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    phase.rss = resident_mib();
  };
  auto start_phase = [&] {
    began = Clock::now();
    cpu_at = process_seconds();
  };
  options.before_frame = [&](GLFWwindow* window) {
    const auto now = Clock::now();
    switch (step) {
      case Step::Syncing:
        if (app.fatal) {
          std::cerr << "the engine stopped: " << *app.fatal << "\n";
          ++failures;
          step = Step::Done;
          app.quitting = true;
          glfwSetWindowShouldClose(window, GLFW_TRUE);
        } else if (app.last_sync.size() + app.errors.size() >= accounts) {
          for (const auto& [id, text] : app.errors) std::cerr << id << ": " << text << "\n";
          failures += static_cast<int>(app.errors.size());
          step = Step::Settling;
          began = now;
        } else if (now - began > std::chrono::minutes(5)) {
          std::cerr << "not every account synced\n";
          ++failures;
          step = Step::Done;
          app.quitting = true;
          glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        break;
      case Step::Settling:
        if (now - began >= std::chrono::seconds(2)) {
          step = Step::Shown;
          start_phase();
        }
        break;
      case Step::Shown:
        ++shown.frames;
        if (now - began >= std::chrono::seconds(seconds)) {
          finish_phase(shown);
          // The close button with a menu-bar icon: the window hides and the application runs on.
          glfwSetWindowShouldClose(window, GLFW_TRUE);
          step = Step::Hidden;
          start_phase();
        }
        break;
      case Step::Hidden:
        ++hidden.frames;
        if (now - began >= std::chrono::seconds(seconds)) {
          finish_phase(hidden);
          step = Step::Done;
          app.quitting = true;
          glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
        break;
      case Step::Done: break;
    }
  };
  auto ran = wrenharbor::run_window(app, options);
  wake->set_window(std::nullopt);
  app.engine.shutdown();
  if (!ran) {
    std::cerr << ran.error() << "\n";
    return 2;
  }
  if (failures > 0 || shown.elapsed == 0 || hidden.elapsed == 0) {
    std::cerr << "the accounts did not sync; nothing was measured\n";
    return 2;
  }
  auto print = [&](const char* how, const Phase& phase) {
    std::printf("%zu accounts idle, window %s for %.0f s: %.3f s of processor time, %.3f %% of one core, %d frames, "
                "%.1f MiB resident\n",
                accounts, how, phase.elapsed, phase.cpu, phase.share(), phase.frames, phase.rss);
  };
  print("shown", shown);
  print("hidden", hidden);
  return shown.share() < 1.0 && hidden.share() < 0.3 ? 0 : 1;
}
