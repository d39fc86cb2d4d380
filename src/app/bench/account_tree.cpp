// The cost of the Folders tab with 5,000 folders open: the CPU time of one whole frame of the
// window (controller, the main layout with the account page, drawing lists; no GPU) on a
// headless toolkit context, and the disk looks of the rows' real-files question.
//
//   cmake --build build --target wrenharbor_account_tree
//   build/src/app/wrenharbor_account_tree [FRAMES]
//
// The account has 50 top-level folders, each open with 99 listed sub-folders (5,000 rows), all
// on demand, so that every visible row asks whether its folder holds real files. Every folder
// exists on this computer with a real file in it, and each sub-folder is watched with inotify:
// each opening of one is one look at the disk for its row. The frames run at a toolkit clock of 60 frames
// a second for FRAMES frames (900 by default, 15 s of the toolkit's time). The program prints
// the mean, median and worst frame and the looks per (account, folder) pair, and exits with
// status 1 when the mean frame takes 2 ms or more, or a pair was looked at more than once per
// started 5 s.

#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/frame.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int TOP = 50;
constexpr int BELOW = 99;

std::string top_name(int i) { return "Folder " + std::to_string(1000 + i); }
std::string child_name(int j) { return "Part " + std::to_string(1000 + j); }

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 900;
  shell_test::Home home;
  const fs::path local = home.dir / "Wrenharbor" / "Work";

  // The account and its tree, as the engine would report them.
  wrenharbor_core::settings::Account work = shell_test::account("work", "Work");
  work.local_dir = local;
  work.needs_resync = false;
  std::vector<std::string> top;
  for (int i = 0; i < TOP; ++i) {
    top.push_back(top_name(i));
    work.online_only.insert(top.back());
  }
  shell_test::Wired wired;
  wrenharbor::App& app = *wired.app;
  wired.feed(shell_test::settings_event({work}));
  wired.feed(engine::Event{engine::Event::FolderListing{"work", "", top}});
  std::vector<std::string> children;
  for (int j = 0; j < BELOW; ++j) children.push_back(child_name(j));
  for (const auto& name : top) wired.feed(engine::Event{engine::Event::FolderListing{"work", name, children}});
  wired.frame();
  for (const auto& name : top) app.trees["work"].expanded.insert(name);
  app.page = wrenharbor::Page::of_account("work");
  app.account_tab = 0;

  // Every folder on disk with a real file, each watched.
  const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher < 0) {
    std::perror("inotify_init1");
    return 2;
  }
  std::map<int, std::string> watched;
  auto watch = [&](const fs::path& folder, const std::string& relative) {
    fs::create_directories(folder);
    wrenharbor_testing::write_file(folder / "real.txt", "real");
    const int wd = inotify_add_watch(watcher, folder.c_str(), IN_OPEN | IN_ONLYDIR);
    if (wd >= 0) watched[wd] = relative;
  };
  // Only the sub-folders are watched: a look at a sub-folder opens its parent on the way, so
  // a parent's openings are not its own looks.
  for (const auto& name : top)
    for (const auto& child : children) watch(local / name / child, name + "/" + child);
  std::map<std::string, int> looks;
  auto count_looks = [&] {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        // The folder itself was opened (not something inside it).
        if ((event->mask & IN_OPEN) && event->len == 0) ++looks[watched[event->wd]];
        at += sizeof(inotify_event) + event->len;
      }
    }
  };

  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(980, 660);
  io.MousePos = ImVec2(600, 400);
  wrenharbor::theme::install(context);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);

  auto frame = [&] {
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    wrenharbor::Viewport viewport;
    app.logic(viewport);
    wrenharbor::draw_frame(app, viewport);
    ImGui::Render();
  };
  for (int i = 0; i < 10; ++i) frame();  // warm-up: text forms made, rows settled
  count_looks();
  looks.clear();

  std::vector<double> spent;
  spent.reserve(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double start = thread_seconds();
    frame();
    spent.push_back(thread_seconds() - start);
    count_looks();
  }
  (void)wired.sent();  // the root's first listing request, had it been sent

  double total = 0;
  for (double s : spent) total += s;
  std::vector<double> sorted = spent;
  std::sort(sorted.begin(), sorted.end());
  const double mean_ms = total / frames * 1000;
  std::printf("rows: %d open folders; %d frames\n", TOP * (BELOW + 1), frames);
  std::printf("frame CPU: mean %.3f ms, median %.3f ms, worst %.3f ms\n", mean_ms, sorted[sorted.size() / 2] * 1000,
              sorted.back() * 1000);

  const double seconds = frames / 60.0;
  const int allowed = static_cast<int>(std::ceil(seconds / 5.0));
  int most = 0;
  int all = 0;
  for (const auto& [pair, n] : looks) {
    most = std::max(most, n);
    all += n;
  }
  std::printf("disk looks over %.1f s of the toolkit's clock: %d in all, %zu sub-folders looked at, at most %d per "
              "sub-folder (allowed %d)\n",
              seconds, all, looks.size(), most, allowed);
  ::close(watcher);
  ImGui::DestroyContext(context);
  const bool fast = mean_ms < 2.0;
  const bool few = most <= allowed && !looks.empty();
  if (!fast) std::printf("too slow: the mean frame takes 2 ms or more\n");
  if (!few) std::printf("the real-files question looked too often (or never)\n");
  return fast && few ? 0 : 1;
}
