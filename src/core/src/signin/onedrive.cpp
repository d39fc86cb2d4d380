// OneDrive's drive list from Microsoft Graph: the default drive and the other drives the
// login reaches, read with the access token of the remote.

#include <cmath>

#include "../settings/settings_internal.hpp"
#include "drives.hpp"
#include "provider_calls.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::onedrive {

using i18n::t;
using rclone::Json;

namespace {

// Graph's helper drive of OneDrive's own apps: never a drive the user syncs.
constexpr std::string_view cache_library = "PersonalCacheLibrary";

// One GET's outcome: the drive it gave, or the error text.
struct Outcome {
  // Empty whenever `failure` is set. Both can be empty too, when Graph answered properly but
  // listed nothing usable.
  std::vector<Drive> drives;
  std::optional<Error> failure;
};

// Graph's own name for this drive is replaced by the translated "Your OneDrive". A 200 answer that
// holds no usable drive counts as a failure.
Outcome default_drive(provider_calls::Caller& get) {
  auto answer = get("/v1.0/me/drive?$select=id,name,driveType");
  if (!answer) return {{}, answer.error()};
  if (answer->status != 200) return {{}, Error(error(answer->status, answer->body))};
  auto found = drive(answer->body);
  // Gives Graph's message if the body has one, else "HTTP 200".
  if (!found) return {{}, Error(error(200, answer->body))};
  found->name = std::string(t("Your OneDrive"));
  return {{std::move(*found)}, std::nullopt};
}

// Unlike the default drive, a 200 answer without a "value" array is no failure, only an empty
// list. Elements without an id or a type are skipped.
Outcome listed_drives(provider_calls::Caller& get) {
  auto answer = get("/v1.0/me/drives?$select=id,name,driveType");
  if (!answer) return {{}, answer.error()};
  if (answer->status != 200) return {{}, Error(error(answer->status, answer->body))};
  Outcome outcome;
  if (!answer->body.is_object()) return outcome;
  auto value = answer->body.find("value");
  if (value == answer->body.end() || !value->is_array()) return outcome;
  for (const auto& element : *value)
    if (auto found = drive(element)) outcome.drives.push_back(std::move(*found));
  return outcome;
}

}  // namespace

// An id or type that is missing, empty or not a text rejects the drive, while a missing or blank
// name is replaced by the id.
std::optional<Drive> drive(const Json& value) {
  auto id = provider_calls::text(value, "id");
  auto type = provider_calls::text(value, "driveType");
  if (!id || id->empty() || !type || type->empty()) return std::nullopt;
  auto name = provider_calls::text(value, "name");
  if (!name || settings::trim_space(*name).empty()) name = *id;
  return Drive{std::move(*id), std::move(*name), std::move(*type)};
}

std::string error(std::uint16_t status, const Json& body) {
  return provider_calls::inner_text(body, "error", "message").value_or("HTTP " + std::to_string(status));
}

// Both calls are made whatever the first one gives, so a login whose default drive cannot be read
// still gets its listed drives, and the other way round.
Result<std::vector<Drive>> drives(std::string_view token, const std::string& graph, rclone::HttpAgent& agent) {
  const std::string invalid(t("the OneDrive token is not valid"));
  auto access = provider_calls::access_token(token, invalid);
  if (!access) return std::unexpected(std::move(access.error()));
  provider_calls::Caller get(agent, graph, *access);

  Outcome first = default_drive(get);
  Outcome second = listed_drives(get);
  // The default drive goes in first and therefore wins over its own entry in the list. With
  // default A and the listed drives A and B, the result is A, B, and A keeps the name "Your
  // OneDrive".
  std::vector<Drive> result = std::move(first.drives);
  for (auto& listed : second.drives) {
    if (listed.name == cache_library) continue;
    bool known = false;
    for (const auto& kept : result) known = known || kept.id == listed.id;
    if (!known) result.push_back(std::move(listed));
  }
  // One drive is enough for success, and a failure of the other call is then dropped. With no
  // drive at all, the default drive's error goes ahead of the list's.
  if (!result.empty()) return result;
  if (first.failure) return std::unexpected(std::move(*first.failure));
  if (second.failure) return std::unexpected(std::move(*second.failure));
  return fail("no drives");
}

}  // namespace wrenharbor_core::onedrive
