// Measures the processor time of one frame of the add-account page in its heaviest states:
// the provider picker with an error under it, the own-Google-app form with its seven steps,
// the MEGA password form, and a drive choice; each through the window's whole drawing step
// (controller, main layout, page) in a toolkit context without a window.
//
//   cmake --build build --target wrenharbor_sign_in_frame
//   build/src/app/wrenharbor_sign_in_frame [FRAMES]
//
// Each state is drawn FRAMES times (2000 by default) after 100 frames to settle; the program
// prints the mean and the 99th percentile of the thread's processor time per frame and exits
// with status 1 when a mean is 2 ms or more.

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "shell/tests/headless_frame.hpp"
#include "shell/tests/shell_fixture.hpp"
#include "ui/record.hpp"

namespace {

using wrenharbor::App;
using wrenharbor::PasswordForm;
using wrenharbor_core::signin::SignInStep;

double thread_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct State {
  const char* name;
  std::function<void(App&)> setup;
  const char* role;  // what the state draws: measured only once it is there
  const char* label;
};

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const State states[] = {
      {"picker", [](App& app) { app.add_error = "Cannot connect the account: You stopped the sign-in."; }, "button",
       "Yandex Disk"},
      {"google form", [](App& app) { app.keys_form = PasswordForm{"drive", "", "", "", "", "", std::nullopt}; },
       "text field", "Client secret"},
      {"password form",
       [](App& app) { app.password_form = PasswordForm{"mega", "", "", "marta@example.com", "pw", "", std::nullopt}; },
       "text field", "Password"},
      {"drive choice",
       [](App& app) {
         app.sign_in = SignInStep{SignInStep::PickDrive{
             "onedrive", {{"d1", "Your OneDrive"}, {"d2", "Team"}, {"d3", "Team"}}, std::nullopt}};
       },
       "button", "Team (d3)"},
  };
  bool fast = true;
  for (const State& state : states) {
    shell_test::Wired wired;
    App& app = *wired.app;
    shell_test::HeadlessFrame window;
    auto work = shell_test::account("a1", "Work");
    work.provider = "onedrive";
    wired.feed(shell_test::settings_event({work}));
    window.run(app);
    app.page = wrenharbor::Page{wrenharbor::Page::AddAccount, {}};
    state.setup(app);
    for (int i = 0; i < 100; ++i) window.run(app);
    if (wrenharbor::ui::find_recorded(state.role, state.label) == nullptr) {
      std::fprintf(stderr, "%s: the page does not show \"%s\"\n", state.name, state.label);
      return 2;
    }
    std::vector<double> costs;
    costs.reserve(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      const double start = thread_ms();
      window.run(app);
      costs.push_back(thread_ms() - start);
    }
    std::sort(costs.begin(), costs.end());
    double sum = 0;
    for (double c : costs) sum += c;
    const double mean = sum / static_cast<double>(costs.size());
    const double p99 = costs[static_cast<std::size_t>(0.99 * static_cast<double>(costs.size() - 1))];
    std::printf("%-14s mean %.3f ms  p99 %.3f ms per frame\n", state.name, mean, p99);
    fast = fast && mean < 2.0;
  }
  return fast ? 0 : 1;
}
