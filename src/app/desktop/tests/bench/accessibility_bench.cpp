// The CPU cost the accessibility bridge adds to a frame: reading the frame's record of the
// kit's test page (at least 220 widgets, cards and rows) into the accessibility tree and
// finding what changed, for a frame where nothing changed (the idle window) and for one where
// a switch flips. That is all the bridge does per frame while the window shows (events go out
// only for changes); while it is hidden it does nothing. Prints the mean and worst frame in
// milliseconds. Usage: wrenharbor_accessibility_bench [FRAMES [ENTRIES]] (ENTRIES: at least
// so many recorded entries, 220 by default; the test page draws up to about 1,200).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "desktop/accessibility_tree.hpp"
#include "ui/record.hpp"
#include "ui/tests/page/headless.hpp"
#include "ui/tests/page/test_page.hpp"

int main(int argc, char** argv) {
  using namespace wrenharbor;
  using namespace wrenharbor::ui::testing;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const std::size_t entries = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 220;
  Headless kit;
  PageState state;
  state.with_fields = true;
  const PageTexts texts = english();
  auto body = [&] { draw_page(state, texts); };
  // Rows until the page holds enough entries.
  do {
    state.extra_rows += 1 + state.extra_rows / 8;
    kit.frames(2, body);
  } while (ui::recorded().size() < entries);
  kit.move_to(ImVec2(-100, -100));
  kit.frames(10, body);  // settled: no hover, no animation

  accessibility::Tree tree;
  tree.update(ui::recorded());
  double total = 0, worst = 0;
  int announced = 0;
  for (int i = 0; i < frames; ++i) {
    kit.frame(body);
    const double start = thread_seconds();
    const bool changed = !tree.update(ui::recorded()).empty();
    const double spent = thread_seconds() - start;
    announced += changed ? 1 : 0;
    total += spent;
    worst = std::max(worst, spent);
  }
  std::printf("nothing changed: %zu entries, %zu nodes, mean %.4f ms, worst %.4f ms of CPU per frame over %d frames"
              " (%d frames announced a change)\n",
              ui::recorded().size(), tree.size(), total / frames * 1000, worst * 1000, frames, announced);

  total = worst = 0;
  for (int i = 0; i < frames; ++i) {
    state.switch_on = !state.switch_on;
    kit.frame(body);
    const double start = thread_seconds();
    tree.update(ui::recorded());
    const double spent = thread_seconds() - start;
    total += spent;
    worst = std::max(worst, spent);
  }
  std::printf("a switch flips every frame: mean %.4f ms, worst %.4f ms of CPU per frame\n", total / frames * 1000,
              worst * 1000);
  return announced == 0 ? 0 : 1;
}
