// The CPU cost of one frame of the window's pages, without a window or GPU: the controller and
// the drawing step of the window (layout, drawing lists, the kit's text forms) on a headless
// toolkit context, on this one thread. Each page is set up by its own function below, with the
// state a user would see (the Overview: three accounts, a sync under way, every notice card).
//
//   cmake --build build --target wrenharbor_pages_frame
//   build/src/app/wrenharbor_pages_frame [FRAMES]
//
// Prints the mean and the worst frame of each page in milliseconds of thread CPU time, in
// English and in Arabic, and exits with status 1 when a mean is 2 ms or more.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pages/tests/populated.hpp"
#include "shell/tests/headless_frame.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/record.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace {

namespace fs = std::filesystem;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One page as measured: its name and what puts the App on it.
struct Measured {
  const char* name;
  std::function<void(shell_test::Wired&, const fs::path& home)> setup;
};

void overview(shell_test::Wired& wired, const fs::path& home) {
  pages_test::populate(wired, home);
  wired.app->page = wrenharbor::Page{wrenharbor::Page::Overview};
}

// The whole activity list (1,000 entries of files, syncs and messages) under a sync with 50
// files in transfer, of which the page shows eight.
void activity(shell_test::Wired& wired, const fs::path& home) {
  namespace engine = wrenharbor_core::engine;
  using wrenharbor_core::snapshot::ChangeKind;
  pages_test::populate(wired, home);
  std::vector<wrenharbor_core::snapshot::FileChange> changes;
  for (int i = 0; i < 150; ++i) {
    changes.push_back({"Projects/Site " + std::to_string(i % 7) + "/drawing-" + std::to_string(i) + ".dwg",
                       static_cast<ChangeKind>(i % 5)});
  }
  for (int round = 0; round < 7; ++round) {
    wired.feed(engine::Event{engine::Event::SyncChanges{"work", changes}});
    wired.feed(engine::Event{engine::Event::SyncEnded{"work", "The sync is complete. 150 files changed.", true}});
    wired.feed(engine::Event{engine::Event::Info{"Round " + std::to_string(round) + " of the checks is done.", std::nullopt}});
  }
  std::vector<engine::Transfer> transfers;
  for (int i = 0; i < 50; ++i) {
    transfers.push_back({"Reports/2026/Week " + std::to_string(i) + ".pdf", i % 2 == 0,
                         i % 3 == 0 ? std::nullopt : std::optional<float>(0.02f * static_cast<float>(i))});
  }
  wired.feed(engine::Event{engine::Event::SyncProgress{"work", "12 of 60 files · 41 MB of 120 MB", transfers, 0.2f}});
  wired.frame();
  wired.app->page = wrenharbor::Page{wrenharbor::Page::Activity};
  if (wired.app->activity.size() != wrenharbor::activity_limit) std::fprintf(stderr, "the list is not full\n");
}

// Each page with its state; a page added to the window adds its line here.
const Measured pages[] = {
    {"Overview, three accounts and every card", overview},
    {"Activity, 1,000 entries and 50 transfers", activity},
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  shell_test::Home home;
  bool slow = false;
  for (const Measured& page : pages) {
    for (const char* language : {"en", "ar"}) {
      wrenharbor_core::i18n::set_language(language);
      shell_test::HeadlessFrame headless;
      shell_test::Wired wired;
      page.setup(wired, home.dir.path());
      // The first frames lay out the two-sided rows and load the text forms.
      for (int i = 0; i < 10; ++i) headless.run(*wired.app);
      double total = 0;
      double worst = 0;
      for (int i = 0; i < frames; ++i) {
        const double start = thread_seconds();
        headless.run(*wired.app);
        const double spent = thread_seconds() - start;
        total += spent;
        worst = std::max(worst, spent);
      }
      const double mean_ms = total / frames * 1000;
      const std::size_t widgets = wrenharbor::ui::recorded().size();
      std::printf("%-45s %s  mean %.3f ms  worst %.3f ms  (%zu widgets, %d frames)\n", page.name, language, mean_ms, worst * 1000, widgets,
                  frames);
      if (mean_ms >= 2) slow = true;
    }
  }
  wrenharbor_core::i18n::set_language("");
  return slow ? 1 : 0;
}
