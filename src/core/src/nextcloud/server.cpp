// The check and normalisation of a typed Nextcloud server address.
#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/nextcloud.hpp"

namespace wrenharbor_core::nextcloud {

namespace {

// Compares ranges directly, so the locale plays no part and a byte above 0x7F is refused.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> server(std::string_view typed) {
  std::string_view text = settings::trim_space(typed);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);

  std::string scheme = "https";
  std::string_view rest = text;
  if (auto at = text.find("://"); at != std::string_view::npos) {
    scheme = ascii_lower(text.substr(0, at));
    rest = text.substr(at + 3);
  }
  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  // The first colon ends the host, so a bracketed IPv6 address leaves "[" as host and fails the
  // character check.
  const auto colon = authority.find(':');
  const std::string host = ascii_lower(authority.substr(0, colon));
  if (host.empty() || host.front() == '-' || host.front() == '.') return std::nullopt;
  for (char c : host)
    if (!ascii_alnum(c) && c != '-' && c != '.') return std::nullopt;

  std::optional<std::string_view> port;
  if (colon != std::string_view::npos) {
    port = authority.substr(colon + 1);
    if (port->empty() || port->size() > 5) return std::nullopt;
    for (char c : *port)
      if (c < '0' || c > '9') return std::nullopt;
  }

  // The path starts with a slash, so the first segment is empty and passes. A percent sign is
  // refused, which keeps an encoded ".." out too.
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    for (char c : segment)
      if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return std::nullopt;
    start = end + 1;
  }

  // Plain http is accepted for these two loopback spellings only.
  if (scheme != "https" && !(scheme == "http" && (host == "localhost" || host == "127.0.0.1"))) return std::nullopt;

  std::string address = scheme + "://" + host;
  if (port) address += ":" + std::string(*port);
  address += path;
  return address;
}

}  // namespace wrenharbor_core::nextcloud
