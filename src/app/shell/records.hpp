#pragma once
// The small records of open forms and the folder tree that the `App` keeps between
// frames; the pages that draw them fill and read them.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace wrenharbor {

// What is known of one listed online folder.
struct DirNode {
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Listed {
    std::vector<std::string> names;  // child folders, in the engine's order
    bool operator==(const Listed&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Loading, Listed, Failed> value;
  bool operator==(const DirNode&) const = default;
};

// An account's online folder tree; folder paths are relative, "/"-separated, "" the root.
struct Tree {
  std::map<std::string, DirNode> nodes;
  std::set<std::string> expanded;
};

// One open sign-in form: what the user types, kept only here and in the command that
// carries it. `account` is set when an existing account signs in again.
struct PasswordForm {
  std::string provider;
  std::string server;
  std::string folder;
  std::string user;
  std::string password;
  std::string code;
  std::optional<std::string> account;
};

// The open sign-out dialog.
struct SignOut {
  std::string account;
  std::vector<std::string> folders;  // hidden or junk-named top-level folders with files
  bool trash = false;
};

}  // namespace wrenharbor
