// Headless frames: the controller and the draw path without a window.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "headless_frame.hpp"
#include "shell_fixture.hpp"
#include "ui/palette.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"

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
  // The page's widgets are there, what an earlier frame recorded is not.
  EXPECT_EQ(wrenharbor::ui::find_recorded("button", "left over"), nullptr);
  EXPECT_FALSE(wrenharbor::ui::recorded().empty());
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

// The colour of the first shape the page's window drew: its background.
ImU32 page_fill() {
  ImGuiWindow* window = ImGui::FindWindowByName("##wrenharbor");
  if (window == nullptr || window->DrawList->VtxBuffer.empty()) return 0;
  return window->DrawList->VtxBuffer[0].col;
}

TEST(Frame, ThePageIsDrawnInTheThemesPalettesEdgeToEdge) {
  HeadlessFrame headless(ImVec2(800, 600));
  Wired wired;
  headless.run(*wired.app);
  EXPECT_EQ(page_fill(), wrenharbor::theme::LIGHT.background);
  EXPECT_EQ(ImGui::GetIO().FontDefault, wrenharbor::theme::find(wrenharbor::theme::text_style(wrenharbor::theme::TextStyle::Body)));
  // No rounded corners and no border: the first vertex is the window's own top-left corner.
  const ImGuiWindow* window = ImGui::FindWindowByName("##wrenharbor");
  EXPECT_EQ(window->DrawList->VtxBuffer[0].pos.x, 0);
  EXPECT_EQ(window->DrawList->VtxBuffer[0].pos.y, 0);
  wrenharbor::theme::set_dark(true);
  headless.run(*wired.app);
  EXPECT_EQ(page_fill(), wrenharbor::theme::DARK.background);
  EXPECT_TRUE(wrenharbor::theme::current().dark);
}

TEST(Frame, AScreenOfAnotherDensityBakesTheFontsAgainAndKeepsSizesInPoints) {
  namespace theme = wrenharbor::theme;
  HeadlessFrame headless;
  Wired wired;
  theme::set_dark(true);
  headless.run(*wired.app);
  const ImVec2 at_one = ImGui::CalcTextSize("Choose your folders");
  for (float scale : {2.0f, 1.5f, 1.0f}) {
    SCOPED_TRACE(scale);
    theme::set_font_scale(scale);
    headless.run(*wired.app);
    // Glyphs rasterised at the screen's pixels, drawn at their size in points.
    const ImFont* body = theme::find(theme::text_style(theme::TextStyle::Body));
    EXPECT_FLOAT_EQ(body->FontSize, 13 * scale);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1 / scale);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    const ImVec2 size = ImGui::CalcTextSize("Choose your folders");
    // (Hinting rounds each glyph's advance at its own pixel size: a few per cent either way.)
    EXPECT_NEAR(size.x, at_one.x, at_one.x * 0.04f);
    EXPECT_NEAR(size.y, at_one.y, 0.5f);
    // The look chosen before stays.
    EXPECT_EQ(page_fill(), theme::DARK.background);
  }
}

TEST(Frame, ArabicMirrorsTheFrameFromTheNextFrameInBothStyles) {
  namespace i18n = wrenharbor_core::i18n;
  HeadlessFrame headless;
  Wired wired;
  headless.run(*wired.app);
  EXPECT_FALSE(wrenharbor::theme::current().rtl);
  i18n::set_language("ar");
  headless.run(*wired.app);
  EXPECT_TRUE(wrenharbor::theme::current().rtl);
  wrenharbor::theme::set_dark(true);  // the other style carries the flag too
  EXPECT_TRUE(wrenharbor::theme::current().rtl);
  i18n::set_language("en");
  headless.run(*wired.app);
  EXPECT_FALSE(wrenharbor::theme::current().rtl);
  i18n::set_language("");
}

// A renderer that keeps what it was given.
struct RecordingTextures : wrenharbor::TextureLoader {
  struct Loaded {
    std::string name;
    std::size_t bytes;
    int width, height;
  };
  std::vector<Loaded> loaded;
  std::optional<ImTextureID> load(std::string_view name, std::span<const std::uint8_t> rgba, int width,
                                  int height) override {
    loaded.push_back({std::string(name), rgba.size(), width, height});
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(loaded.size()));
  }
};

TEST(Frame, TheApplicationIconIsLoadedOncePerWindow) {
  Wired wired;
  App& app = *wired.app;
  wrenharbor::Viewport headless_viewport;
  EXPECT_EQ(app.app_icon(headless_viewport), std::nullopt);  // no renderer, nothing to load

  RecordingTextures textures;
  wrenharbor::Viewport viewport;
  viewport.textures = &textures;
  const auto first = app.app_icon(viewport);
  ASSERT_TRUE(first);
  EXPECT_EQ(app.app_icon(viewport), first);
  ASSERT_EQ(textures.loaded.size(), 1u);
  EXPECT_EQ(textures.loaded[0].name, "app-icon");
  EXPECT_EQ(textures.loaded[0].bytes, 147456u);
  EXPECT_EQ(textures.loaded[0].width, 192);
  EXPECT_EQ(textures.loaded[0].height, 192);
  // A new window forgets the texture of the last one.
  app.icon.reset();
  EXPECT_NE(app.app_icon(viewport), first);
  EXPECT_EQ(textures.loaded.size(), 2u);
}

}  // namespace
