// kDrive's drive list from Infomaniak's API: the active kDrives of the login, read with the
// access token of the remote.

#include <cmath>

#include "../settings/settings_internal.hpp"
#include "drives.hpp"
#include "provider_calls.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::kdrive {

using i18n::t;
using i18n::tf;
using rclone::Json;

namespace {

// The decimal id of a "drive_id" that is a whole number of at least 0.
std::optional<std::string> whole_id(const Json& value) {
  // This test comes before the signed one because is_number_integer is also true for unsigned
  // values, and an id above the int64 range would not survive the read as int64.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < 0) return std::nullopt;
    return std::to_string(number);
  }
  // A number written as 12.0 is read as a float and gives "12", while 12.5 gives none. The upper
  // bound is 2^53, up to which a double holds each whole number exactly; beyond it the id could
  // name a different drive.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || number < 0 || number != std::floor(number) || number > 9007199254740992.0)
      return std::nullopt;
    return std::to_string(static_cast<std::uint64_t>(number));
  }
  return std::nullopt;
}

std::string error_text(std::uint16_t status, const Json& body) {
  return provider_calls::inner_text(body, "error", "description").value_or("HTTP " + std::to_string(status));
}

}  // namespace

// A body of another shape gives an empty list, not an error, and an unusable element is skipped
// without losing the rest. The drives keep the order of the answer.
std::vector<signin::Drive> parse(const Json& body) {
  std::vector<signin::Drive> drives;
  if (!body.is_object()) return drives;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return drives;
  for (const auto& element : *data) {
    if (!element.is_object() || provider_calls::text(element, "status") != "active") continue;
    // An absent "deleted_at" and a null one both mean not deleted; any other value leaves the
    // drive out.
    if (auto deleted = element.find("deleted_at"); deleted != element.end() && !deleted->is_null()) continue;
    auto id_value = element.find("drive_id");
    if (id_value == element.end()) continue;
    auto id = whole_id(*id_value);
    if (!id) continue;
    bool known = false;
    // Ids are compared in their decimal form, so 7 and 7.0 are the same drive, and the first one
    // stays.
    for (const auto& drive : drives) known = known || drive.id == *id;
    if (known) continue;
    auto name = provider_calls::text(element, "drive_name");
    // A missing or blank name is replaced by the id, so the drive has something to show. This copy
    // is made before the id is moved below.
    if (!name || settings::trim_space(*name).empty()) name = *id;
    drives.push_back(signin::Drive{std::move(*id), std::move(*name)});
  }
  return drives;
}

Result<std::vector<signin::Drive>> drives(std::string_view token, const std::string& api, rclone::HttpAgent& agent) {
  auto access = provider_calls::access_token(token, std::string(t("the kDrive token is not valid")));
  if (!access) return std::unexpected(std::move(access.error()));
  provider_calls::Caller get(agent, api, *access);
  auto answer = get("/2/drive/users/current/drives");
  if (!answer) return std::unexpected(std::move(answer.error().context(std::string(t("no connection to kDrive")))));
  // Status 200 alone is not enough: the body must also say "success". An empty list after that is
  // a valid result, while anything else becomes an error with the API's description or the HTTP
  // status.
  if (answer->status == 200 && provider_calls::text(answer->body, "result") == "success") return parse(answer->body);
  return fail(tf("kDrive did not give the list of your drives: {error}",
                 {{"error", error_text(answer->status, answer->body)}}));
}

}  // namespace wrenharbor_core::kdrive
