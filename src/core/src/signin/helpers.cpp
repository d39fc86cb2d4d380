// The reading of rclone's configuration answers, expired credentials and the Google checks.
#include <nlohmann/json.hpp>

#include <array>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/google.hpp"
#include "wrenharbor_core/signin.hpp"

namespace wrenharbor_core::signin {

namespace {

std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

// An empty or missing "State" ends the configuration, and so does an answer that is no object,
// because text_member gives an empty text in each case. With a state, an "Option" object makes the
// step a question; an absent or null "Option" makes it a step that carries the "Result" text on.
ConfigStep config_step(const nlohmann::json& answer) {
  std::string state = text_member(answer, "State");
  if (state.empty()) return {ConfigStep::Done{}};
  if (answer.is_object()) {
    auto option = answer.find("Option");
    if (option != answer.end() && option->is_object())
      return {ConfigStep::Question{std::move(state), text_member(*option, "Name"), text_member(*option, "Help"),
                                   text_member(answer, "Error")}};
  }
  return {ConfigStep::Continue{std::move(state), text_member(answer, "Result")}};
}

// The error is lowered once and then searched for fixed parts, so a marker must be written in
// lower case or it can never match.
bool expired(std::string_view error) {
  const std::string text = settings::lower(error);
  auto has = [&](std::string_view marker) { return text.find(marker) != std::string::npos; };
  // Denied access counts as expired only when the text also names the listing call; a denial of
  // another call does not match here.
  if (has("api error accessdenied") && has("listobjects")) return true;
  static constexpr std::array<std::string_view, 17> markers = {
      "config reconnect",
      "invalid_grant",
      "invalid_client",
      "unauthorized_client",
      "expired_access_token",
      "invalid_access_token",
      "invalid 'access_token'",
      "unauthorizederror",
      "trust token",
      "please reauth",
      "sign in failed:",
      "previous auth keys failed",
      "username or password was incorrect",
      "ssh: unable to authenticate",
      "api error invalidaccesskeyid",
      "api error signaturedoesnotmatch",
      "pd api: authentication failed",
  };
  for (auto marker : markers)
    if (has(marker)) return true;
  return false;
}

}  // namespace wrenharbor_core::signin

namespace wrenharbor_core::google {

// Accepts digits, a dash, then letters or digits before the suffix, with outer space ignored:
// "123-ab9" plus the suffix passes, "-ab9" and "12x-ab9" do not.
bool client_id(std::string_view typed) {
  const std::string_view text = settings::trim_space(typed);
  if (text.size() < CLIENT_ID_SUFFIX.size() || !text.ends_with(CLIENT_ID_SUFFIX)) return false;
  const std::string_view head = text.substr(0, text.size() - CLIENT_ID_SUFFIX.size());
  // The first dash divides the head, so a second dash falls into the tail and fails the
  // letter-and-digit check there.
  const auto dash = head.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  for (char c : head.substr(0, dash))
    if (c < '0' || c > '9') return false;
  const std::string_view tail = head.substr(dash + 1);
  if (tail.empty()) return false;
  for (char c : tail) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Checks the form only: 1 to 256 bytes after trimming, with no space or control character inside.
bool client_secret(std::string_view typed) {
  const std::string_view text = settings::trim_space(typed);
  return !text.empty() && text.size() <= 256 && !settings::has_space_or_control(text);
}

}  // namespace wrenharbor_core::google
