#pragma once
// What the sign-in code, the engine and the window share: the step of the running
// sign-in, the drives offered after one, the reading of rclone's configuration answers
// and the test for expired credentials.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace wrenharbor_core::signin {

// One drive offered after a sign-in: its "drive_id" and its name.
struct Drive {
  std::string id;
  std::string name;
  bool operator==(const Drive&) const = default;
};

// The step of the one running sign-in. `account` is set when an existing account signs
// in again and absent while a new account is added.
struct SignInStep {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct InBrowser {
    std::optional<std::string> account;
    std::optional<std::string> url;  // opened at once when present
    bool operator==(const InBrowser&) const = default;
  };
  struct Working {
    std::optional<std::string> account;
    bool operator==(const Working&) const = default;
  };
  struct Question {
    std::string name;
    std::string help;
    std::string error;
    std::optional<std::string> account;
    bool operator==(const Question&) const = default;
  };
  struct PickDrive {
    std::string provider;
    std::vector<Drive> drives;
    std::optional<std::string> account;
    bool operator==(const PickDrive&) const = default;
  };

  std::variant<Idle, InBrowser, Working, Question, PickDrive> value;

  bool is_idle() const { return std::holds_alternative<Idle>(value); }
  template <class Step>
  const Step* get() const {
    return std::get_if<Step>(&value);
  }
  bool operator==(const SignInStep&) const = default;
};

// One answer of rclone's non-interactive configuration.
struct ConfigStep {
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Continue {
    std::string state;
    std::string result;
    bool operator==(const Continue&) const = default;
  };
  struct Question {
    std::string state;
    std::string name;
    std::string help;
    std::string error;
    bool operator==(const Question&) const = default;
  };

  std::variant<Done, Continue, Question> value;

  template <class Step>
  const Step* get() const {
    return std::get_if<Step>(&value);
  }
  bool operator==(const ConfigStep&) const = default;
};

// Reads a reply of "config/create" or "config/update" with non-interactive answers:
// an empty "State" is Done; an object "Option" is a Question; else Continue.
ConfigStep config_step(const nlohmann::json& answer);

// True when an rclone error text shows expired or refused credentials.
bool expired(std::string_view error);

}  // namespace wrenharbor_core::signin
