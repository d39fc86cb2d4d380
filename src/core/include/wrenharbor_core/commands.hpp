#pragma once
// The window's whole vocabulary with the engine: the commands it sends and the events it
// reads, with the records they carry.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "wrenharbor_core/nextcloud.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/signin.hpp"
#include "wrenharbor_core/snapshot.hpp"
#include "wrenharbor_core/update.hpp"

namespace wrenharbor_core::engine {

namespace fs = std::filesystem;

// ---- Records carried by events ----

// One running placeholder download as the window shows it.
struct DownloadProgress {
  std::string account;
  std::string path;  // relative to the account folder, "/"-separated
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> total;  // only when rclone reports a total above 0
  bool operator==(const DownloadProgress&) const = default;
};

// One file in transfer during the running sync.
struct Transfer {
  std::string name;
  bool upload = false;            // from this computer to the cloud
  std::optional<float> fraction;  // 0..1
  bool operator==(const Transfer&) const = default;
};

// ---- Commands ----

// A request to the engine. The order of the variants is fixed: 0-28 come from the window,
// 29 from `EngineHandle::shutdown`, 30-32 from the engine's own worker threads.
struct Command {
  struct ConnectAccount {
    std::string provider;
    std::optional<std::string> field;  // the value typed into the provider's one form field
  };
  struct SignOutAccount {
    std::string account;
    std::vector<fs::path> folders;  // folders with files only here that the sign-out window showed
    bool move_to_trash = false;
  };
  struct SetOptions {
    std::uint64_t sync_interval_minutes = 10;  // 0 counts as 1
    bool download_blocked_files = false;
    bool start_at_login = true;
    bool check_updates = true;
  };
  struct EditAccount {
    std::string account;
    std::string name;
    fs::path folder;
  };
  struct ListFolder {
    std::string account;
    std::string path;  // "" for the root
  };
  struct SetKeep {
    std::string account;
    std::string folder;
    bool keep = false;
  };
  struct SetOnlineOnly {
    std::string account;
    std::string folder;
  };
  struct FreeUpFiles {
    std::vector<fs::path> paths;
  };
  struct DownloadFiles {
    std::vector<fs::path> paths;
  };
  struct SetRootOnDemand {
    std::string account;
    bool on = false;
  };
  struct DecideDeletes {
    std::string account;
    bool delete_online = false;
  };
  struct ResolveConflict {
    std::string account;
    std::string conflict;
    std::optional<std::string> version;  // none keeps all versions
  };
  struct FreeUpFolder {
    std::string account;
    std::string folder;
  };
  struct OpenPlaceholder {
    fs::path path;
  };
  struct KeepLocalOnly {
    std::string account;
    std::string folder;
  };
  struct SyncAll {};
  struct SyncNow {
    std::string account;
  };
  struct RefreshStorage {};
  struct RequestResync {
    std::string account;
  };
  struct StartAfterSelection {
    std::string account;
  };
  struct SignInAgain {
    std::string account;
  };
  struct SignInWithPassword {
    std::string provider;
    std::string user;
    std::string password;
    std::string code;  // empty when none
    std::optional<std::string> account;
  };
  struct SignInWithKey {
    std::string provider;
    std::string server;
    std::string user;
    std::string password;
    std::string folder;
    std::optional<std::string> account;
  };
  struct SignInWithAccessKey {
    std::string provider;
    std::string server;
    std::string region;
    std::string bucket;
    std::string key_id;
    std::string secret;
    std::optional<std::string> account;
  };
  struct SignInWithApiKey {
    std::string provider;
    std::string key;
    std::optional<std::string> account;
  };
  struct SignInWithClient {
    std::string provider;
    std::string client_id;
    std::string client_secret;
    std::optional<std::string> account;
  };
  struct AnswerConfig {
    std::string answer;
  };
  struct ChooseDrive {
    std::string drive;
  };
  struct CancelSignIn {};
  struct Shutdown {};
  struct BrowserSignInDone {
    std::optional<std::string> error;
  };
  struct LoginFlowUrl {
    std::string url;
  };
  struct LoginFlowDone {
    // The login with the user id, or the error text.
    std::expected<std::pair<nextcloud::Login, std::string>, std::string> outcome;
  };

  std::variant<ConnectAccount, SignOutAccount, SetOptions, EditAccount, ListFolder, SetKeep, SetOnlineOnly,
               FreeUpFiles, DownloadFiles, SetRootOnDemand, DecideDeletes, ResolveConflict, FreeUpFolder,
               OpenPlaceholder, KeepLocalOnly, SyncAll, SyncNow, RefreshStorage, RequestResync, StartAfterSelection,
               SignInAgain, SignInWithPassword, SignInWithKey, SignInWithAccessKey, SignInWithApiKey,
               SignInWithClient, AnswerConfig, ChooseDrive, CancelSignIn, Shutdown, BrowserSignInDone, LoginFlowUrl,
               LoginFlowDone>
      value;

  template <class Kind>
  const Kind* get() const {
    return std::get_if<Kind>(&value);
  }
};

// ---- Events ----

// A report of the engine; every text in it is already in the user's language.
struct Event {
  struct RcloneVersion {
    std::string version;
    fs::path program;
  };
  struct Fatal {
    std::string text;
  };
  struct SettingsChanged {
    settings::Settings settings;
  };
  struct SignIn {
    signin::SignInStep step;
  };
  struct FolderListing {
    std::string account;
    std::string path;
    std::expected<std::vector<std::string>, std::string> result;  // sub-folder names or the error text
  };
  struct SyncProgress {
    std::string account;
    std::string status;
    std::vector<Transfer> transfers;
    std::optional<float> fraction;
  };
  struct StorageUse {
    std::string account;
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
  };
  struct SyncChanges {
    std::string account;
    std::vector<snapshot::FileChange> changes;
  };
  struct NewFolders {
    std::string account;
    std::vector<std::string> folders;
  };
  struct SyncEnded {
    std::string account;
    std::string text;
    bool success = false;
  };
  struct Info {
    std::string text;
    std::optional<std::string> account;
  };
  struct Error {
    std::string text;
    std::optional<std::string> account;
  };
  struct UpdateAvailable {
    update::Update update;
  };
  struct OpenFile {
    std::string account;
    fs::path path;
  };
  struct Downloads {
    std::vector<DownloadProgress> downloads;
  };

  std::variant<RcloneVersion, Fatal, SettingsChanged, SignIn, FolderListing, SyncProgress, StorageUse, SyncChanges,
               NewFolders, SyncEnded, Info, Error, UpdateAvailable, OpenFile, Downloads>
      value;

  template <class Kind>
  const Kind* get() const {
    return std::get_if<Kind>(&value);
  }
};

}  // namespace wrenharbor_core::engine
