// Times Snapshot::take against `find DIR -printf '%s %T@\n'` on the same tree.
//
//   cmake --build build --target wrenharbor_core_snapshot_bench
//   build/src/core/wrenharbor_core_snapshot_bench [DIR]
//
// Without DIR it generates 100,000 small files in 2,000 folders in a temporary folder
// (removed afterwards); with DIR it times that tree as it is. Each walk runs a few times
// after one warm-up run of each and the best times are compared. The program exits with
// status 1 when the snapshot takes more than twice as long as find.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "wrenharbor_core/snapshot.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void generate(const fs::path& root) {
  for (int top = 0; top < 40; ++top) {
    for (int sub = 0; sub < 50; ++sub) {
      fs::path folder = root / ("Folder " + std::to_string(top)) / ("Sub " + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < 50; ++file) {
        std::ofstream(folder / ("file-" + std::to_string(file) + ".txt")) << "content " << file;
      }
    }
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  bool generated = argc < 2;
  if (generated) {
    std::string pattern = (fs::temp_directory_path() / "wrenharbor-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    root = pattern;
    std::cout << "generating 100000 files in 2000 folders in " << root << "\n";
    generate(root);
  } else {
    root = argv[1];
  }

  const std::string find = "find " + quoted(root.string()) + " -printf '%s %T@\\n' >/dev/null";
  auto everything = [](std::string_view) { return true; };
  std::size_t files = 0;
  double best_find = 1e9;
  double best_take = 1e9;
  for (int round = 0; round < 6; ++round) {
    auto start = Clock::now();
    if (std::system(find.c_str()) != 0) {
      std::cerr << "find failed\n";
      return 2;
    }
    double find_time = seconds_since(start);
    start = Clock::now();
    auto snap = wrenharbor_core::snapshot::Snapshot::take("bench", root, everything);
    double take_time = seconds_since(start);
    files = snap.files.size();
    if (round == 0) continue;  // warm-up: both walks see a warm cache afterwards
    best_find = std::min(best_find, find_time);
    best_take = std::min(best_take, take_time);
  }
  if (generated) fs::remove_all(root);

  double ratio = best_take / best_find;
  std::cout << "files: " << files << "\n"
            << "find:          " << best_find * 1000 << " ms\n"
            << "Snapshot::take " << best_take * 1000 << " ms\n"
            << "ratio:         " << ratio << " (limit 2)\n";
  return ratio <= 2.0 ? 0 : 1;
}
