// Measures what the engine thread costs while nothing changes: ten synced accounts, the
// engine's own thread with its loop, its tick and the folder scan every five seconds.
//
//   cmake --build build --target wrenharbor_core_idle_bench
//   build/src/core/wrenharbor_core_idle_bench [SECONDS]
//
// The engine is started as the application starts it; once every account has synced, the
// processor time of the thread "wrenharbor-engine" is read from /proc (schedstat) over SECONDS (60 by
// default). The program prints the share of one core and exits with status 1 at 0.5 % or
// more.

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
#include <string>
#include <thread>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_testing/idle_accounts.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using Clock = std::chrono::steady_clock;

std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The /proc folder of this process's thread with the given name (Linux keeps 15 bytes of it).
std::optional<fs::path> thread_named(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm = read_all(task.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (!comm.empty() && name.starts_with(comm) && comm.size() >= std::min<std::size_t>(name.size(), 15))
      return task.path();
  }
  return std::nullopt;
}

// The time a thread has run on a processor, in seconds (the scheduler's nanosecond count).
double thread_seconds(const fs::path& task) {
  std::ifstream in(task / "schedstat");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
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
      if (!end->success) std::cerr << end->account << ": " << end->text << "\n";
      synced.insert(end->account);
    }
  }
  if (synced.size() < accounts) {
    std::cerr << "not every account synced\n";
    return 2;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto task = thread_named("wrenharbor-engine");
  if (!task) {
    std::cerr << "no engine thread\n";
    return 2;
  }
  const double before = thread_seconds(*task);
  const auto start = Clock::now();
  std::size_t events = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds))
    if (handle.next_event(std::chrono::milliseconds(200))) ++events;
  const double used = thread_seconds(*task) - before;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  handle.shutdown();
  fs::remove_all(root);

  const double share = 100.0 * used / elapsed;
  std::printf("%d accounts idle for %.0f s: engine thread %.3f s of processor time, %.3f %% of one core (%zu events)\n",
              accounts, elapsed, used, share, events);
  return share < 0.5 ? 0 : 1;
}
