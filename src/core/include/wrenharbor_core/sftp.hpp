#pragma once
// SFTP servers: the check of a typed server address.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wrenharbor_core/error.hpp"
#include "wrenharbor_core/rclone.hpp"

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

// The rclone options of a new remote for the server and user name: "host", "port" (when one
// was typed, or 23 for a storage box unless another port than 22 was typed), "user",
// "pin_host_key" = "true", and "disable_hashcheck" = "true" for a storage box.
std::vector<std::pair<std::string, std::string>> remote_options(const Server& address, std::string_view user);

// The folder on the server that a typed text names, or none: "~/Documents/" gives the
// folder "Documents" below the login folder, "/srv/data" an absolute folder. Refused: an
// empty folder, an empty, ".", ".." or ".ssh" segment, a segment with white space at an
// end, a control character or "\\", and a relative folder that starts with "~" or ".zfs".
std::optional<std::string> folder(std::string_view typed);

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

namespace wrenharbor_core::sftp {

// The connection settings of every SFTP file operation: {"ConnectTimeout": "20s"}.
rclone::Json connect_config();

// ---- This computer's SSH key of an SFTP remote ----

// "<settings folder>/ssh-key-<remote>": the remote's private key (Ed25519, OpenSSH format).
std::filesystem::path key_file(const std::filesystem::path& settings_dir, std::string_view remote);
// The public key text ("ssh-ed25519 AAAA... comment") of the key in the file; when the file
// holds no such key, a new key is made and written there first (mode 0600).
Result<std::string> device_key(const std::filesystem::path& key_file);
// The public key text of the key in the file, or none (no file, unreadable, not a key).
std::optional<std::string> existing_public_key(const std::filesystem::path& key_file);
// The comment of a new key: "wrenharbor@<host>" with this computer's host name.
std::string comment();
// The comment for the given host name: "wrenharbor@" and the host name's ASCII letters,
// digits, "-", "." and "_" (at most 64 of them), or "wrenharbor" when none is left.
std::string comment_for_host(std::string_view host);

// A private folder "<settings folder>/ssh-<remote>.tmp" (mode 0700) through which the
// server's authorized_keys is copied. The value owns it: dropping it removes the folder.
class TempDir {
 public:
  // Removes whatever is at the path, then creates the folder; the error is the system's.
  static Result<TempDir> make(const std::filesystem::path& settings_dir, std::string_view remote);
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

// The server's .ssh/authorized_keys through the remote ("" when it does not exist); the copy
// passes through `temp_dir`.
Result<std::string> read_authorized_keys(rclone::Client& client, std::string_view remote,
                                         const std::filesystem::path& temp_dir);
// Replaces the server's .ssh/authorized_keys with the text and reads it back; a read-back
// that differs is an error.
Result<void> write_authorized_keys(rclone::Client& client, std::string_view remote, const std::string& text,
                                   const std::filesystem::path& temp_dir);

// The key (type, Base64 data) of one authorized_keys line, both slices of the line; none for
// a comment line or a line without a key.
std::optional<std::pair<std::string_view, std::string_view>> key_of(std::string_view line);
// The file text with the public key's line appended; none when a line already holds the key
// or the public key text holds none.
std::optional<std::string> add_key(std::string_view text, std::string_view public_key);
// The file text without every line that holds the public key's key; none when no line does.
std::optional<std::string> remove_key(std::string_view text, std::string_view public_key);

// The read, edit and write of authorized_keys that notices another program's change: the
// file is read, edited, read again and written only when the two reads agree; after three
// attempts with changes in between, an error. True when it was written; false when the edit
// had nothing to change.
using ReadText = std::function<Result<std::string>()>;
using WriteText = std::function<Result<void>(const std::string&)>;
using EditText = std::function<std::optional<std::string>(std::string_view)>;
Result<bool> edit_authorized_keys(const ReadText& read, const WriteText& write, const EditText& edit);

// Adds the public key's line to the server's authorized_keys; true when it was added.
Result<bool> install_key(rclone::Client& client, std::string_view remote, std::string_view public_key,
                         const std::filesystem::path& temp_dir);
// Removes the public key's lines from the server's authorized_keys; true when any was there.
Result<bool> uninstall_key(rclone::Client& client, std::string_view remote, std::string_view public_key,
                           const std::filesystem::path& temp_dir);

// ---- The server checks of a sign-in ----

// The SHA-256 fingerprint ("SHA256:...", no padding) of the first key in rclone's
// "host_keys" option, or none when it holds no readable key.
std::optional<std::string> fingerprint(std::string_view host_keys);
// Lists the top of the remote (its login folder): the remote's log-in works.
Result<void> check_connection(rclone::Client& client, std::string_view remote);
// Whether the server's file hashes differ from this computer's for a small test file that
// is uploaded to the top of the remote and deleted again (false when it has no hashes).
Result<bool> hash_check_fails(rclone::Client& client, std::string_view remote,
                              const std::filesystem::path& temp_dir);
// The name and content of that test file.
inline constexpr std::string_view HASH_TEST_FILE = ".wrenharbor-hash-test";
inline constexpr std::string_view HASH_TEST_TEXT = "Wrenharbor checks the hashes of this server.\n";
// Makes the account's folder (below the top of the remote, or absolute) and refuses one
// that holds ".ssh" or "authorized_keys": a home or key folder is never synced.
Result<void> make_folder(rclone::Client& client, std::string_view remote, std::string_view folder);

}  // namespace wrenharbor_core::sftp
