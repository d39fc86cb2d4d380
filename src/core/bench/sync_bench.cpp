// Times whole syncs through the engine against a bare `rclone rcd`, started with the same
// command line, given the engine's own "sync/bisync" parameters, on two identical copies of
// the data.
//
//   cmake --build build --target wrenharbor_core_sync_bench
//   build/src/core/wrenharbor_core_sync_bench [FILES...]      (default: 1000 10000)
//   build/src/core/wrenharbor_core_sync_bench 100000          (once: it takes minutes)
//   build/src/core/wrenharbor_core_sync_bench --bare-pairs 1000 (what the figures can tell)
//
// For each size: FILES small files in FILES/50 folders below ten kept top folders, here
// and nothing online. Phases: the first sync (a full resync), an ordinary run without
// changes, and an ordinary run after 100 files were changed here; the whole sequence runs
// on fresh copies, fifteen times at up to 1,000 files, five at 10,000 and three above (a run of
// 60 ms moves by a tenth from one run to the next, with every other program on the machine,
// and the median of seven pairs by up to 0.08), the engine and the bare daemon taking
// turns at going first. The engine runs its own loop on its thread and is asked through its
// command channel ("Sync now"); a run lasts from the command to its end event. The bare daemon is called synchronously, so it pays
// for no polling. Cost: wall time, and processor time of the engine's threads and its
// daemon (for the bare side, of its daemon), read 300 ms after the end so that the work
// after the end event counts too; the engine's threads are the whole process apart from
// this program's own thread, which stands for the window: it sends the command and takes
// the events. The resident memory of the processes is printed. After every run
// the program checks that it succeeded, that both sides of it hold the same files, and that
// the engine's end message counts the changes right. Each engine run is compared with the
// bare run next to it in time; exit status 1 when the median of these ratios, of wall or of
// processor time, is above 1.05 in a phase; 2 when a run failed or a check did not hold. The
// machine's load is printed: other programs make every figure noisier.
//
// With --bare-pairs the engine's place in each pair is taken by a second bare daemon, run
// the same way as the first on a third copy of the data: the ratios are then those of two
// identical daemons, and how far their medians stray from 1 is how much of a difference
// between the engine and the bare daemon the same number of pairs cannot tell from noise.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "measure.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
namespace rclone = wrenharbor_core::rclone;
namespace settings = wrenharbor_core::settings;
namespace snapshot = wrenharbor_core::snapshot;
using bench::Clock;
using bench::Cost;
using namespace std::chrono_literals;

constexpr int top_folders = 10;
constexpr int files_per_folder = 50;
constexpr int changed_files = 100;
constexpr auto settle = 300ms;
// The most that the engine may cost over the bare daemon, in wall and in processor time.
constexpr double limit = 1.05;

// The processor time of the engine's threads in a run, apart from its daemon's.
struct Split {
  double process = 0;
  double daemon = 0;
};

struct Failure {
  std::string text;
};


// Each run starts with nothing left to write to disk: the files that the run before it
// wrote (or the generation of the tree) would otherwise be written out during the next run,
// which is then the slower for the one that came before it.
void settle_disk() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

fs::path file_path(const fs::path& root, int i) {
  const int folder = i / files_per_folder;
  return root / ("Top " + std::to_string(folder % top_folders)) / ("Folder " + std::to_string(folder)) /
         ("file-" + std::to_string(i) + ".txt");
}

void generate(const fs::path& root, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path file = file_path(root, i);
    if (i % files_per_folder == 0) fs::create_directories(file.parent_path());
    std::ofstream(file) << "content of file " << i;
  }
}

// The same 100 files changed on both copies, with the same time.
void change(const fs::path& root, int files, int round) {
  for (int i = 0; i < changed_files; ++i) {
    const int at = (i * (files / changed_files) + round) % files;
    const fs::path file = file_path(root, at);
    std::ofstream(file) << "changed content " << round << " of " << at;
    const timespec when[2] = {{1900000000 + round, 0}, {1900000000 + round, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), when, 0);
  }
}

void check_equal(const fs::path& local, const fs::path& cloud, std::size_t files, const std::string& who) {
  const auto all = [](std::string_view) { return true; };
  const auto here = snapshot::Snapshot::take("", local, all).files;
  const auto online = snapshot::Snapshot::take("", cloud, all).files;
  if (here.size() != files) throw Failure{who + ": " + std::to_string(here.size()) + " files here, not " + std::to_string(files)};
  if (here != online) throw Failure{who + ": the two sides differ after the run"};
}

// The runs of one phase: each engine run with the bare daemon's run next to it in time.
struct Phase {
  const char* name;
  std::vector<Cost> engine;
  std::vector<Cost> bare;
  std::vector<Split> splits;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A bare daemon with its own copy of the data, called synchronously.
struct BareSide {
  fs::path dir;
  std::optional<rclone::Rclone> daemon;
  settings::Account account;
  int resyncs = 0;

  fs::path local() const { return dir / "local"; }
  fs::path cloud() const { return dir / "cloud"; }
};

// One size: the engine over its own daemon, and a bare daemon with the same command line
// (two of them when the engine's runs are replaced by bare ones).
class Bench {
 public:
  Bench(const fs::path& root, int files, bool bare_pairs) : root_(root), files_(files) {
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    bares_.resize(bare_pairs ? 2 : 1);
    for (std::size_t i = 0; i < bares_.size(); ++i) bares_[i].dir = root / ("bare-" + std::to_string(i + 1));
    for (const auto& dir : {engine_local(), engine_cloud()}) fs::create_directories(dir);
    generate(engine_local(), files);
    for (auto& bare : bares_) {
      for (const auto& dir : {bare.local(), bare.cloud()}) fs::create_directories(dir);
      generate(bare.local(), files);
    }

    const fs::path config_dir = root / "config" / "wrenharbor";
    fs::create_directories(config_dir);
    std::string pinned;
    for (int i = 0; i < top_folders; ++i) pinned += std::string(i ? ", " : "") + "\"Top " + std::to_string(i) + "\"";
    std::ofstream(config_dir / "settings.toml")
        << "check_updates = false\nsync_interval_minutes = 1440\n\n[[accounts]]\nid = \"a1\"\nname = \"Bench\"\n"
        << "provider = \"onedrive\"\nlocal_dir = \"" << engine_local().string() << "\"\nremote_path = \""
        << engine_cloud().string().substr(1) << "\"\npinned = [" << pinned << "]\n";
    std::ofstream(config_dir / "rclone.conf") << "[a1]\ntype = local\n";
    for (auto& bare : bares_) std::ofstream(bare.dir / "rclone.conf") << "[a1]\ntype = local\n";

    auto [events, event_receiver] = engine::channel<engine::Event>();
    auto [commands, command_receiver] = engine::channel<engine::Command>();
    commands_ = commands;
    events_ = std::move(event_receiver);
    command_receiver_ = std::move(command_receiver);
    auto started = engine::Engine::start(engine::Emitter(events, {}), commands, program(), loopback());
    if (!started) throw Failure{"the engine did not start: " + started.error().render()};
    engine_.emplace(std::move(*started));
    // Nothing is due at the start: each run begins with the command.
    engine_->runtimes.at("a1").last_sync = engine::Clock::now();
    engine_pid_ = engine_->rclone.pid();

    for (auto& bare : bares_) {
      rclone::Rclone::Paths paths{program(), bare.dir / "rclone.conf", bare.dir / "cache", bare.dir / "rclone.log",
                                  bare.dir / "session.json"};
      auto daemon = rclone::Rclone::start(paths, loopback());
      if (!daemon) throw Failure{"the bare daemon did not start: " + daemon.error().render()};
      bare.daemon.emplace(std::move(*daemon));
      bare.account = engine_->settings.accounts.at(0);
      bare.account.local_dir = bare.local();
      bare.account.remote_path = bare.cloud().string().substr(1);
      std::ofstream(bare.dir / "filters.txt") << bare.account.filter_rules(false);
    }

    loop_ = std::thread([this] { engine_->run(command_receiver_); });
  }

  ~Bench() {
    if (loop_.joinable()) {
      commands_.send(engine::Command{engine::Command::Shutdown{}});
      loop_.join();
    }
    engine_.reset();
    for (auto& bare : bares_)
      if (bare.daemon) bare.daemon->stop();
  }

  // A sync through the engine's loop; `expected` changes in its end message.
  Cost engine_run(std::uint64_t expected) {
    settle_disk();
    const auto start = Clock::now();
    const double own = bench::own_cpu() - bench::this_thread_cpu();
    const double daemon = bench::threads_cpu(engine_pid_);
    const double cpu = own + daemon;
    commands_.send(engine::Command{engine::Command::SyncNow{"a1"}});
    std::optional<double> wall;
    while (!wall && bench::seconds_since(start) < 3600) {
      auto event = events_.recv_for(1000ms);
      if (!event) continue;
      if (const auto* end = event->get<engine::Event::SyncEnded>()) {
        wall = bench::seconds_since(start);
        if (!end->success) throw Failure{"the engine's sync failed: " + end->text};
        const std::string want = expected == 0 ? std::string(wrenharbor_core::i18n::t("The sync is complete. Nothing changed."))
                                               : wrenharbor_core::i18n::tn(expected, "The sync is complete. {n} file changed.",
                                                                           "The sync is complete. {n} files changed.");
        if (end->text != want) throw Failure{"the engine said \"" + end->text + "\", not \"" + want + "\""};
      }
    }
    if (!wall) throw Failure{"the engine's sync did not end"};
    std::this_thread::sleep_for(settle);
    while (events_.try_recv()) {
    }
    const double engine_cpu = bench::own_cpu() - bench::this_thread_cpu();
    const double daemon_cpu = bench::threads_cpu(engine_pid_);
    const Cost cost{*wall, engine_cpu + daemon_cpu - cpu, bench::own_rss_mib() + bench::rss_mib(engine_pid_)};
    last_split = {engine_cpu - own, daemon_cpu - daemon};
    check_equal(engine_local(), engine_cloud(), static_cast<std::size_t>(files_), "engine");
    return cost;
  }

  // The same run through a bare daemon (the first, or the second of --bare-pairs): the
  // engine's parameters, called synchronously.
  Cost bare_run(bool resync, std::size_t which = 0) {
    BareSide& bare = bares_.at(which);
    const std::optional<fs::path> replaced =
        resync ? std::optional<fs::path>(bare.dir / "replaced" / std::to_string(++bare.resyncs)) : std::nullopt;
    rclone::Json params = engine::bisync_parameters(bare.account, bare.dir / "filters.txt", bare.dir / "work", resync,
                                                    false, {}, false, replaced);
    params["_async"] = false;
    settle_disk();
    const auto start = Clock::now();
    const pid_t pid = bare.daemon->pid();
    const double cpu = bench::threads_cpu(pid);
    auto reply = bare.daemon->client().call("sync/bisync", params, std::chrono::hours(1));
    const double wall = bench::seconds_since(start);
    if (!reply) throw Failure{"the bare daemon's sync failed: " + reply.error().render()};
    std::this_thread::sleep_for(settle);
    const Cost cost{wall, bench::threads_cpu(pid) - cpu, bench::rss_mib(pid)};
    check_equal(bare.local(), bare.cloud(), static_cast<std::size_t>(files_), "bare daemon");
    return cost;
  }

  Split last_split;

  void change_all(int round) {
    change(engine_local(), files_, round);
    for (const auto& bare : bares_) change(bare.local(), files_, round);
  }

 private:
  static fs::path program() { return WRENHARBOR_RCLONE_FOR_BENCH; }
  static rclone::EnvPairs loopback() {
    return {{"HTTP_PROXY", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"}, {"NO_PROXY", "127.0.0.1,localhost"}};
  }
  fs::path engine_local() const { return root_ / "engine-local"; }
  fs::path engine_cloud() const { return root_ / "engine-cloud"; }

  fs::path root_;
  int files_;
  std::optional<engine::Engine> engine_;
  std::vector<BareSide> bares_;
  engine::Sender<engine::Command> commands_ = engine::channel<engine::Command>().first;
  engine::Receiver<engine::Event> events_ = engine::channel<engine::Event>().second;
  engine::Receiver<engine::Command> command_receiver_ = engine::channel<engine::Command>().second;
  std::thread loop_;
  pid_t engine_pid_ = 0;
};

// Prints the phase; true when the median of the paired ratios is within the limit.
bool report(int files, const Phase& phase, bool bare_pairs) {
  std::vector<double> walls, cpus;
  for (std::size_t i = 0; i < phase.engine.size(); ++i) {
    walls.push_back(phase.engine[i].wall / phase.bare[i].wall);
    cpus.push_back(phase.engine[i].cpu / phase.bare[i].cpu);
  }
  const double wall = median(walls);
  const double cpu = median(cpus);
  const bool within = wall <= limit && cpu <= limit;
  std::printf("%7d files, %-22s ratio wall %.3f, cpu %.3f (median of %zu pairs)%s\n", files, phase.name, wall, cpu,
              walls.size(), within ? "" : "  PAST THE LIMIT");
  for (std::size_t i = 0; i < phase.engine.size(); ++i) {
    const Cost& e = phase.engine[i];
    const Cost& b = phase.bare[i];
    if (bare_pairs)
      std::printf("        second bare daemon %7.3f s wall %7.3f s cpu %4.0f MiB | bare daemon %7.3f s wall %7.3f s cpu "
                  "%4.0f MiB\n",
                  e.wall, e.cpu, e.rss_mib, b.wall, b.cpu, b.rss_mib);
    else
      std::printf("        engine %7.3f s wall %7.3f s cpu (process %.3f + daemon %.3f) %4.0f MiB | bare daemon %7.3f s "
                  "wall %7.3f s cpu %4.0f MiB\n",
                  e.wall, e.cpu, phase.splits[i].process, phase.splits[i].daemon, e.rss_mib, b.wall, b.cpu, b.rss_mib);
  }
  return within;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  bool bare_pairs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--bare-pairs")
      bare_pairs = true;
    else
      sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {1000, 10000};
  if (::chdir("/") != 0) return 2;
  const fs::path base = fs::temp_directory_path() / ("wrenharbor-sync-bench-" + std::to_string(::getpid()));
  std::printf("load average %.1f, %u processors\n", bench::load_average(), std::thread::hardware_concurrency());
  if (bare_pairs) std::printf("each pair: a second bare daemon against the bare daemon\n");
  bool within = true;
  try {
    for (int files : sizes) {
      if (files < changed_files || files % (top_folders * files_per_folder) != 0) {
        std::cerr << "sizes are multiples of " << top_folders * files_per_folder << "\n";
        return 2;
      }
      Phase first{"first sync"}, same{"ordinary, no change"}, changed{"ordinary, 100 changed"};
      const int repeats = files <= 1000 ? 15 : files <= 10000 ? 5 : 3;
      for (int round = 0; round < repeats; ++round) {
        const fs::path root = base / (std::to_string(files) + "-" + std::to_string(round));
        {
          Bench bench(root, files, bare_pairs);
          // The engine and the bare daemon take turns at going first.
          const auto measured = [&](Phase& phase, std::uint64_t expected, bool resync) {
            if (bare_pairs) {
              phase.engine.push_back(bench.bare_run(resync, 1));
              phase.splits.push_back({});
            } else {
              phase.engine.push_back(bench.engine_run(expected));
              phase.splits.push_back(bench.last_split);
            }
          };
          const auto pair = [&](Phase& phase, std::uint64_t expected, bool resync) {
            if (round % 2 == 0) {
              measured(phase, expected, resync);
              phase.bare.push_back(bench.bare_run(resync));
            } else {
              phase.bare.push_back(bench.bare_run(resync));
              measured(phase, expected, resync);
            }
          };
          pair(first, static_cast<std::uint64_t>(files), true);
          pair(same, 0, false);
          bench.change_all(round);
          pair(changed, changed_files, false);
        }
        fs::remove_all(root);
      }
      within = report(files, first, bare_pairs) && within;
      within = report(files, same, bare_pairs) && within;
      within = report(files, changed, bare_pairs) && within;
      std::fflush(stdout);
    }
  } catch (const Failure& failure) {
    std::cerr << failure.text << "\n";
    std::error_code code;
    fs::remove_all(base, code);
    return 2;
  }
  fs::remove_all(base);
  std::printf("load average %.1f at the end\n", bench::load_average());
  return within ? 0 : 1;
}
