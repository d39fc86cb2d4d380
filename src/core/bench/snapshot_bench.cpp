// Times the engine's snapshot of an account (Snapshot::take of the account, whose filter is
// Account::is_synced_path) against `find DIR -printf '%p %s %T@\n'` on the same tree, and
// the snapshot's file write against the walk.
//
//   cmake --build build --target wrenharbor_core_snapshot_bench
//   build/src/core/wrenharbor_core_snapshot_bench [DIR]
//
// Without DIR it generates 100,000 real files in 2,000 folders (40 top folders, all kept on
// this computer, of 50 sub-folders of 50 small files each) in a temporary folder, removed
// afterwards. With DIR it times that tree as it is, every top folder kept. After one
// warm-up of each (the cache is warm), find, the walk and the write run in turns several
// times; the best and the median of each are printed with their processor time and the
// resident memory. The program exits with status 1 when the walk's best wall time is more
// than 1.1 times find's, or the write's more than the walk's; with status 2 when a run
// failed or the snapshot did not record every file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "measure.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::Cost;

constexpr int top_folders = 40;
constexpr int sub_folders = 50;
constexpr int files_per_folder = 50;
constexpr int rounds = 7;

std::string top_name(int top) { return "Folder " + std::to_string(top); }

void generate(const fs::path& root) {
  for (int top = 0; top < top_folders; ++top)
    for (int sub = 0; sub < sub_folders; ++sub) {
      const fs::path folder = root / top_name(top) / ("Sub " + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < files_per_folder; ++file)
        std::ofstream(folder / ("file-" + std::to_string(file) + ".txt")) << "content " << file;
    }
}

wrenharbor_core::settings::Account bench_account(const fs::path& root) {
  wrenharbor_core::settings::Account account;
  account.id = "bench";
  account.name = "Bench";
  account.local_dir = root;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory() && !entry.is_symlink()) account.pinned.insert(entry.path().filename().string());
  return account;
}

struct Series {
  std::vector<Cost> runs;
  Cost best() const {
    return *std::min_element(runs.begin(), runs.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
  }
  Cost median() const {
    std::vector<Cost> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
    return sorted[sorted.size() / 2];
  }
};

template <class Work>
Cost timed(Work&& work) {
  const auto start = Clock::now();
  const double cpu = bench::own_cpu();
  work();
  return Cost{bench::seconds_since(start), bench::own_cpu() - cpu, bench::own_rss_mib()};
}

void print(const char* name, const Series& series) {
  const Cost best = series.best();
  const Cost median = series.median();
  std::printf("%-16s best %7.1f ms wall, %7.1f ms cpu; median %7.1f ms wall, %7.1f ms cpu; resident %.0f MiB\n", name,
              best.wall * 1000, best.cpu * 1000, median.wall * 1000, median.cpu * 1000, best.rss_mib);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  const bool generated = argc < 2;
  if (generated) {
    std::string pattern = (fs::temp_directory_path() / "wrenharbor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    root = pattern;
    std::cout << "generating " << top_folders * sub_folders * files_per_folder << " files in "
              << top_folders * sub_folders << " folders in " << root << "\n";
    generate(root);
  } else {
    root = argv[1];
  }
  const fs::path saved = fs::temp_directory_path() / ("wrenharbor-bench-snapshot-" + std::to_string(::getpid()) + ".json");

  const std::vector<std::string> find = {"find", root.string(), "-printf", "%p %s %T@\\n"};
  const auto account = bench_account(root);
  Series finds, takes, saves;
  std::size_t files = 0;
  bool failed = false;
  for (int round = 0; round <= rounds; ++round) {
    const auto found = bench::run_program(find);
    if (!found) {
      std::cerr << "find failed\n";
      failed = true;
      break;
    }
    wrenharbor_core::snapshot::Snapshot snap;
    const Cost take = timed([&] { snap = wrenharbor_core::snapshot::Snapshot::take(account); });
    files = snap.files.size();
    // A file of the same content would be left as it is: each round writes it anew.
    std::error_code gone;
    fs::remove(saved, gone);
    bool written = true;
    const Cost save = timed([&] { written = static_cast<bool>(snap.save(saved)); });
    if (!written) {
      std::cerr << "the snapshot was not saved\n";
      failed = true;
      break;
    }
    if (round == 0) continue;  // warm-up: every later run sees a warm cache
    finds.runs.push_back(*found);
    takes.runs.push_back(take);
    saves.runs.push_back(save);
  }
  std::error_code code;
  fs::remove(saved, code);
  if (generated) fs::remove_all(root);
  if (failed) return 2;
  const std::size_t expected = static_cast<std::size_t>(top_folders) * sub_folders * files_per_folder;
  if (generated && files != expected) {
    std::cerr << "the snapshot recorded " << files << " files, not " << expected << "\n";
    return 2;
  }

  std::printf("%zu files recorded, %d rounds after a warm-up, load average %.1f, %u processors\n", files, rounds,
              bench::load_average(), std::thread::hardware_concurrency());
  print("find -printf", finds);
  print("Snapshot::take", takes);
  print("Snapshot::save", saves);
  const double walk_ratio = takes.best().wall / finds.best().wall;
  const double save_ratio = saves.best().wall / takes.best().wall;
  std::printf("walk / find: %.2f (limit 1.1); write / walk: %.2f (limit 1.0)\n", walk_ratio, save_ratio);
  std::printf("processor time, walk / find: %.2f\n", takes.best().cpu / finds.best().cpu);
  return walk_ratio <= 1.1 && save_ratio <= 1.0 ? 0 : 1;
}
