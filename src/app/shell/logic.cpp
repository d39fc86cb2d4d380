// The per-frame controller: the only place where results of other threads enter the App.

#include <cstdlib>
#include <system_error>

#include "pages/sign_in_forms.hpp"
#include "shell/app.hpp"
#include "shell/open.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whole seconds, as a person counts them: 1.9 s is "1 second ago".
std::chrono::seconds whole_seconds_since(Instant then) {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - then);
}

// Whether `path` is `root` or lies below it, component by component.
bool begins_with(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

void App::show_window(Viewport& viewport) {
  shown = true;
  viewport.send(ViewportCommand::Visible);
  viewport.send(ViewportCommand::Restore);
  viewport.send(ViewportCommand::Focus);
}

bool App::shown_at_creation() const { return !(creations == 1 && tray && start_hidden); }

void App::handle_tray_action(tray::TrayAction action, Viewport& viewport) {
  switch (action) {
    case tray::TrayAction::IconClick: {
      // A click on the icon of a window in front hides it. The click itself takes the focus
      // away from the window, so a window that lost it under a second ago still counts.
      const bool in_front = shown && !viewport.minimized.value_or(false);
      const bool just_focused = focused || (focus_lost && whole_seconds_since(*focus_lost) < 1s);
      if (in_front && just_focused) {
        viewport.send(ViewportCommand::Invisible);
        shown = false;
      } else {
        show_window(viewport);
      }
      break;
    }
    case tray::TrayAction::Open: show_window(viewport); break;
    case tray::TrayAction::SyncNow: engine.send(engine::Command{engine::Command::SyncAll{}}); break;
    case tray::TrayAction::OpenFolder: {
      const char* home = std::getenv("HOME");
      if (home == nullptr || !settings || settings->accounts.empty()) break;
      const fs::path root = wrenharbor_core::settings::accounts_root(home);
      fs::path folder = root;
      if (settings->accounts.size() == 1 && !begins_with(settings->accounts[0].local_dir, root))
        folder = settings->accounts[0].local_dir;
      std::error_code ignored;
      fs::create_directories(folder, ignored);
      open_in_file_manager(*this, folder.native());
      break;
    }
    case tray::TrayAction::Quit:
      quitting = true;
      viewport.send(ViewportCommand::Close);
      break;
  }
}

void App::handle_dialog_answer(const std::string& account, const vetra_dialogs::Answer& answer) {
  using vetra_dialogs::Answer;
  if (const auto* chosen = std::get_if<Answer::Paths>(&answer.value)) {
    // The account may have been signed out while its folder dialog was open.
    const auto* known = settings ? settings->account(account) : nullptr;
    if (known == nullptr || chosen->paths.empty()) return;
    engine.send(engine::Command{engine::Command::EditAccount{account, known->name, chosen->paths.front()}});
  } else if (const auto* failed = std::get_if<Answer::Error>(&answer.value)) {
    push_entry(EntryKind::Error, account,
               wrenharbor_core::i18n::tf("Cannot open the folder selection: {error}", {{"error", failed->text}}));
  }
  // A cancelled dialog, a save path or a button: the window asks for none of them.
}

void App::logic(Viewport& viewport) {
  // 1. Engine events, in arrival order.
  while (auto event = engine.try_event()) handle_event(*event);

  // 2. Dialog answers, each tagged with the account its request was for.
  dialogs.poll();
  for (const auto& [account, answer] : dialogs.take_answers()) handle_dialog_answer(account, answer);

  // 3. Focus: an unknown state counts as not focused.
  const bool now_focused = viewport.focused.value_or(false);
  if (focused && !now_focused) focus_lost = Clock::now();
  focused = now_focused;

  // 4. Menu-bar actions.
  while (auto action = tray_actions.try_recv()) handle_tray_action(*action, viewport);

  // 5. Closing the window while a menu-bar icon exists only hides it; without one, or after
  // "Quit Wrenharbor", the close goes ahead and ends the application.
  if (viewport.close_requested && tray && !quitting) {
    viewport.send(ViewportCommand::CancelClose);
    viewport.send(ViewportCommand::Invisible);
    shown = false;
  }

  // 6. On this desktop a window's taskbar entry follows its visibility by itself; only the
  // state applied is recorded.
  if (policy_shown != static_cast<std::uint8_t>(shown)) policy_shown = static_cast<std::uint8_t>(shown);

  // While the window is hidden, no typed password, key or code waits in an open form.
  if (!shown) pages::forget_typed_secrets(*this);

  // 7. The menu-bar icon follows the overall status.
  if (tray) {
    auto [state, text] = tray::state_for(status(), downloads.size(), fatal.has_value());
    tray->set_state(state, text);
  }

  // 8. A second start's hand-over: the show marker at most once a second, request files
  // every frame.
  if (show_request) {
    bool show = false;
    if (!show_request->last_check || whole_seconds_since(*show_request->last_check) >= 1s) {
      show_request->last_check = Clock::now();
      std::error_code error;
      show = fs::remove(show_request->show_path, error);
    }
    send_files(engine, show_request->take_open());
    if (show) show_window(viewport);
  }

  // 9. Hand-overs and the menu-bar state are looked at again within a second, even while
  // the window is hidden and nothing else happens.
  viewport.request_repaint_within(1000ms);
}

}  // namespace wrenharbor
