// The CPU cost of one frame of a page of about 200 widgets of the kit, without a window or GPU
// upload: the toolkit's whole frame (layout, drawing lists, the kit's text forms) on a headless
// context. Prints the mean and worst frame in milliseconds, for English and for Arabic, and the
// size of the font atlas texture. Usage: wrenharbor_ui_frame_bench [FRAMES]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../page/headless.hpp"
#include "../page/test_page.hpp"
#include "ui/record.hpp"
#include "wrenharbor_core/i18n.hpp"

int main(int argc, char** argv) {
  using namespace wrenharbor::ui::testing;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  Headless kit;
  int width = 0;
  int height = 0;
  unsigned char* pixels = nullptr;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  std::printf("font atlas: %d x %d, %.2f MiB as RGBA\n", width, height,
              static_cast<double>(width) * height * 4 / (1024.0 * 1024.0));
  for (const char* language : {"en", "ar"}) {
    wrenharbor_core::i18n::set_language(language);
    const PageTexts texts = std::string(language) == "ar" ? arabic() : english();
    PageState state;
    state.extra_rows = 20;
    auto body = [&] { draw_page(state, texts); };
    kit.move_to(ImVec2(600, 300));
    kit.frames(10, body);  // warm-up: text forms made, rows settled
    double total = 0;
    double worst = 0;
    for (int i = 0; i < frames; ++i) {
      const double start = thread_seconds();
      kit.frame(body);
      const double spent = thread_seconds() - start;
      total += spent;
      worst = std::max(worst, spent);
    }
    std::printf("%s: %zu widgets, mean %.3f ms, worst %.3f ms of CPU per frame over %d frames\n", language,
                wrenharbor::ui::recorded().size(), total / frames * 1000, worst * 1000, frames);
  }
  return 0;
}
