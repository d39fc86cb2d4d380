// pixeldrain: whose API key it is, and sentences for the errors rclone gives with a key.
#include <chrono>

#include "provider_calls.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/s3.hpp"

namespace wrenharbor_core::pixeldrain {

using i18n::t;
using i18n::tf;

// Gives the user name behind the key, or an error that tells a refused key apart from a failed
// connection and from any other answer.
Result<std::string> user(std::string_view key, const std::string& api) {
  // The API takes the key as the password of an empty user name.
  auto agent = rclone::http_agent(std::chrono::seconds(30));
  const std::string header = "Authorization: " + rclone::basic_authorization("", key);
  auto reply = agent.request("GET", api + "/api/user", {header}, std::nullopt);
  if (!reply) return fail(tf("no connection to pixeldrain: {error}", {{"error", reply.error().render()}}));

  // Parses without exceptions. A body that is not JSON becomes null, in which the lookups below
  // find nothing, so the HTTP status alone decides.
  rclone::Json body = rclone::Json::parse(reply->body, nullptr, false);
  if (body.is_discarded()) body = nullptr;
  // A refused key is recognised by the status or by the error code in the body, whichever is
  // there.
  if (reply->status == 401 || provider_calls::text(body, "value") == "authentication_failed")
    return fail(std::string(t("pixeldrain does not accept this API key")));
  if (reply->status == 200) {
    // A 200 answer without a user name is not accepted; it falls through to the error below.
    if (auto name = provider_calls::text(body, "username"); name && !name->empty()) return std::move(*name);
  }
  std::string detail;
  if (auto message = provider_calls::text(body, "message")) {
    detail = std::move(*message);
  } else {
    detail = "HTTP " + std::to_string(reply->status);
  }
  return fail(tf("pixeldrain did not give the user of this API key: {error}", {{"error", detail}}));
}

// The first match wins, and the search is case-sensitive. The sentences are literals, so the
// returned view stays valid after `error` is gone. None means that the error is not recognised.
std::optional<std::string_view> explain(std::string_view error) {
  const auto holds = [&](std::string_view text) { return error.find(text) != std::string_view::npos; };
  if (holds("pd api: authentication failed")) return "pixeldrain does not accept this API key";
  if (holds("permission denied"))
    return "pixeldrain does not give access to the filesystem. The filesystem needs the Prepaid plan or a Pro "
           "subscription";
  if (holds("dial tcp") || holds("no such host")) return "no connection to pixeldrain";
  return std::nullopt;
}

}  // namespace wrenharbor_core::pixeldrain
