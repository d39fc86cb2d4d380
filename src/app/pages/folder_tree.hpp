#pragma once
// The Folders tab: the account's online folders as a tree, listed one folder at a time by the
// engine, each row with its Off / On demand / On choice. The tree records what the user does
// as `FolderAction`s while it draws; the account page applies them after the tab, so the tree
// never changes while it is drawn.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/records.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor {
struct App;
}

namespace wrenharbor::pages {

struct FolderAction {
  struct Expand {
    std::string path;
    bool operator==(const Expand&) const = default;
  };
  struct Collapse {
    std::string path;
    bool operator==(const Collapse&) const = default;
  };
  // An open folder (or the root) that has no node yet.
  struct Load {
    std::string path;
    bool operator==(const Load&) const = default;
  };
  struct SetKeep {
    std::string path;
    bool keep = false;
    bool operator==(const SetKeep&) const = default;
  };
  struct SetOnlineOnly {
    std::string path;
    bool operator==(const SetOnlineOnly&) const = default;
  };
  // "Keep only online": "" for the files in the root.
  struct FreeUp {
    std::string path;
    bool operator==(const FreeUp&) const = default;
  };
  struct SetRootOnDemand {
    bool on = false;
    bool operator==(const SetRootOnDemand&) const = default;
  };
  std::variant<Expand, Collapse, Load, SetKeep, SetOnlineOnly, FreeUp, SetRootOnDemand> value;
  bool operator==(const FolderAction&) const = default;
};

using Account = wrenharbor_core::settings::Account;

// The tab's body: one list card with the root row and the listed folders. Only the rows inside
// the visible part of the current scroll area are drawn; the others only take their height.
void folders(const Tree& tree, const Account& account, bool syncing, std::vector<FolderAction>& actions);

// The children of one folder, and theirs while open, from `depth` on.
void folder_children(int depth, std::string_view path, const Tree& tree, const Account& account, bool syncing,
                     std::vector<FolderAction>& actions);

// One row; `path` "" is the root row.
void folder_row(int depth, std::string_view path, std::string_view label, const Tree& tree, const Account& account,
                bool open, bool syncing, std::vector<FolderAction>& actions);

// Whether the account's local copy of the folder holds real files: asked of the disk at most
// once per 5 s for each account and folder, the answer kept in the toolkit's memory.
bool has_real_files(const Account& account, std::string_view path);

// Applies the actions in order to the account's tree in `app.trees` and sends their commands.
void apply_folder_actions(App& app, const std::string& account, const std::vector<FolderAction>& actions);

}  // namespace wrenharbor::pages
