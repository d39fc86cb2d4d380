#pragma once
// SFTP servers: the check of a typed server address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wrenharbor_core::sftp {

struct Server {
  std::string host;                  // ASCII letters in lower case
  std::optional<std::uint16_t> port;  // absent when none was typed
  // The port to connect to: the typed one, else 22.
  std::uint16_t port_or_default() const { return port.value_or(22); }
  bool operator==(const Server&) const = default;
};

// Host and optional port of a typed address ("sftp://Files.Example.com:2222"), or none:
// trimmed; a leading "sftp://" (lower case) dropped; split at the first ":"; the host 1 to
// 253 bytes of ASCII letters, digits, "-" and ".", not beginning or ending with "-" or
// "."; a port of digits from 1 to 65535.
std::optional<Server> server(std::string_view typed);

}  // namespace wrenharbor_core::sftp

namespace wrenharbor_core::sftp {

// The domain under which the storage-box hosting service names its customers' hosts.
inline constexpr std::string_view STORAGE_BOX_SUFFIX = "your-storagebox.de";

// True for "u123.your-storagebox.de": at least one character, a dot, then the domain.
bool is_storage_box(std::string_view host);
// True when rclone's SSH error says the server refused the user name or password.
bool refused(std::string_view error);
// True when rclone's SSH error says the server's host key no longer matches the pinned one.
bool host_key_changed(std::string_view error);
// The user's wording of an SFTP error text (the text itself when it is not recognised).
std::string sign_in_error(std::string_view error);

}  // namespace wrenharbor_core::sftp
