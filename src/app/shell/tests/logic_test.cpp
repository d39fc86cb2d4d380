// The per-frame controller: menu-bar actions, close requests, the hand-over of a second
// start and the repaint within a second.

#include <gtest/gtest.h>

#include "shell/instance.hpp"
#include "shell_fixture.hpp"
#include "wrenharbor_testing/process.hpp"

namespace {

using namespace shell_test;
using wrenharbor::Viewport;
using wrenharbor::ViewportCommand;
using wrenharbor::tray::TrayAction;
using wrenharbor::tray::TrayState;
using Commands = std::vector<ViewportCommand>;
// What a request to show the window has to produce. The tests compare whole vectors, so the order
// counts and an extra command fails them.
const Commands show_commands = {ViewportCommand::Visible, ViewportCommand::Restore, ViewportCommand::Focus};

// The window state that decides what a click on the icon does; minimized is set too, so that a
// case depends on the focus alone.
Viewport with_focus(bool focused) {
  Viewport viewport;
  viewport.focused = focused;
  viewport.minimized = false;
  return viewport;
}

// The bound keeps an idle window's controller running, which is what finds the marker and request
// files of a second start without any input.
TEST(Logic, EveryFrameAsksForTheNextWithinASecond) {
  Wired wired;
  EXPECT_EQ(wired.frame().repaint_within, std::chrono::milliseconds(1000));
}

// One click toggles the window, judged by whether the user sees it in front: it hides only when
// shown, not minimized, and focused now or until a moment ago.
TEST(Logic, TheIconHidesAWindowInFrontAndShowsItOtherwise) {
  Wired wired;
  App& app = *wired.app;
  wired.frame(with_focus(true));
  app.tray_sender->send(TrayAction::IconClick);
  EXPECT_EQ(wired.frame(with_focus(true)).commands, Commands{ViewportCommand::Invisible});
  EXPECT_FALSE(app.shown);

  // Hidden: the click shows it.
  app.tray_sender->send(TrayAction::IconClick);
  EXPECT_EQ(wired.frame(with_focus(false)).commands, show_commands);
  EXPECT_TRUE(app.shown);

  // The click took the focus a moment ago: still in front, so it hides.
  wired.frame(with_focus(true));
  // Going from a focused to an unfocused frame is what records focus_lost. Clicking the icon can
  // itself take the focus, and without this grace period the click would show the window again
  // instead of hiding it.
  wired.frame(with_focus(false));
  ASSERT_TRUE(app.focus_lost);
  app.tray_sender->send(TrayAction::IconClick);
  EXPECT_EQ(wired.frame(with_focus(false)).commands, Commands{ViewportCommand::Invisible});

  // Behind other windows for more than a second: brought to the front.
  app.shown = true;
  app.focus_lost = std::chrono::steady_clock::now() - 2s;
  app.tray_sender->send(TrayAction::IconClick);
  EXPECT_EQ(wired.frame(with_focus(false)).commands, show_commands);

  // Minimized, even when focused: restored.
  Viewport minimized = with_focus(true);
  minimized.minimized = true;
  app.tray_sender->send(TrayAction::IconClick);
  EXPECT_EQ(wired.frame(minimized).commands, show_commands);
}

// The first case meets all three conditions and starts hidden; each other case breaks exactly one
// and starts shown. Without an icon a hidden window could not be brought back from the menu bar.
TEST(Logic, OnlyTheFirstWindowStartsHiddenAndOnlyBehindAMenuBarIcon) {
  struct Case {
    std::uint32_t creations;
    bool tray;
    bool start_hidden;
    bool shown;
  };
  for (const auto& c : std::vector<Case>{{1, true, true, false},
                                         {1, false, true, true},
                                         {1, true, false, true},
                                         {2, true, true, true}}) {
    Wired wired;
    wired.app->creations = c.creations;
    if (c.tray) wired.app->tray = std::make_unique<RecordingTray>();
    wired.app->start_hidden = c.start_hidden;
    EXPECT_EQ(wired.app->shown_at_creation(), c.shown) << c.creations << c.tray << c.start_hidden;
  }
}

TEST(Logic, MenuActionsShowSyncAndQuit) {
  Wired wired;
  App& app = *wired.app;
  app.shown = false;
  app.tray_sender->send(TrayAction::Open);
  app.tray_sender->send(TrayAction::SyncNow);
  // Both actions are handled in the same frame: Open gives the window commands, while SyncNow only
  // sends a command to the engine.
  EXPECT_EQ(wired.frame().commands, show_commands);
  auto sent = wired.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].get<engine::Command::SyncAll>());

  app.tray = std::make_unique<RecordingTray>();
  app.tray_sender->send(TrayAction::Quit);
  Viewport closing;
  // Quit asks the window to close and sets quitting. The close request that follows arrives in a
  // later frame, and only that flag keeps it from being turned into hiding.
  EXPECT_EQ(wired.frame().commands, Commands{ViewportCommand::Close});
  EXPECT_TRUE(app.quitting);
  // After "Quit Wrenharbor" the close goes ahead although a menu-bar icon exists.
  closing.close_requested = true;
  EXPECT_TRUE(wired.frame(closing).commands.empty());
}

TEST(Logic, ClosingHidesTheWindowOnlyWhileAMenuBarIconExists) {
  Wired wired;
  App& app = *wired.app;
  Viewport closing;
  closing.close_requested = true;
  // No command means that the close goes ahead.
  EXPECT_TRUE(wired.frame(closing).commands.empty());
  EXPECT_TRUE(app.shown);

  app.tray = std::make_unique<RecordingTray>();
  // The close is cancelled as well as the window hidden; hiding alone would leave the close
  // request to take effect.
  EXPECT_EQ(wired.frame(closing).commands, (Commands{ViewportCommand::CancelClose, ViewportCommand::Invisible}));
  EXPECT_FALSE(app.shown);
}

TEST(Logic, TheMenuBarIconFollowsStatusDownloadsAndFatalErrors) {
  Wired wired;
  App& app = *wired.app;
  auto tray = std::make_unique<RecordingTray>();
  // The list of states is shared with the tray, so it stays readable after the tray itself has
  // moved into the app.
  auto states = tray->states;
  app.tray = std::move(tray);
  wired.frame();
  wired.feed(settings_event({account("a")}));
  // The second download has no known total and still counts, which gives "Downloading 2 files".
  wired.feed(engine::Event{engine::Event::Downloads{{{"a", "x", 1, 2}, {"a", "y", 0, std::nullopt}}}});
  wired.frame();
  wired.feed(engine::Event{engine::Event::Downloads{}});
  wired.frame();
  wired.feed(engine::Event{engine::Event::Fatal{"rclone stopped"}});
  wired.frame();
  ASSERT_EQ(states->size(), 4u);
  EXPECT_EQ((*states)[0], (std::pair<TrayState, std::string>{TrayState::Neutral, "Starting…"}));
  EXPECT_EQ((*states)[1], (std::pair<TrayState, std::string>{TrayState::Busy, "Downloading 2 files"}));
  EXPECT_EQ((*states)[2], (std::pair<TrayState, std::string>{TrayState::UpToDate, "Up to date"}));
  // A fatal error changes the state but not the text, which still comes from the last status.
  EXPECT_EQ((*states)[3], (std::pair<TrayState, std::string>{TrayState::Problem, "Up to date"}));
}

TEST(Logic, OpenFolderOpensTheOnlyAccountsOwnFolderOrTheAccountsRoot) {
  Home home;
  StandInOpener opener;
  Wired wired;
  App& app = *wired.app;
  const fs::path root = home.dir / "Wrenharbor";

  // Without accounts nothing happens.
  app.tray_sender->send(TrayAction::OpenFolder);
  wired.frame();
  wired.feed(settings_event({}));
  wired.frame();
  app.tray_sender->send(TrayAction::OpenFolder);
  wired.frame();

  auto outside = account("a");
  // With a single account its own folder is opened, wherever it lies; with two, the common root
  // is, even though this one is outside it.
  outside.local_dir = home.dir / "Elsewhere" / "A";
  wired.feed(settings_event({outside}));
  wired.frame();
  app.tray_sender->send(TrayAction::OpenFolder);
  wired.frame();
  auto calls = opener.wait_for(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], outside.local_dir.string() + "|");
  // Nothing created this folder before, so the action itself makes it before opening it.
  EXPECT_TRUE(fs::is_directory(outside.local_dir));

  auto inside = account("b");
  inside.local_dir = root / "B";
  wired.feed(settings_event({outside, inside}));
  wired.frame();
  app.tray_sender->send(TrayAction::OpenFolder);
  wired.frame();
  calls = opener.wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], root.string() + "|");
  EXPECT_TRUE(fs::is_directory(root));

  // The root is derived from the home folder, so without HOME there is nothing to open.
  home.env.unset("HOME");
  app.tray_sender->send(TrayAction::OpenFolder);
  wired.frame();
  // The opener's calls arrive with a delay, so that none came can only be checked after waiting a
  // while.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(opener.calls().size(), 2u);
}

TEST(Logic, TheShowMarkerIsSeenOnceASecondAndRequestFilesEveryFrame) {
  wrenharbor_testing::TempDir temp;
  const fs::path dir = temp / "settings";
  auto guard = wrenharbor::instance::start(dir, {});
  ASSERT_TRUE(guard && *guard);
  Wired wired;
  App& app = *wired.app;
  app.shown = false;
  // The app takes over the request, and with it the lock and the time of the last check.
  app.show_request = std::move(**guard);

  wrenharbor_testing::write_file(dir / "show-window", "");
  EXPECT_EQ(wired.frame().commands, show_commands);
  EXPECT_TRUE(app.shown);
  EXPECT_FALSE(fs::exists(dir / "show-window"));

  // A marker made within the same second waits for the next check; request files do not.
  app.shown = false;
  wrenharbor_testing::write_file(dir / "show-window", "");
  wrenharbor_testing::write_file(dir / "open-requests" / "9-0", "d/x");
  // The frame above has just checked for the marker, so this one leaves it in place, yet it takes
  // the request file: "d/x" becomes a download of "/x".
  EXPECT_TRUE(wired.frame().commands.empty());
  EXPECT_TRUE(fs::exists(dir / "show-window"));
  auto sent = wired.sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].get<engine::Command::DownloadFiles>());
  EXPECT_EQ(sent[0].get<engine::Command::DownloadFiles>()->paths, (std::vector<fs::path>{"/x"}));

  // Moves the last check back by a full second instead of sleeping, so the marker is due in the
  // next frame.
  app.show_request->last_check = std::chrono::steady_clock::now() - 1s;
  EXPECT_EQ(wired.frame().commands, show_commands);
  EXPECT_FALSE(fs::exists(dir / "show-window"));
}

}  // namespace
