// The release check: whether it is wanted at all, and the latest release of the service.

#include "wrenharbor_core/update.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::update {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Decides whether the program should look for releases itself, and compares GitHub's latest
// release with the running version. wanted finds the program's path and wanted_for turns the check
// off for installs it recognises as managed by a package system. check asks through check_at,
// which returns an Update only for a higher version; connection, HTTP and JSON errors are
// failures, while a reply without a usable version is simply no update.
bool wanted_for(const std::string& program_path) {
  std::error_code ec;
  if (fs::exists("/.flatpak-info", ec)) return false;
  // Lower case and forward slashes let one pattern match every spelling:
  // "C:\Scoop\Apps\Wrenharbor\" becomes "c:/scoop/apps/wrenharbor/". The patterns below must
  // therefore be lower case.
  std::string text = program_path;
  std::replace(text.begin(), text.end(), '\\', '/');
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  if (text.find("/scoop/apps/wrenharbor/") != std::string::npos) return false;
  if (text.starts_with("/usr/lib/wrenharbor/")) return false;
  // The path alone does not tell a Homebrew install from a copy placed by hand, so a Caskroom
  // folder must exist too.
  if (text.starts_with("/applications/wrenharbor.app/") &&
      (fs::exists(fs::path("/opt/homebrew") / "Caskroom/wrenharbor", ec) ||
       fs::exists(fs::path("/usr/local") / "Caskroom/wrenharbor", ec)))
    return false;
  return true;
}

bool wanted() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  fs::path canonical = fs::canonical(self, ec);
  // When the path cannot be resolved, the link's own text is judged instead.
  return wanted_for((ec ? self : canonical).string());
}

std::optional<std::array<std::uint64_t, 3>> parse(std::string_view text) {
  std::array<std::uint64_t, 3> parts{};
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (index >= 3) return std::nullopt;
    // One plus sign per part is accepted: "+1" reads as 1, while "+" and "++1" are refused.
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      unsigned digit = static_cast<unsigned>(c - '0');
      // Tested before multiplying, as the product would wrap. After 1844674407370955161 a digit 5
      // still fits, giving UINT64_MAX, and a 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts[index++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (index != 3) return std::nullopt;
  return parts;
}

Result<std::optional<Update>> check_at(const std::string& api_base, std::string_view version) {
  auto agent = rclone::http_agent(30s);
  std::string url = api_base + "/repos/" + std::string(repository) + "/releases/latest";
  auto reply = agent.request("GET", url,
                             {"Accept: application/vnd.github+json", "User-Agent: Wrenharbor/" + std::string(version)},
                             std::nullopt);
  if (!reply) return fail(std::move(reply.error()).context("no connection to GitHub"));
  if (reply->status != 200) return fail("GitHub answered with HTTP " + std::to_string(reply->status));
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(reply->body);
  } catch (const nlohmann::json::exception& failure) {
    return fail(failure.what());
  }
  if (!body.is_object()) return std::optional<Update>();
  auto tag = body.find("tag_name");
  if (tag == body.end() || !tag->is_string()) return std::optional<Update>();
  std::string name = tag->get<std::string>();
  // Drops all leading v's: "v1.4.0" becomes "1.4.0". A tag of nothing but v's becomes empty, which
  // parse refuses.
  name.erase(0, name.find_first_not_of('v') == std::string::npos ? name.size() : name.find_first_not_of('v'));
  auto latest = parse(name);
  auto current = parse(version);
  // The arrays compare number by number from the left, so 1.10.0 is above 1.9.9; an equal version
  // is no update.
  if (!latest || !current || !(*latest > *current)) return std::optional<Update>();
  std::string page = "https://github.com/" + std::string(repository) + "/releases/latest";
  // The window opens this address: one that is no web page (file:, javascript:) is never taken.
  if (auto html = body.find("html_url"); html != body.end() && html->is_string()) {
    const std::string& given = html->get_ref<const std::string&>();
    if (given.starts_with("https://") || given.starts_with("http://")) page = given;
  }
  return std::optional<Update>(Update{name, page});
}

Result<std::optional<Update>> check() { return check_at(std::string(releases_api), current_version); }

}  // namespace wrenharbor_core::update
