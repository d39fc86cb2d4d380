// Nextcloud's Login Flow v2: the start, the polling while the user approves the login in
// the browser, and the user id of the approved login.
#include <thread>

#include "../signin/provider_calls.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/nextcloud.hpp"

namespace wrenharbor_core::nextcloud {

using i18n::t;
using i18n::tf;

namespace {

constexpr std::string_view user_agent = "User-Agent: Wrenharbor";
constexpr auto poll_pause = std::chrono::seconds(2);
// The pause is slept in slices of this length, so a cancel is noticed after about a tenth of a
// second instead of two.
constexpr auto cancel_check = std::chrono::milliseconds(100);

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The body as JSON, or the reader's error (its own text, which quotes no secret: these
// answers hold none that the user did not just receive).
Result<rclone::Json> json_of(const std::string& body) {
  try {
    return rclone::Json::parse(body);
  } catch (const rclone::Json::parse_error& failure) {
    // Only the position is passed on, so no piece of the answer ends up in an error message.
    return fail("cannot read the answer: syntax error at byte " + std::to_string(failure.byte));
  }
}

// Treats an empty string like a missing one, so callers need a single check.
std::optional<std::string> non_empty(const rclone::Json& object, const char* key) {
  auto value = provider_calls::text(object, key);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// Sleeps the pause between two polls; false when the user cancelled meanwhile.
bool pause_unless_cancelled(const std::atomic<bool>& cancel) {
  for (auto slept = std::chrono::milliseconds(0); slept < poll_pause; slept += cancel_check) {
    if (cancel.load()) return false;
    std::this_thread::sleep_for(cancel_check);
  }
  // Catches a cancel that came during the last slice.
  return !cancel.load();
}

}  // namespace

// Accepts every HTTPS address, whatever its host, and otherwise only addresses below the given
// server. The slash must follow the server directly, so a longer host name that merely begins the
// same way fails. The server must come without a trailing slash.
bool safe_url(std::string_view url, std::string_view server) {
  if (url.starts_with("https://")) return true;
  return url.size() > server.size() && url.starts_with(server) && url[server.size()] == '/';
}

// Percent-encodes byte by byte: "a b" becomes "a%20b", and an accented letter of two UTF-8 bytes
// becomes two groups.
std::string encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast a byte from 0x80 up would give a negative table
    // index.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0f];
    }
  }
  return out;
}

rclone::HttpAgent agent() { return rclone::http_agent(std::chrono::seconds(30)); }

Result<Flow> start(const std::string& server) {
  auto http = agent();
  auto reply = http.request("POST", server + "/index.php/login/v2", {std::string(user_agent)}, std::string());
  if (!reply) return fail(std::move(reply.error()).context(tf("no connection to {server}", {{"server", server}})));
  // Shared by two failures below: an answer that is not JSON, and one that lacks a needed field.
  const std::string not_nextcloud = tf("{server} is not a Nextcloud server", {{"server", server}});
  if (reply->status != 200) {
    return fail(tf("{server} is not a Nextcloud server (HTTP {status})",
                   {{"server", server}, {"status", std::to_string(reply->status)}}));
  }
  auto body = json_of(reply->body);
  if (!body) return fail(std::move(body.error()).context(not_nextcloud));
  auto login = non_empty(*body, "login");
  std::optional<std::string> endpoint, token;
  if (body->is_object()) {
    // The poll data is nested one level deeper than "login". A missing "poll" leaves both values
    // empty and ends in the same error as an empty one.
    if (auto poll = body->find("poll"); poll != body->end()) {
      endpoint = non_empty(*poll, "endpoint");
      token = non_empty(*poll, "token");
    }
  }
  // The login page opens in the user's browser and the token goes to the poll address:
  // both must be HTTPS or the server itself, never an address a server could slip in.
  if (!login || !endpoint || !token || !safe_url(*login, server) || !safe_url(*endpoint, server))
    return fail(not_nextcloud);
  return Flow{std::move(*login), std::move(*endpoint), std::move(*token)};
}

// Repeats the poll until the answer is something other than 404: 200 ends with the login, any
// other status is an error. A failed connection ends the wait too and is not tried again.
Result<Login> wait(const Flow& flow, std::chrono::seconds limit, const std::atomic<bool>& cancel) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  const auto started = std::chrono::steady_clock::now();
  // The body is a form, where a '&' or '+' in the token would change its meaning if it were not
  // encoded.
  const std::string body = "token=" + encode(flow.poll_token);
  for (;;) {
    auto http = agent();
    auto reply = http.request("POST", flow.poll_endpoint,
                              {std::string(user_agent), "Content-Type: application/x-www-form-urlencoded"}, body);
    if (!reply) return fail(std::move(reply.error()).context(std::string(t("no connection to the Nextcloud server"))));
    if (reply->status == 200) {
      auto answer = json_of(reply->body);
      if (!answer) return std::unexpected(std::move(answer.error()));
      auto server_text = non_empty(*answer, "server");
      // The login keeps the server address from this answer, not the one the user typed at the
      // start.
      auto normalised = server_text ? server(*server_text) : std::nullopt;
      auto login_name = non_empty(*answer, "loginName");
      auto password = non_empty(*answer, "appPassword");
      if (!normalised || !login_name || !password)
        return fail(std::string(t("the Nextcloud server sent an unexpected answer")));
      return Login{std::move(*normalised), std::move(*login_name), std::move(*password)};
    }
    if (reply->status != 404) {
      return fail(tf("the Nextcloud server answered with HTTP {status}", {{"status", std::to_string(reply->status)}}));
    }
    // 404: the user has not approved the login yet.
    if (!pause_unless_cancelled(cancel)) return fail(std::string(t("You stopped the sign-in.")));
    // Checked after the pause, so at least one poll is made even with a limit of zero, and the
    // wait may overrun the limit by a pause and a request.
    if (std::chrono::steady_clock::now() - started > limit)
      return fail(std::string(t("the sign-in took too long. Try again.")));
  }
}

// Asks the server for the id because the login name may differ from it, for example when the user
// signs in with an e-mail address.
Result<std::string> user_id(const Login& login) {
  auto http = agent();
  auto reply = http.request("GET", login.server + "/ocs/v2.php/cloud/user?format=json",
                            {std::string(user_agent), "OCS-APIRequest: true",
                             "Authorization: " + rclone::basic_authorization(login.login_name, login.app_password)},
                            std::nullopt);
  if (!reply) return fail(std::move(reply.error()).context(std::string(t("no connection to the Nextcloud server"))));
  if (reply->status != 200) {
    return fail(tf("cannot read the user of the Nextcloud account (HTTP {status})",
                   {{"status", std::to_string(reply->status)}}));
  }
  auto answer = json_of(reply->body);
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::optional<std::string> id;
  if (answer->is_object()) {
    // The id sits at ocs.data.id; if a level is missing, id stays empty and the check below
    // reports it.
    if (auto ocs = answer->find("ocs"); ocs != answer->end() && ocs->is_object()) {
      if (auto data = ocs->find("data"); data != ocs->end()) id = non_empty(*data, "id");
    }
  }
  if (!id) return fail(std::string(t("cannot read the user of the Nextcloud account")));
  return std::move(*id);
}

}  // namespace wrenharbor_core::nextcloud
