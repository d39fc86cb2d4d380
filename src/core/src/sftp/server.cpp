// The checks of a typed SFTP server address and of a typed folder on the server.
#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::sftp {

std::optional<Server> server(std::string_view typed) {
  std::string_view text = settings::trim_space(typed);
  if (text.starts_with("sftp://")) text.remove_prefix(7);

  const auto colon = text.find(':');
  std::string host(text.substr(0, colon));
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (host.empty() || host.size() > 253) return std::nullopt;
  if (host.front() == '-' || host.front() == '.' || host.back() == '-' || host.back() == '.') return std::nullopt;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return std::nullopt;
  }

  Server result{std::move(host), std::nullopt};
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    if (digits.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    result.port = static_cast<std::uint16_t>(value);
  }
  return result;
}

namespace {

bool valid_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  if (settings::trim_space(segment) != segment) return false;
  if (settings::has_control(segment) || segment.find('\\') != std::string_view::npos) return false;
  // The key folder is never synced: a sync could delete or change the server's logins.
  return segment != ".ssh";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> remote_options(const Server& address, std::string_view user) {
  // The storage-box hosting service serves SFTP on port 23, and its hashes cannot be trusted.
  constexpr std::uint16_t storage_box_port = 23;
  const bool box = is_storage_box(address.host);
  std::optional<std::uint16_t> port = address.port;
  if (box && (!port || *port == 22)) port = storage_box_port;
  std::vector<std::pair<std::string, std::string>> options;
  if (box) options.emplace_back("disable_hashcheck", "true");
  options.emplace_back("host", address.host);
  if (port) options.emplace_back("port", std::to_string(*port));
  options.emplace_back("user", std::string(user));
  // rclone keeps the key the server shows at the first log-in; later ones must match it.
  options.emplace_back("pin_host_key", "true");
  return options;
}

std::optional<std::string> folder(std::string_view typed) {
  std::string_view text = settings::trim_space(typed);
  bool absolute = false;
  if (text.starts_with("~/")) {
    text.remove_prefix(2);
  } else if (text.starts_with('/')) {
    absolute = true;
  }
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  std::string_view rest = text;
  bool first = true;
  for (;;) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (!valid_segment(segment)) return std::nullopt;
    // "~" would name the home folder itself, ".zfs" a file system's snapshots.
    if (first && !absolute && (segment == "~" || segment == ".zfs")) return std::nullopt;
    first = false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return absolute ? "/" + std::string(text) : std::string(text);
}

}  // namespace wrenharbor_core::sftp
