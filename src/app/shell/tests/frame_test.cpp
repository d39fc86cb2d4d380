// Headless frames: the controller and the draw path without a window.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "headless_frame.hpp"
#include "shell_fixture.hpp"
#include "ui/record.hpp"

namespace {

using namespace shell_test;
using wrenharbor::Route;
using wrenharbor::ViewportCommand;

TEST(Frame, RoutesToTheFatalPageTheWelcomePageOrTheMainLayout) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  headless.run(app);
  EXPECT_EQ(wrenharbor::route(app), Route::Main);  // before the first settings
  wired.feed(settings_event({}));
  headless.run(app);
  EXPECT_EQ(wrenharbor::route(app), Route::Welcome);
  wired.feed(settings_event({account("a")}));
  headless.run(app);
  EXPECT_EQ(wrenharbor::route(app), Route::Main);
  wired.feed(engine::Event{engine::Event::Fatal{"rclone is missing"}});
  headless.run(app);
  EXPECT_EQ(wrenharbor::route(app), Route::Fatal);
}

TEST(Frame, FillsTheViewportAndStartsANewRecordEachFrame) {
  HeadlessFrame headless(ImVec2(800, 600));
  Wired wired;
  wrenharbor::ui::record("button", "left over", "", ImVec2(0, 0), ImVec2(1, 1));
  headless.run(*wired.app);
  EXPECT_TRUE(wrenharbor::ui::recorded().empty());
  ImGuiWindow* window = ImGui::FindWindowByName("##wrenharbor");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Size.x, 800);
  EXPECT_EQ(window->Size.y, 600);
}

TEST(Frame, AHiddenWindowStaysHiddenWhateverElseAsked) {
  HeadlessFrame headless;
  Wired wired;
  App& app = *wired.app;
  app.tray = std::make_unique<RecordingTray>();
  wrenharbor::Viewport closing;
  closing.close_requested = true;
  auto viewport = headless.run(app, closing);
  EXPECT_EQ(viewport.commands, (std::vector<ViewportCommand>{ViewportCommand::CancelClose, ViewportCommand::Invisible,
                                                             ViewportCommand::Invisible}));
  EXPECT_EQ(headless.run(app).commands, std::vector<ViewportCommand>{ViewportCommand::Invisible});
}

TEST(Frame, EventsSentBeforeAnyWindowWaitForTheFirstFrame) {
  HeadlessFrame headless;
  Wired wired;
  std::thread([&] {
    wired.feed(engine::Event{engine::Event::Info{"early", std::nullopt}});
    wired.app->wake->wake_up();  // no window yet: nothing happens
  }).join();
  headless.run(*wired.app);
  ASSERT_EQ(wired.app->activity.size(), 1u);
  EXPECT_EQ(wired.app->activity.front().text, "early");
}

}  // namespace
