#pragma once
// The account page against a real engine: a home folder of its own (settings, cache, state and
// the Trash in it), accounts whose online side is a folder reached through a `type = local`
// remote, the engine thread with its rclone daemon, and toolkit frames without a window that
// run the controller and draw the account page, as the window does.

#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../shell/tests/headless_frame.hpp"
#include "../../shell/tests/shell_fixture.hpp"
#include "pages/pages.hpp"
#include "shell/app.hpp"
#include "ui/bidi.hpp"
#include "ui/record.hpp"
#include "ui/theme.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

namespace account_test {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using namespace std::chrono_literals;
using wrenharbor::App;
using wrenharbor::ui::Drawn;
using Clock = std::chrono::steady_clock;

// One account of the settings file: its id, name and extra lines of its table.
struct AccountSpec {
  std::string id;
  std::string name;
  std::string extra;
};

// The first recorded widget of the role whose label ends with `label` (buttons with an icon
// begin with the glyph).
inline const Drawn* find(std::string_view role, std::string_view label) {
  for (const auto& d : wrenharbor::ui::recorded())
    if (d.role == role && d.label.ends_with(label)) return &d;
  return nullptr;
}
inline bool has_word(const Drawn* d, std::string_view word) {
  return d != nullptr && (" " + d->state + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

class AccountPage {
 public:
  // `before_start` may make files in the home folder before the engine starts.
  explicit AccountPage(std::vector<AccountSpec> accounts, std::function<void(const AccountPage&)> before_start = {},
                       ImVec2 display = ImVec2(900, 1200)) {
    if (::chdir("/") != 0) throw std::runtime_error("chdir /");
    home_.env.set("XDG_DATA_HOME", (home_.dir / "data").string());
    std::string text = "sync_interval_minutes = 10\ncheck_updates = false\nstart_at_login = false\n";
    std::vector<std::string> ids;
    for (const auto& a : accounts) {
      const fs::path cloud = home_.dir / "cloud" / a.id;
      fs::create_directories(cloud);
      fs::create_directories(local(a.id));
      text += "\n[[accounts]]\nid = \"" + a.id + "\"\nname = \"" + a.name + "\"\nprovider = \"onedrive\"\nlocal_dir = \"" +
              local(a.id).string() + "\"\nremote_path = \"" + cloud.string().substr(1) + "\"\n" + a.extra;
      ids.push_back(a.id);
    }
    wrenharbor_testing::write_file(home_.settings_dir() / "settings.toml", text);
    wrenharbor_testing::write_file(home_.settings_dir() / "rclone.conf", wrenharbor_testing::local_remotes_config(ids));
    wrenharbor_core::i18n::set_language("en");
    if (before_start) before_start(*this);

    context_ = shell_test::themed_context(display);
    ImGui::GetIO().MousePos = ImVec2(-1000, -1000);

    auto wake = std::make_shared<wrenharbor::wake::Wake>();
    app_ = std::make_unique<App>(engine::spawn(wrenharbor::wake::Wake::callback(wake),
                                               wrenharbor_testing::rclone_program(), wrenharbor_testing::loopback_env()),
                                 wake);
    app_->shown = true;
    app_->page = wrenharbor::Page::of_account(accounts.front().id);
    shown_ = accounts.front().id;
    if (!until([&] { return app_->settings.has_value(); }, 30s)) throw std::runtime_error("the engine did not start");
    if (app_->fatal) throw std::runtime_error(*app_->fatal);
  }
  ~AccountPage() {
    app_->engine.shutdown();
    ImGui::DestroyContext(context_);
  }
  AccountPage(const AccountPage&) = delete;
  AccountPage& operator=(const AccountPage&) = delete;

  App& app() { return *app_; }
  fs::path local(const std::string& id) const { return home_.dir / "sync" / id; }
  fs::path cloud(const std::string& id) const { return home_.dir / "cloud" / id; }
  fs::path home() const { return home_.dir.path(); }
  fs::path trash() const { return home_.dir / "data" / "Trash" / "files"; }
  fs::path settings_dir() const { return home_.settings_dir(); }
  const wrenharbor_core::settings::Account* account(const std::string& id) const {
    return app_->settings ? app_->settings->account(id) : nullptr;
  }
  void show(std::string id) { shown_ = std::move(id); }

  // One frame: the controller, then the account page of the shown account in a window that
  // fills the display, then the dialogs, as the window host runs them. The toolkit's clock
  // follows the real one.
  void frame() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    const auto now = Clock::now();
    io.DeltaTime = std::max(1e-4f, std::chrono::duration<float>(now - last_).count()) + extra_time_;
    extra_time_ = 0;
    last_ = now;
    ImGui::NewFrame();
    wrenharbor::Viewport viewport;
    app_->logic(viewport);
    wrenharbor::ui::begin_record();
    wrenharbor::bidi::apply();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("page", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (const auto* shown = account(shown_)) {
      const auto copy = *shown;  // the page may see new settings only in the next frame
      wrenharbor::pages::account_page(*app_, copy);
    }
    ImGui::End();
    app_->dialogs.show_pending(viewport.frame);
    ImGui::Render();
  }
  // Frames every 20 ms until `done` holds; whether it did within `limit`.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  // Frames until a widget of the role and label is drawn; the widget (copied) or a failure.
  Drawn wait_for(std::string_view role, std::string_view label, std::chrono::milliseconds limit = 30s) {
    if (!until([&] { return find(role, label) != nullptr; }, limit))
      throw std::runtime_error("not drawn: " + std::string(role) + " " + std::string(label));
    return *find(role, label);
  }
  // Points at the middle of the widget, presses and releases over three frames.
  void click(const Drawn& widget) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((widget.min.x + widget.max.x) / 2, (widget.min.y + widget.max.y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1000, -1000);
  }
  void click(std::string_view role, std::string_view label) { click(wait_for(role, label)); }
  // The next frame's clock runs this much further than the real one.
  void advance(float seconds) { extra_time_ += seconds; }

  // Frames until the newest activity entry holds the text; its text or a failure.
  std::string wait_for_entry(std::string_view part, std::chrono::milliseconds limit = 30s) {
    auto holds = [&] {
      for (const auto& entry : app_->activity)
        if (entry.text.find(part) != std::string::npos) return true;
      return false;
    };
    if (!until(holds, limit)) {
      std::string seen;
      for (const auto& entry : app_->activity) seen += "\n  " + entry.text;
      throw std::runtime_error("no activity entry with \"" + std::string(part) + "\"; seen:" + seen);
    }
    for (const auto& entry : app_->activity)
      if (entry.text.find(part) != std::string::npos) return entry.text;
    return {};
  }
  // Asks for a sync of the account and frames until it ended; whether it succeeded. The
  // window's record of the account's last sync is cleared first, so that this sync's end sets it.
  bool sync(const std::string& id, std::chrono::milliseconds limit = 60s) {
    app_->last_sync.erase(id);
    app_->errors.erase(id);
    app_->engine.send(engine::Command{engine::Command::SyncNow{id}});
    return until([&] { return app_->last_sync.contains(id) || app_->errors.contains(id); }, limit) &&
           !app_->errors.contains(id);
  }

 private:
  shell_test::Home home_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<App> app_;
  std::string shown_;
  Clock::time_point last_ = Clock::now();
  float extra_time_ = 0;
};

}  // namespace account_test
