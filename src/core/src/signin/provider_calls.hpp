#pragma once
// What the drive-list calls share: the access token inside rclone's token text, and one
// authorised GET whose answer is its status and its body read as JSON.

#include <optional>
#include <string>
#include <string_view>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::provider_calls {

inline std::optional<std::string> text(const rclone::Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text `key` inside the object member `outer` ("error" then "message"), or none.
inline std::optional<std::string> inner_text(const rclone::Json& object, const char* outer, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(outer);
  if (it == object.end()) return std::nullopt;
  return text(*it, key);
}

// The "access_token" of rclone's token text (a JSON object in a text). `invalid` is the
// error when it has none, and the context of the JSON reader's error.
inline Result<std::string> access_token(std::string_view token, const std::string& invalid) {
  rclone::Json parsed;
  try {
    parsed = rclone::Json::parse(token);
  } catch (const rclone::Json::parse_error& failure) {
    // The reader's own message quotes the text it read last, which would show part of the
    // token: only the place of the fault is kept.
    return fail(Error("syntax error at byte " + std::to_string(failure.byte)).context(invalid));
  }
  auto access = text(parsed, "access_token");
  if (!access) return fail(invalid);
  return std::move(*access);
}

struct Answer {
  std::uint16_t status = 0;
  rclone::Json body;  // null when the body is not JSON
};

// GETs below one endpoint with "Authorization: Bearer {token}".
class Caller {
 public:
  Caller(rclone::HttpAgent& agent, std::string base, const std::string& token)
      : agent_(agent), base_(std::move(base)), header_("Authorization: Bearer " + token) {}

  Result<Answer> operator()(std::string_view path) {
    auto reply = agent_.request("GET", base_ + std::string(path), {header_}, std::nullopt);
    if (!reply) return std::unexpected(std::move(reply.error()));
    rclone::Json body = rclone::Json::parse(reply->body, nullptr, false);
    if (body.is_discarded()) body = nullptr;
    return Answer{static_cast<std::uint16_t>(reply->status), std::move(body)};
  }

 private:
  rclone::HttpAgent& agent_;
  std::string base_;
  std::string header_;
};

}  // namespace wrenharbor_core::provider_calls
