#pragma once
// Small pieces that the sign-in files share.

#include <optional>
#include <string>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/providers.hpp"

namespace wrenharbor_core::engine::signin_parts {

// The account id that the run's steps and messages carry: its remote when it signs an
// existing account in again, none for a new account.
inline std::optional<std::string> account_of(const SignInRun& run) {
  return run.again ? std::optional<std::string>(run.remote) : std::nullopt;
}

// A text member of a JSON object, or none (also when the value is no object).
inline std::optional<std::string> text_member(const rclone::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Options as the "parameters" object of a configuration call.
inline rclone::Json parameters(const Options& options) {
  rclone::Json object = rclone::Json::object();
  for (const auto& [key, value] : options) object[key] = value;
  return object;
}

// The refusals that every sign-in command shares.
inline std::string unsupported(std::string_view provider) {
  return i18n::tf("Wrenharbor does not support \"{provider}\".", {{"provider", provider}});
}
inline std::string busy() { return std::string(i18n::t("Finish the sign-in that runs now first.")); }
inline std::string wait_for_sync() { return std::string(i18n::t("Wait until the sync is complete, then sign in again.")); }

// The provider's fixed rclone options, which every new remote of it starts with.
inline Options fixed_options(const providers::Provider& provider) {
  Options options;
  for (const auto& [key, value] : provider.options) options.emplace_back(key, value);
  return options;
}

inline void send_step(const Emitter& emitter, signin::SignInStep step) {
  emitter.send(Event{Event::SignIn{std::move(step)}});
}

// The provider of a sign-in command: any known one when an account signs in again, an
// available one for a new account; none after the refusal was sent.
inline const providers::Provider* sign_in_provider(Engine& engine, const std::string& id, bool again) {
  const providers::Provider* provider = providers::provider(id);
  if (!provider || (!again && !provider->available)) {
    engine.error(std::nullopt, unsupported(id));
    return nullptr;
  }
  return provider;
}

}  // namespace wrenharbor_core::engine::signin_parts
