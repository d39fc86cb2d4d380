// This computer's SSH key of an SFTP remote and its line in the server's authorized_keys.
//
// The key is an Ed25519 key in the OpenSSH private-key text format, written and read here:
// "openssh-key-v1\0", cipher and KDF "none", one public key blob, then the private section
// (two equal check numbers, type, public key, seed and public key, comment, padding 1, 2, 3…),
// all in Base64 between the armour lines, wrapped at 70 columns.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "../settings/settings_internal.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/read_file.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/sftp.hpp"

namespace wrenharbor_core::sftp {

namespace fs = std::filesystem;

rclone::Json connect_config() { return rclone::Json{{"ConnectTimeout", "20s"}}; }

namespace {

constexpr std::string_view key_type = "ssh-ed25519";
constexpr std::string_view armour_begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr std::string_view armour_end = "-----END OPENSSH PRIVATE KEY-----";
constexpr std::string_view magic{"openssh-key-v1\0", 15};
constexpr std::string_view file_name = "authorized_keys";
constexpr std::size_t base64_columns = 70;

// A byte string that is overwritten with zeros when it goes.
struct Secret {
  std::string bytes;
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }
  void wipe() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
  }
};

// ---- Base64 ----

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void base64_encode(std::string_view in, std::string& out) {
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict Base64 (padding required, nothing after it); ASCII white space between
// characters is skipped. False for anything else.
bool base64_decode(std::string_view in, std::string& out) {
  unsigned value = 0;
  int bits = 0;
  std::size_t count = 0;
  std::size_t padding = 0;
  for (char c : in) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      ++count;
      continue;
    }
    if (padding > 0) return false;
    const int digit = base64_value(c);
    if (digit < 0) return false;
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  if (count % 4 != 0 || padding > 2) return false;
  if (padding == 1 && bits != 2) return false;
  if (padding == 2 && bits != 4) return false;
  return (value & ((1u << bits) - 1)) == 0;
}

// ---- The SSH wire format ----

void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put_string(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out += bytes;
}

// Reads the fields of a wire-format buffer front to back; any read past the end fails.
struct Reader {
  std::string_view rest;
  bool ok = true;

  std::uint32_t u32() {
    if (!ok || rest.size() < 4) {
      ok = false;
      return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(rest.data());
    rest.remove_prefix(4);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  }
  std::string_view string() {
    const std::uint32_t size = u32();
    if (!ok || rest.size() < size) {
      ok = false;
      return {};
    }
    std::string_view out = rest.substr(0, size);
    rest.remove_prefix(size);
    return out;
  }
};

std::string public_blob(std::string_view public_key) {
  std::string blob;
  put_string(blob, key_type);
  put_string(blob, public_key);
  return blob;
}

std::string public_line(std::string_view public_key, std::string_view comment_text) {
  std::string line(key_type);
  line += ' ';
  base64_encode(public_blob(public_key), line);
  if (!comment_text.empty()) {
    line += ' ';
    line += comment_text;
  }
  return line;
}

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "OpenSSL failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// The Ed25519 public key of a 32-byte seed.
Result<std::string> public_of_seed(std::string_view seed) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
  if (!key) return fail(openssl_error());
  unsigned char public_key[32];
  std::size_t length = sizeof public_key;
  const bool got = EVP_PKEY_get_raw_public_key(key, public_key, &length) == 1 && length == sizeof public_key;
  EVP_PKEY_free(key);
  if (!got) return fail(openssl_error());
  return std::string(reinterpret_cast<const char*>(public_key), sizeof public_key);
}

// Fills the buffer from the operating system's random source.
Result<void> random_bytes(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

// The public key line of an unencrypted OpenSSH Ed25519 private key text, or none.
std::optional<std::string> parse_private_key(std::string_view text) {
  const auto begin = text.find(armour_begin);
  if (begin == std::string_view::npos) return std::nullopt;
  if (!settings::trim_space(text.substr(0, begin)).empty()) return std::nullopt;
  const auto body_start = begin + armour_begin.size();
  const auto end = text.find(armour_end, body_start);
  if (end == std::string_view::npos) return std::nullopt;
  if (!settings::trim_space(text.substr(end + armour_end.size())).empty()) return std::nullopt;

  Secret decoded;
  decoded.bytes.reserve(end - body_start);
  if (!base64_decode(text.substr(body_start, end - body_start), decoded.bytes)) return std::nullopt;
  std::string_view data = decoded.bytes;
  if (!data.starts_with(magic)) return std::nullopt;
  Reader outer{data.substr(magic.size())};
  if (outer.string() != "none" || outer.string() != "none" || !outer.string().empty() || outer.u32() != 1)
    return std::nullopt;
  const std::string_view blob = outer.string();
  const std::string_view section = outer.string();
  if (!outer.ok || !outer.rest.empty() || section.size() % 8 != 0) return std::nullopt;

  Reader inner{section};
  const std::uint32_t check1 = inner.u32();
  const std::uint32_t check2 = inner.u32();
  const std::string_view type = inner.string();
  const std::string_view public_key = inner.string();
  const std::string_view private_key = inner.string();
  const std::string_view comment_text = inner.string();
  if (!inner.ok || check1 != check2 || type != key_type || public_key.size() != 32 || private_key.size() != 64)
    return std::nullopt;
  for (std::size_t i = 0; i < inner.rest.size(); ++i)
    if (static_cast<std::size_t>(static_cast<unsigned char>(inner.rest[i])) != i + 1) return std::nullopt;
  if (private_key.substr(32) != public_key || blob != public_blob(public_key)) return std::nullopt;
  auto derived = public_of_seed(private_key.substr(0, 32));
  if (!derived || *derived != public_key) return std::nullopt;
  return public_line(public_key, comment_text);
}

// The whole content of a key file, which only this application or rclone writes (never
// as a link); the error is the reader's text. The shared reader wipes what it lets go of.
Result<std::string> read_bytes(const fs::path& path, std::size_t max_bytes) {
  auto read = files::read_regular(path, max_bytes, files::Links::Refuse);
  if (!read) return fail(read.error().message());
  return std::move(*read);
}

// The private key text of a seed: the armoured, wrapped OpenSSH format.
void private_key_text(std::string_view seed, std::string_view public_key, std::uint32_t check,
                      std::string_view comment_text, Secret& out) {
  // Room for everything up front, so that no copy of a secret is left behind by a growing buffer.
  const std::size_t room = 512 + 2 * comment_text.size();
  Secret section;
  section.bytes.reserve(room);
  put_u32(section.bytes, check);
  put_u32(section.bytes, check);
  put_string(section.bytes, key_type);
  put_string(section.bytes, public_key);
  Secret both;
  both.bytes.reserve(64);
  both.bytes.append(seed);
  both.bytes.append(public_key);
  put_string(section.bytes, both.bytes);
  put_string(section.bytes, comment_text);
  for (char pad = 1; section.bytes.size() % 8 != 0; ++pad) section.bytes += pad;

  Secret data;
  data.bytes.reserve(room);
  data.bytes.append(magic);
  put_string(data.bytes, "none");
  put_string(data.bytes, "none");
  put_string(data.bytes, "");
  put_u32(data.bytes, 1);
  put_string(data.bytes, public_blob(public_key));
  put_string(data.bytes, section.bytes);

  Secret encoded;
  encoded.bytes.reserve(room * 2);
  base64_encode(data.bytes, encoded.bytes);
  out.bytes.reserve(encoded.bytes.size() + encoded.bytes.size() / base64_columns + 80);
  out.bytes.append(armour_begin);
  out.bytes += '\n';
  for (std::size_t at = 0; at < encoded.bytes.size(); at += base64_columns) {
    out.bytes.append(std::string_view(encoded.bytes).substr(at, base64_columns));
    out.bytes += '\n';
  }
  out.bytes.append(armour_end);
  out.bytes += '\n';
}

// ---- authorized_keys lines ----

bool starts_with_any(std::string_view word, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes)
    if (word.starts_with(prefix)) return true;
  return false;
}

// The words of a line, split at every run of Unicode white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
  const auto length = static_cast<int32_t>(line.size());
  int32_t start = -1;
  for (int32_t at = 0; at < length;) {
    const int32_t here = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      out.push_back(line.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = here;
    }
  }
  if (start >= 0) out.push_back(line.substr(static_cast<std::size_t>(start)));
  return out;
}

// The lines of a file text: cut at line feeds, a carriage return before one belonging to the end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return out;
}

bool same_key(std::string_view line, const std::pair<std::string_view, std::string_view>& key) {
  const auto found = key_of(line);
  return found && found->first == key.first && found->second == key.second;
}

fs::path local_copy(const fs::path& temp_dir) { return temp_dir / std::string(file_name); }

std::string key_folder(std::string_view remote) { return std::string(remote) + ":.ssh"; }

}  // namespace

// ---- The key file ----

fs::path key_file(const fs::path& settings_dir, std::string_view remote) {
  return settings_dir / ("ssh-key-" + std::string(remote));
}

std::optional<std::string> existing_public_key(const fs::path& key_file) {
  auto text = read_bytes(key_file, files::small_file_cap);
  if (!text) return std::nullopt;
  Secret held;
  held.bytes = std::move(*text);
  if (!settings::is_valid_utf8(held.bytes)) return std::nullopt;
  return parse_private_key(held.bytes);
}

Result<std::string> device_key(const fs::path& key_file) {
  if (auto existing = existing_public_key(key_file)) return std::move(*existing);

  const std::string cannot_make(i18n::t("cannot make an SSH key"));
  unsigned char check_bytes[4];
  Secret seed;
  seed.bytes.assign(32, '\0');
  if (auto drawn = random_bytes(check_bytes, sizeof check_bytes); !drawn)
    return fail(std::move(drawn.error()).context(cannot_make));
  if (auto drawn = random_bytes(reinterpret_cast<unsigned char*>(seed.bytes.data()), seed.bytes.size()); !drawn)
    return fail(std::move(drawn.error()).context(cannot_make));
  const std::uint32_t check = (std::uint32_t{check_bytes[0]} << 24) | (std::uint32_t{check_bytes[1]} << 16) |
                              (std::uint32_t{check_bytes[2]} << 8) | check_bytes[3];

  auto public_key = public_of_seed(seed.bytes);
  if (!public_key) return fail(std::move(public_key.error()).context(cannot_make));
  const std::string comment_text = comment();

  Secret text;
  private_key_text(seed.bytes, *public_key, check, comment_text, text);
  seed.wipe();
  auto written = rclone::write_private(key_file, text.bytes);
  text.wipe();
  if (!written)
    return fail(i18n::tf("cannot write {file}: {error}",
                         {{"file", settings::display(key_file)}, {"error", written.error().render()}}));
  return public_line(*public_key, comment_text);
}

std::string comment_for_host(std::string_view host) {
  // Only ASCII characters are kept, so the bytes of multi-byte or invalid UTF-8 sequences
  // (all 0x80 and above) go without decoding.
  std::string kept;
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (allowed) kept += c;
    if (kept.size() == 64) break;
  }
  if (kept.empty()) return "wrenharbor";
  return "wrenharbor@" + kept;
}

std::string comment() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return comment_for_host(name);
}

// ---- The temporary folder ----

Result<TempDir> TempDir::make(const fs::path& settings_dir, std::string_view remote) {
  fs::path path = settings_dir / ("ssh-" + std::string(remote) + ".tmp");
  std::error_code code;
  fs::remove_all(path, code);
  // Made with mode 0700 at once (missing parents too), so that the copy of the server's
  // authorized_keys never lies in a folder that others may enter.
  auto made = settings::create_private_dir(path);
  if (!made) {
    fs::remove_all(path, code);
    return fail(made.error().message());
  }
  return TempDir(path);
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::~TempDir() { remove(); }

void TempDir::remove() {
  if (path_.empty()) return;
  std::error_code code;
  fs::remove_all(path_, code);
  path_.clear();
}

// ---- The server's authorized_keys ----

Result<std::string> read_authorized_keys(rclone::Client& client, std::string_view remote, const fs::path& temp_dir) {
  const std::string folder = key_folder(remote);
  auto stat = client.call("operations/stat", rclone::Json{{"fs", folder},
                                                          {"remote", file_name},
                                                          {"_config", connect_config()}});
  if (!stat) return std::unexpected(std::move(stat.error()));
  const auto item = stat->is_object() ? stat->find("item") : stat->end();
  if (!stat->is_object() || item == stat->end() || item->is_null()) return std::string();
  if (item->is_object()) {
    const auto is_dir = item->find("IsDir");
    if (is_dir != item->end() && is_dir->is_boolean() && is_dir->get<bool>())
      return fail(std::string(i18n::t("on the server, .ssh/authorized_keys is a folder")));
  }

  const fs::path local = local_copy(temp_dir);
  std::error_code code;
  fs::remove(local, code);
  auto copied = client.call("operations/copyfile", rclone::Json{{"srcFs", folder},
                                                                {"srcRemote", file_name},
                                                                {"dstFs", temp_dir.string()},
                                                                {"dstRemote", file_name},
                                                                {"_config", connect_config()}});
  if (!copied) return std::unexpected(std::move(copied.error()));

  const std::string cannot_read(i18n::t("cannot read .ssh/authorized_keys of the server"));
  auto text = read_bytes(local, files::text_file_cap);  // a server may list many keys
  fs::remove(local, code);
  if (!text) return fail(std::move(text.error()).context(cannot_read));
  if (!settings::is_valid_utf8(*text))
    return fail(Error(std::string(i18n::t("the file is not valid UTF-8 text"))).context(cannot_read));
  return std::move(*text);
}

Result<void> write_authorized_keys(rclone::Client& client, std::string_view remote, const std::string& text,
                                   const fs::path& temp_dir) {
  const fs::path local = local_copy(temp_dir);
  if (auto written = rclone::write_private(local, text); !written) return std::unexpected(std::move(written.error()));
  const std::string folder = key_folder(remote);
  auto copied = client.call("operations/copyfile", rclone::Json{{"srcFs", temp_dir.string()},
                                                                {"srcRemote", file_name},
                                                                {"dstFs", folder},
                                                                {"dstRemote", file_name},
                                                                {"_config", connect_config()}});
  std::error_code code;
  fs::remove(local, code);
  if (!copied) return std::unexpected(std::move(copied.error()));

  auto back = read_authorized_keys(client, remote, temp_dir);
  if (!back) return std::unexpected(std::move(back.error()));
  if (*back != text)
    return fail(std::string(i18n::t("the server has a different .ssh/authorized_keys than Wrenharbor wrote")));
  return {};
}

// ---- Editing the text ----

std::optional<std::pair<std::string_view, std::string_view>> key_of(std::string_view line) {
  if (settings::trim_space(line).starts_with('#')) return std::nullopt;
  const auto list = words(line);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    if (starts_with_any(list[i], {"ssh-", "ecdsa-sha2-", "sk-"}) && list[i + 1].starts_with("AAAA"))
      return std::pair{list[i], list[i + 1]};
  }
  return std::nullopt;
}

std::optional<std::string> add_key(std::string_view text, std::string_view public_key) {
  const auto key = key_of(public_key);
  if (!key) return std::nullopt;
  for (std::string_view line : lines_of(text))
    if (same_key(line, *key)) return std::nullopt;
  std::string out(text);
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  out += settings::trim_space(public_key);
  out += '\n';
  return out;
}

std::optional<std::string> remove_key(std::string_view text, std::string_view public_key) {
  const auto key = key_of(public_key);
  if (!key) return std::nullopt;
  std::string out;
  bool dropped = false;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    const std::size_t size = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view piece = text.substr(0, size);
    text.remove_prefix(size);
    if (same_key(piece, *key)) {
      dropped = true;
    } else {
      out += piece;
    }
  }
  if (!dropped) return std::nullopt;
  return out;
}

// ---- Installing and removing the key ----

Result<bool> edit_authorized_keys(const ReadText& read, const WriteText& write, const EditText& edit) {
  auto first = read();
  if (!first) return std::unexpected(std::move(first.error()));
  std::string current = std::move(*first);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto edited = edit(current);
    if (!edited) return false;
    auto again = read();
    if (!again) return std::unexpected(std::move(again.error()));
    if (*again == current) {
      if (auto written = write(*edited); !written) return std::unexpected(std::move(written.error()));
      return true;
    }
    current = std::move(*again);
  }
  return fail(std::string(i18n::t("another program changes .ssh/authorized_keys on the server now. Try again later.")));
}

Result<bool> install_key(rclone::Client& client, std::string_view remote, std::string_view public_key,
                         const fs::path& temp_dir) {
  return edit_authorized_keys([&] { return read_authorized_keys(client, remote, temp_dir); },
                              [&](const std::string& text) { return write_authorized_keys(client, remote, text, temp_dir); },
                              [&](std::string_view text) { return add_key(text, public_key); });
}

Result<bool> uninstall_key(rclone::Client& client, std::string_view remote, std::string_view public_key,
                           const fs::path& temp_dir) {
  return edit_authorized_keys([&] { return read_authorized_keys(client, remote, temp_dir); },
                              [&](const std::string& text) { return write_authorized_keys(client, remote, text, temp_dir); },
                              [&](std::string_view text) { return remove_key(text, public_key); });
}

}  // namespace wrenharbor_core::sftp

namespace wrenharbor_core::sftp {

std::optional<std::string> fingerprint(std::string_view host_keys) {
  // rclone keeps every key the server showed, comma-separated; the first is the one shown.
  const std::string_view first = settings::trim_space(host_keys.substr(0, host_keys.find(',')));
  const std::vector<std::string_view> parts = words(first);
  if (parts.size() < 2) return std::nullopt;
  std::string blob;
  if (!base64_decode(parts[1], blob)) return std::nullopt;
  // The key data names its own type first; a text whose two do not agree is no key.
  Reader reader{blob};
  if (reader.string() != parts[0] || !reader.ok) return std::nullopt;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::string text = "SHA256:";
  base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length), text);
  while (text.ends_with('=')) text.pop_back();
  return text;
}

}  // namespace wrenharbor_core::sftp
