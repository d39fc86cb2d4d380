// Times the engine's snapshot of an account (Snapshot::take of the account, whose filter is
// Account::is_synced_path) against `find DIR -printf '%s %T@\n'` on the same tree.
//
//   cmake --build build --target wrenharbor_core_snapshot_bench
//   build/src/core/wrenharbor_core_snapshot_bench [DIR]
//
// Without DIR it generates 40 top folders of 50 sub-folders of 50 files each in a
// temporary folder (removed afterwards): the first 20 are kept on this computer and hold
// small files, the other 20 are online-only and hold placeholders, with one downloaded file
// per sub-folder. With DIR it times that tree as it is, its top folders taken alternately
// as kept and online-only. Each walk runs a few times after one warm-up run of each and the
// best times are compared. The program exits with status 1 when the snapshot takes more
// than twice as long as find.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int top_folders = 40;
constexpr int kept_folders = 20;  // the first ones; the rest are online-only

std::string top_name(int top) { return "Folder " + std::to_string(top); }

// The files an online-only sub-folder holds: placeholders, and file 0 downloaded.
void generate(const fs::path& root) {
  for (int top = 0; top < top_folders; ++top) {
    const bool kept = top < kept_folders;
    for (int sub = 0; sub < 50; ++sub) {
      fs::path folder = root / top_name(top) / ("Sub " + std::to_string(sub));
      fs::create_directories(folder);
      for (int file = 0; file < 50; ++file) {
        const std::string name = "file-" + std::to_string(file) + ".txt";
        if (kept || file == 0) {
          std::ofstream(folder / name) << "content " << file;
        } else {
          std::ofstream(folder / (name + ".wrenharbor"));
        }
      }
    }
  }
}

wrenharbor_core::settings::Account bench_account(const fs::path& root, bool generated) {
  wrenharbor_core::settings::Account account;
  account.id = "bench";
  account.name = "Bench";
  account.local_dir = root;
  std::vector<std::string> tops;
  if (generated) {
    for (int top = 0; top < top_folders; ++top) tops.push_back(top_name(top));
  } else {
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.is_directory() && !entry.is_symlink()) tops.push_back(entry.path().filename().string());
    std::sort(tops.begin(), tops.end());
  }
  for (std::size_t i = 0; i < tops.size(); ++i) {
    const bool kept = generated ? static_cast<int>(i) < kept_folders : i % 2 == 0;
    (kept ? account.pinned : account.online_only).insert(tops[i]);
  }
  return account;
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
    std::cout << "generating 100000 files and placeholders in 2000 folders in " << root << "\n";
    generate(root);
  } else {
    root = argv[1];
  }

  const std::string find = "find " + quoted(root.string()) + " -printf '%s %T@\\n' >/dev/null";
  const auto account = bench_account(root, generated);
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
    auto snap = wrenharbor_core::snapshot::Snapshot::take(account);
    double take_time = seconds_since(start);
    files = snap.files.size();
    if (round == 0) continue;  // warm-up: both walks see a warm cache afterwards
    best_find = std::min(best_find, find_time);
    best_take = std::min(best_take, take_time);
  }
  if (generated) fs::remove_all(root);
  // The kept folders' files and one downloaded file per online-only sub-folder; never a
  // placeholder.
  constexpr std::size_t expected = kept_folders * 50 * 50 + (top_folders - kept_folders) * 50;
  if (generated && files != expected) {
    std::cerr << "the snapshot recorded " << files << " files, not " << expected << "\n";
    return 2;
  }

  double ratio = best_take / best_find;
  std::cout << "folders kept: " << account.pinned.size() << ", online-only: " << account.online_only.size() << "\n"
            << "files recorded: " << files << "\n"
            << "find:          " << best_find * 1000 << " ms\n"
            << "Snapshot::take " << best_take * 1000 << " ms\n"
            << "ratio:         " << ratio << " (limit 2)\n";
  return ratio <= 2.0 ? 0 : 1;
}
