#pragma once
// The static catalogue of the fourteen cloud providers an account can belong to: how
// rclone reaches each one, how the user signs in, and the form's texts. The texts are
// English source texts, translated where they are shown.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace wrenharbor_core::providers {

// A fixed rclone option: key and value.
using Option = std::pair<std::string_view, std::string_view>;

// One typed field of a sign-in form (the server address).
struct Field {
  std::string_view key;    // the rclone option the address feeds: "url" or "host"
  std::string_view label;
  std::string_view help;
  bool (*validator)(std::string_view trimmed) = nullptr;

  // The typed text trimmed of Unicode white space, when it is not empty and the
  // validator accepts it (the trimmed text itself, not a normalised form).
  std::optional<std::string> accept(std::string_view typed) const;
};

// One step of the guide for making a Google app.
struct GuideStep {
  std::string_view text;
  std::optional<std::string_view> link;
};

// How the user signs in, with the texts and keys of the form.
struct SignInKind {
  struct Browser {};
  struct Password {
    struct CodeField {
      std::string_view key;
      std::string_view label;
    };
    std::optional<CodeField> code_field;  // a second-factor code, when the provider has one
    std::string_view user_key;
    std::string_view password_key;
    std::string_view user_label;
    std::string_view help;
    std::span<const std::string_view> session_keys;  // cached login options removed before a new password
  };
  struct LoginFlow {};
  struct SshKey {
    std::string_view user_label;
    std::string_view help;
  };
  struct AccessKeys {};
  struct ApiKey {
    std::string_view key;
    std::string_view help;
    std::string_view link;
  };
  struct GoogleApp {
    std::string_view intro;
    std::span<const GuideStep> steps;
  };

  std::variant<Browser, Password, LoginFlow, SshKey, AccessKeys, ApiKey, GoogleApp> value;

  // 0 Browser, 1 Password, 2 LoginFlow, 3 SshKey, 4 AccessKeys, 5 ApiKey, 6 GoogleApp.
  std::size_t index() const { return value.index(); }
  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value);
  }
  template <class Kind>
  const Kind* get() const {
    return std::get_if<Kind>(&value);
  }
};

struct Provider {
  SignInKind kind;
  std::string_view id;
  std::string_view rclone_type;
  std::string_view label;
  std::span<const Option> options;
  std::optional<Field> server;
  bool available = true;
  bool resync_keeps_path1 = false;  // resync "path1" and conflict resolution "none"

  // The value of a fixed option, when the provider has it.
  std::optional<std::string_view> option(std::string_view key) const;
};

// The whole catalogue, in its fixed order.
std::span<const Provider> all();

// The record whose id equals `id` byte for byte.
const Provider* provider(std::string_view id);
// Its label, or `id` itself when no record has it.
std::string_view provider_label(std::string_view id);
// The record an existing rclone remote belongs to, by its backend type and "vendor" option.
const Provider* provider_of_remote(std::string_view rclone_type, std::optional<std::string_view> vendor);
// The records offered for new accounts, in catalogue order.
std::vector<const Provider*> available_providers();
// `available_providers` in the order of the provider picker: by lower-cased label.
std::vector<const Provider*> picker_order();

// The validators of the two server fields.
bool sftp_server(std::string_view text);
bool nextcloud_server(std::string_view text);

// The page where a pixeldrain API key is made.
inline constexpr std::string_view PIXELDRAIN_API_KEYS = "https://pixeldrain.com/user/api_keys";

}  // namespace wrenharbor_core::providers
