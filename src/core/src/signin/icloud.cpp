// iCloud storage use through iCloud's web service.

#include "wrenharbor_core/icloud.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::icloud {

namespace {

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The digits after "d=" in the first such field of a user-cookie value, or none.
std::optional<std::string> dsid_field(std::string_view value) {
  while (!value.empty() && value.front() == '"') value.remove_prefix(1);
  while (!value.empty() && value.back() == '"') value.remove_suffix(1);
  while (true) {
    // Without a further colon the position is npos, and substr then takes the whole rest as the
    // last field.
    auto colon = value.find(':');
    std::string_view field = value.substr(0, colon);
    if (field.starts_with("d=")) {
      field.remove_prefix(2);
      if (all_digits(field)) return std::string(field);
      // The first "d=" field decides: when its value is empty or not all digits, later fields are
      // not tried.
      return std::nullopt;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    value.remove_prefix(colon + 1);
  }
}

// A header value must not be able to start another header line.
std::string header_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The cast keeps bytes from 0x80 up, which a signed char would hold as negative numbers and so
  // drop. CR, LF, tab and DEL are left out.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  return out;
}

// A whole number may be held as signed or unsigned, and both are taken. Negative numbers,
// fractions and texts give none.
std::optional<std::uint64_t> unsigned_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

Service apple() { return Service{"https://setup.icloud.com", "https://www.icloud.com"}; }

// Walks the cookies from semicolon to semicolon. With `a=1; X-APPLE-WEBAUTH-USER="v=1:d=123"` the
// second piece is trimmed and divided at its first "=", the quotes go, the field "v=1" is passed
// over, and "d=123" gives "123".
std::optional<std::string> dsid(std::string_view cookies) {
  while (true) {
    auto semi = cookies.find(';');
    std::string_view piece = trim(cookies.substr(0, semi));
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "X-APPLE-WEBAUTH-USER") {
      // A user cookie without a usable id does not end the search; a later cookie of the same name
      // may still give one.
      if (auto found = dsid_field(piece.substr(eq + 1))) return found;
    }
    if (semi == std::string_view::npos) return std::nullopt;
    cookies.remove_prefix(semi + 1);
  }
}

Result<std::pair<std::uint64_t, std::uint64_t>> storage(std::string_view cookies) {
  auto agent = rclone::http_agent(std::chrono::seconds(30));
  return storage(cookies, apple(), agent);
}

Result<std::pair<std::uint64_t, std::uint64_t>> storage(std::string_view cookies, const Service& service,
                                                        rclone::HttpAgent& agent) {
  std::string url = service.setup_base + "/setup/ws/1/storageUsageInfo";
  // The id holds digits only, so it needs no escaping in the address. Without an id the request
  // still goes out, just without the query.
  if (auto id = dsid(cookies)) url += "?dsid=" + *id;
  const std::vector<std::string> headers{
      "Cookie: " + header_safe(cookies),
      "Origin: " + service.origin,
      "Referer: " + service.origin + "/",
  };
  auto reply = agent.request("GET", url, headers, std::nullopt, std::chrono::seconds(30));
  if (!reply) return fail(std::move(reply.error()).context(std::string(i18n::t("no connection to iCloud"))));
  if (reply->status != 200)
    return fail(i18n::tf("iCloud answered with HTTP {status}", {{"status", std::to_string(reply->status)}}));

  nlohmann::json body;
  try {
    body = nlohmann::json::parse(reply->body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  // One answer for every body that is JSON but lacks the expected shape, so the checks below can
  // all end the same way.
  const auto refused = [] { return fail(std::string(i18n::t("iCloud did not report the storage use"))); };
  if (!body.is_object()) return refused();
  auto info = body.find("storageUsageInfo");
  if (info == body.end() || !info->is_object()) return refused();
  auto used = info->find("usedStorageInBytes");
  auto total = info->find("totalStorageInBytes");
  if (used == info->end() || total == info->end()) return refused();
  auto used_bytes = unsigned_of(*used);
  auto total_bytes = unsigned_of(*total);
  // A total of 0 is refused as well, so a caller never gets a zero total to divide by; a use of 0
  // is valid.
  if (!used_bytes || !total_bytes || *total_bytes == 0) return refused();
  return std::pair{*used_bytes, *total_bytes};
}

}  // namespace wrenharbor_core::icloud
