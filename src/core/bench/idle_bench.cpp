// Measures what the engine costs while nothing changes: ten synced accounts, the engine's
// own thread with its loop, its tick and the folder scan every five seconds, and its rclone
// daemon.
//
//   cmake --build build --target wrenharbor_core_idle_bench
//   build/src/core/wrenharbor_core_idle_bench [SECONDS]
//
// The engine is started as the application starts it; once every account has synced (a
// failed sync ends the program with status 2), the processor time of the whole process (all
// its threads) and of its rclone daemon (all its threads) is read over SECONDS (60 by
// default), with their resident memory. The program prints the share of one core and exits
// with status 1 at 0.05 % or more.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "measure.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/idle_accounts.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using Clock = std::chrono::steady_clock;



// The engine's rclone daemon: this process's child running rclone.
std::optional<pid_t> daemon_pid() {
  std::error_code code;
  for (const auto& entry : fs::directory_iterator("/proc", code)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = bench::read_all(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    if (parent == ::getpid() && stat.find("(rclone)") != std::string::npos) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  constexpr int accounts = 10;
  const fs::path root = fs::temp_directory_path() / ("wrenharbor-idle-bench-" + std::to_string(::getpid()));
  if (::chdir("/") != 0) return 2;
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

  wrenharbor_testing::write_idle_accounts(root, accounts);

  engine::EngineHandle handle = engine::spawn([] {}, fs::path(WRENHARBOR_RCLONE_FOR_BENCH),
                                              {{"HTTP_PROXY", "http://127.0.0.1:9"},
                                               {"HTTPS_PROXY", "http://127.0.0.1:9"},
                                               {"NO_PROXY", "127.0.0.1,localhost"}});
  std::set<std::string> synced;
  const auto deadline = Clock::now() + std::chrono::minutes(5);
  while (synced.size() < accounts && Clock::now() < deadline) {
    auto event = handle.next_event(std::chrono::seconds(1));
    if (!event) continue;
    if (const auto* fatal = event->get<engine::Event::Fatal>()) {
      std::cerr << "the engine stopped: " << fatal->text << "\n";
      return 2;
    }
    if (const auto* end = event->get<engine::Event::SyncEnded>()) {
      if (!end->success) {
        std::cerr << end->account << ": the sync failed: " << end->text << "\n";
        handle.shutdown();
        fs::remove_all(root);
        return 2;
      }
      synced.insert(end->account);
    }
  }
  if (synced.size() < accounts) {
    std::cerr << "not every account synced\n";
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto daemon = daemon_pid();
  if (!daemon) {
    std::cerr << "no rclone daemon\n";
    return 2;
  }
  const std::string daemon_text = std::to_string(*daemon);
  const double before = bench::own_cpu();  // every thread, those that ended too
  const double daemon_before = bench::threads_cpu(daemon_text);
  const auto start = Clock::now();
  std::size_t events = 0;
  // The program's own thread waits for events with long time-outs, as the window does not.
  while (Clock::now() - start < std::chrono::seconds(seconds))
    if (handle.next_event(std::chrono::seconds(5))) ++events;
  const double used = bench::own_cpu() - before;
  const double daemon_used = bench::threads_cpu(daemon_text) - daemon_before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double rss = bench::own_rss_mib();
  const double daemon_rss = bench::rss_mib(*daemon);
  handle.shutdown();
  fs::remove_all(root);

  const double share = 100.0 * (used + daemon_used) / elapsed;
  std::printf("%d accounts idle for %.0f s (load average %.1f): process %.4f s, daemon %.4f s of processor time, "
              "%.4f %% of one core (limit 0.05 %%); resident memory: process %.0f MiB, daemon %.0f MiB; %zu events\n",
              accounts, elapsed, bench::load_average(), used, daemon_used, share, rss, daemon_rss, events);
  return share < 0.05 ? 0 : 1;
}
