// The check of a typed SFTP server address.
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

}  // namespace wrenharbor_core::sftp
