#pragma once
// The whole state of the window side, owned by the window's thread for the program's
// life: the engine handle, the latest settings copy, everything the engine reported since
// start, the open forms and dialogs, and the window's own flags. Pages read it, change its
// UI fields and send commands through its engine handle; only `App::logic` folds results of
// other threads into it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/instance.hpp"
#include "shell/records.hpp"
#include "shell/tray.hpp"
#include "shell/viewport.hpp"
#include "shell/wake.hpp"
#include "vetra_dialogs/dialogs.hpp"
#include "wrenharbor_core/engine.hpp"

namespace wrenharbor {

namespace fs = std::filesystem;
namespace engine = wrenharbor_core::engine;
using Instant = std::chrono::steady_clock::time_point;

// The page shown in the central panel; `account` only for `Account`.
struct Page {
  enum Kind : std::uint8_t { Overview, Activity, Settings, Account, AddAccount };
  Kind kind = Overview;
  std::string account;

  static Page of_account(std::string id) { return Page{Account, std::move(id)}; }
  bool operator==(const Page&) const = default;
};

// The status of one account or of the whole application.
struct Status {
  enum Kind : std::uint8_t { Starting, Syncing, Error, ChooseFolders, SignInAgain, UpToDate };
  Kind kind = Starting;
  std::string text;               // Syncing: the sync's status text; Error: the failed sync's text
  std::optional<float> fraction;  // Syncing only, 0 to 1
  bool operator==(const Status&) const = default;
};

// The running sync as the pages show it.
struct Syncing {
  std::string account;
  std::string text;
  std::vector<engine::Transfer> transfers;
  std::optional<float> fraction;
};

// The kind of an activity entry, one byte: a file's change kind (0 to 4, as
// `snapshot::ChangeKind`), then a finished sync, a message and an error.
enum class EntryKind : std::uint8_t {
  Downloaded = 0,
  Uploaded = 1,
  DeletedHere = 2,
  DeletedOnline = 3,
  Conflicted = 4,
  Synced = 5,
  Info = 6,
  Error = 7
};
EntryKind entry_kind(wrenharbor_core::snapshot::ChangeKind change);

// One activity entry.
struct Entry {
  std::optional<std::string> account;
  std::string text;
  std::optional<std::string> detail;
  std::string time;  // "HH:MM", local time
  EntryKind kind = EntryKind::Info;
  bool operator==(const Entry&) const = default;
};

// At most this many activity entries are kept, newest first.
inline constexpr std::size_t activity_limit = 1000;

// The current local time as "HH:MM" (UTC when the time zone is unknown).
std::string now_hhmm();

struct App {
  App(engine::EngineHandle engine, std::shared_ptr<wake::Wake> wake);

  // ---- Fields that own resources ----
  engine::EngineHandle engine;
  engine::Receiver<tray::TrayAction> tray_actions;
  // The application icon as a texture of the window, made by `app_icon`; none again whenever
  // a window is made.
  std::optional<ImTextureID> icon;
  // Handed to the menu-bar icon when the first window is made (then none).
  std::optional<engine::Sender<tray::TrayAction>> tray_sender;
  // The native dialog queue, tagged by account id. Made with a wake-up that does nothing;
  // start-up makes it again around the window's wake-up before the window opens.
  vetra_dialogs::Dialogs<std::string> dialogs;
  std::vector<engine::DownloadProgress> downloads;
  std::string answer;  // typed answer to a sign-in question
  std::deque<Entry> activity;
  // The menu-bar icon; none when there is none (closing the window then quits).
  std::unique_ptr<tray::Tray> tray;
  std::optional<std::string> fatal;
  std::optional<std::pair<std::string, fs::path>> rclone;  // version text, program path
  // None until the engine first reports ("starting").
  std::optional<wrenharbor_core::settings::Settings> settings;
  std::optional<PasswordForm> password_form;
  std::optional<PasswordForm> keys_form;
  std::optional<std::string> add_error;
  std::optional<wrenharbor_core::update::Update> update;
  std::optional<Syncing> syncing;
  std::optional<std::pair<std::string, std::string>> rename;  // account id, typed name
  std::optional<SignOut> sign_out;
  std::optional<std::string> conflicts_for;
  std::optional<std::pair<std::string, std::string>> field_form;  // provider id, typed value
  std::optional<instance::ShowRequest> show_request;

  // ---- Plain fields ----
  Page page;
  wrenharbor_core::signin::SignInStep sign_in;
  std::optional<Instant> focus_lost;
  std::shared_ptr<wake::Wake> wake;
  std::map<std::string, Tree> trees;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> storage;  // used, total bytes
  std::set<std::string> storage_unknown;
  std::map<std::string, std::vector<std::string>> new_folders;
  std::map<std::string, std::string> errors;
  std::map<std::string, std::string> last_sync;  // "HH:MM"
  std::set<std::string> queued;
  std::uint64_t interval = 10;
  std::optional<std::string> gpu;  // the renderer's name, as the graphics driver gives it
  std::uint32_t creations = 0;
  bool start_hidden = false;
  bool quitting = false;
  bool shown = false;
  bool focused = false;
  std::uint8_t account_tab = 0;
  bool adding = false;
  bool login_item_managed = true;
  std::uint8_t policy_shown = 2;  // the `shown` value last applied; 2 before the first
  std::uint8_t appearance = 0;    // 0 follow the system, 1 light, 2 dark
  std::uint8_t login_item = 2;    // 0 off, 1 on, 2 unknown

  // ---- State ----
  // Adds an activity entry stamped with the current time; the same entry as the newest one
  // only refreshes that entry's time.
  void push_entry(EntryKind kind, std::optional<std::string> account, std::string text,
                  std::optional<std::string> detail = std::nullopt);
  // The account's display name, or the id itself when no account has it.
  std::string account_name(std::string_view id) const;
  // "Sync now" of one account: marked as queued when another account's sync runs.
  void sync_account(const std::string& id);
  Status account_status(std::string_view id) const;
  // The overall status for the menu-bar icon and the overview.
  Status status() const;
  // Makes the dialog queue again around the window's wake-up (start-up, before the window
  // opens), so that an answer from any thread draws the next frame at once.
  void connect_dialogs();
  // The application icon as a texture of the window (192 × 192, rendered at its first use and
  // kept); none while the frame has no renderer to load it into.
  std::optional<ImTextureID> app_icon(Viewport& viewport);

  // ---- The per-frame controller ----
  // Runs first in every frame: folds in engine events and menu-bar actions, follows focus
  // and close requests, takes the hand-over of a second start, and asks for the next frame
  // within one second. Never blocks.
  void logic(Viewport& viewport);
  void handle_event(const engine::Event& event);
  void apply_settings(wrenharbor_core::settings::Settings settings);
  void handle_dialog_answer(const std::string& account, const vetra_dialogs::Answer& answer);
  void handle_tray_action(tray::TrayAction action, Viewport& viewport);
  // Makes the window visible, restored and focused.
  void show_window(Viewport& viewport);
  // Whether a window just made is shown (`creations` counts it already): not the first one
  // when it starts hidden behind a menu-bar icon.
  bool shown_at_creation() const;
};

}  // namespace wrenharbor
