// Times a whole sync of a 10,000-file account through the engine against the same bisync
// run by "rclone bisync" on the command line, on two identical copies of the data.
//
//   cmake --build build --target wrenharbor_core_sync_bench
//   build/src/core/wrenharbor_core_sync_bench [FILES]
//
// Both sides run the first sync (a resync) and then an ordinary run after 100 files were
// changed. The engine ticks every 500 ms, as its loop does when no command comes. Its cost
// is the processor time of this process and of its rclone daemon during the runs; the
// command's is the processor time of the rclone process. Wall times are printed too. The
// program exits with status 1 when the engine's runs cost more than 1.2 times the
// command's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wrenharbor_core/engine.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using Clock = std::chrono::steady_clock;

constexpr int folders = 100;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Processor time (user and system) of this process.
double own_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// Processor time of another process, from /proc.
double cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (fields.size() < 13) return 0;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

struct Cost {
  double wall = 0;
  double cpu = 0;
};

void generate(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("Folder " + std::to_string(i % folders));
    if (i < folders) fs::create_directories(folder);
    std::ofstream(folder / ("file-" + std::to_string(i) + ".txt")) << "content of file " << i;
  }
}

void change(const fs::path& root) {
  for (int i = 0; i < 100; ++i)
    std::ofstream(root / ("Folder " + std::to_string(i % folders)) / ("file-" + std::to_string(i) + ".txt"))
        << "changed content " << i;
}

std::vector<std::pair<std::string, std::string>> loopback() {
  return {{"HTTP_PROXY", "http://127.0.0.1:9"},
          {"HTTPS_PROXY", "http://127.0.0.1:9"},
          {"NO_PROXY", "127.0.0.1,localhost"}};
}

// Runs the command; its wall and processor time, or none when it failed.
std::optional<Cost> run_command(const std::vector<std::string>& args) {
  const auto start = Clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Cost{seconds_since(start), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime)};
}

// One sync through the engine: ticks as the loop does until the sync ends.
std::optional<Cost> engine_sync(engine::Engine& core, engine::Receiver<engine::Event>& events) {
  core.runtimes.begin()->second.requested = true;
  const auto start = Clock::now();
  const double cpu_before = own_cpu() + cpu_of(core.rclone.pid());
  while (seconds_since(start) < 600) {
    core.tick();
    while (auto event = events.try_recv()) {
      if (const auto* end = event->get<engine::Event::SyncEnded>()) {
        if (!end->success) {
          std::cerr << "the engine's sync failed: " << end->text << "\n";
          return std::nullopt;
        }
        if (!core.running) return Cost{seconds_since(start), own_cpu() + cpu_of(core.rclone.pid()) - cpu_before};
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  const fs::path root = fs::temp_directory_path() / ("wrenharbor-sync-bench-" + std::to_string(::getpid()));
  const fs::path program = WRENHARBOR_RCLONE_FOR_BENCH;
  fs::create_directories(root);
  if (::chdir("/") != 0) return 2;
  ::setenv("HOME", root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

  const fs::path local = root / "engine-local";
  const fs::path cloud = root / "engine-cloud";
  const fs::path cli_local = root / "cli-local";
  const fs::path cli_cloud = root / "cli-cloud";
  for (const auto& dir : {local, cloud, cli_local, cli_cloud}) fs::create_directories(dir);
  generate(local, files);
  generate(cli_local, files);

  const fs::path config_dir = root / "config" / "wrenharbor";
  fs::create_directories(config_dir);
  std::string pinned;
  for (int i = 0; i < folders; ++i) pinned += std::string(i ? ", " : "") + "\"Folder " + std::to_string(i) + "\"";
  std::ofstream(config_dir / "settings.toml")
      << "check_updates = false\n\n[[accounts]]\nid = \"a1\"\nname = \"Bench\"\nprovider = \"onedrive\"\nlocal_dir = \""
      << local.string() << "\"\nremote_path = \"" << cloud.string().substr(1) << "\"\npinned = [" << pinned << "]\n";
  std::ofstream(config_dir / "rclone.conf") << "[a1]\ntype = local\n";

  auto [sender, receiver] = engine::channel<engine::Event>();
  auto [commands, command_receiver] = engine::channel<engine::Command>();
  auto started = engine::Engine::start(engine::Emitter(sender, {}), commands, program, loopback());
  if (!started) {
    std::cerr << "the engine did not start: " << started.error().render() << "\n";
    return 2;
  }
  engine::Engine core = std::move(*started);
  core.last_scan = Clock::now() + std::chrono::hours(1);  // the folder scan is not part of a sync

  const auto engine_resync = engine_sync(core, receiver);
  change(local);
  const auto engine_run = engine_sync(core, receiver);

  // The same runs on the command line, with the engine's filter file and options.
  const fs::path filters = wrenharbor_core::settings::Settings::filters_file("a1");
  const fs::path work = root / "cli-work";
  const std::vector<std::string> common = {program.string(),
                                           "bisync",
                                           cli_local.string(),
                                           cli_cloud.string(),
                                           "--filters-file",
                                           filters.string(),
                                           "--workdir",
                                           work.string(),
                                           "--max-lock",
                                           "2m",
                                           "--recover",
                                           "--max-delete",
                                           "50",
                                           "--config",
                                           (root / "cli-rclone.conf").string()};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const auto cli_resync = run_command(with({"--resync", "--resync-mode", "newer"}));
  change(cli_local);
  const auto cli_run = run_command(with({"--conflict-resolve", "newer", "--conflict-loser", "num", "--suffix-keep-extension"}));

  fs::remove_all(root);
  if (!engine_resync || !engine_run || !cli_resync || !cli_run) {
    std::cerr << "a run failed\n";
    return 2;
  }
  const double engine_cpu = engine_resync->cpu + engine_run->cpu;
  const double cli_cpu = cli_resync->cpu + cli_run->cpu;
  const double ratio = engine_cpu / cli_cpu;
  std::printf("%d files\n", files);
  std::printf("first sync (resync):       engine %.2f s wall, %.2f s cpu; rclone bisync %.2f s wall, %.2f s cpu\n",
              engine_resync->wall, engine_resync->cpu, cli_resync->wall, cli_resync->cpu);
  std::printf("ordinary run, 100 changed: engine %.2f s wall, %.2f s cpu; rclone bisync %.2f s wall, %.2f s cpu\n",
              engine_run->wall, engine_run->cpu, cli_run->wall, cli_run->cpu);
  std::printf("engine / command, processor time: %.2f (wall time: %.2f)\n", ratio,
              (engine_resync->wall + engine_run->wall) / (cli_resync->wall + cli_run->wall));
  return ratio <= 1.2 ? 0 : 1;
}
