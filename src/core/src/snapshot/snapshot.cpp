// The local snapshot of an account folder: taking it, storing it and comparing it.

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>

#include "../ondemand/forms.hpp"
#include "../ondemand/json_strict.hpp"
#include "walk.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::snapshot {

namespace {

// Path components: empty and "." components dropped, a leading "/" kept as one.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  std::size_t at = 0;
  while (at <= path.size()) {
    auto slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") out.push_back(part);
    at = slash + 1;
  }
  return out;
}

std::optional<FileEntry> read_entry(const nlohmann::json& value) {
  if (!value.is_array() || value.size() != 3) return std::nullopt;
  auto size = jsonio::integer_of(value[0]);
  auto seconds = jsonio::integer_of(value[1]);
  auto nanos = jsonio::integer_of(value[2]);
  if (!size || !seconds || !nanos) return std::nullopt;
  if (*size < 0 || *size > static_cast<dirfd::Int128>(UINT64_MAX)) return std::nullopt;
  if (*seconds < INT64_MIN || *seconds > INT64_MAX) return std::nullopt;
  if (*nanos < 0 || *nanos > UINT32_MAX) return std::nullopt;
  return FileEntry{static_cast<std::uint64_t>(*size), static_cast<std::int64_t>(*seconds),
                   static_cast<std::uint32_t>(*nanos)};
}

void sort_by_path(std::vector<FileChange>& changes) {
  std::sort(changes.begin(), changes.end(), [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
}

}  // namespace

Snapshot Snapshot::take(std::string remote, const std::filesystem::path& local_dir, const Filter& filter) {
  Snapshot out;
  out.remote = std::move(remote);
  out.local_dir = local_dir;
  // The caller's filter may not bear being called from several threads: one walks.
  detail::Choice choice;
  choice.folder = [](std::string_view) { return true; };
  choice.file = [&filter](std::string_view folder, std::string_view name) {
    if (folder.empty()) return filter(name);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append("/").append(name);
    return filter(path);
  };
  detail::walk(local_dir, choice, out);
  return out;
}

namespace {

// `Account::is_synced_path` asked once per folder instead of once per file. A file at the
// top is synced; below it, a file is synced when its folder lies at or below a kept or
// online-only folder (both in normal form C), and a placeholder never. "/" neither
// composes nor reorders in normalization, so the form C of a path is the form C of its
// folder, "/" and the form C of its name, and whether the path lies below a folder
// depends on its folder's part alone.
class SyncedFolders {
 public:
  explicit SyncedFolders(const settings::Account& account) {
    for (const auto* set : {&account.pinned, &account.online_only})
      for (const auto& entry : *set) roots_.push_back(settings::nfc(entry));
  }

  bool folder(std::string_view rel) const {
    if (rel.empty()) return true;
    std::string form = settings::nfc(rel);
    form += '/';
    return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) {
      return root.size() < form.size() && form.starts_with(root) && form[root.size()] == '/';
    });
  }

  static bool file(std::string_view name) { return !name.ends_with(".wrenharbor"); }

 private:
  std::vector<std::string> roots_;
};

}  // namespace

Snapshot Snapshot::take(const settings::Account& account, bool helpers) {
  Snapshot out;
  out.remote = account.id;
  out.local_dir = account.local_dir;
  const SyncedFolders synced(account);
  detail::Choice choice;
  choice.folder = [&synced](std::string_view folder) { return synced.folder(folder); };
  choice.file = [](std::string_view, std::string_view name) { return SyncedFolders::file(name); };
  choice.threads = helpers;
  detail::walk(account.local_dir, choice, out);
  return out;
}

namespace {

// Whether `take` could record a file at this path at all: no empty, ".", ".." or junk part.
bool walkable(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || is_junk(part)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool Snapshot::refresh(const settings::Account& account, const std::vector<std::string>& paths) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  for (const auto& path : paths)
    if (path.find(replacement) != std::string::npos) return false;
  Snapshot& out = *this;
  const SyncedFolders synced(account);
  const int top = ::open(account.local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string_view> sorted(paths.begin(), paths.end());
  std::sort(sorted.begin(), sorted.end());  // the files of one folder one after another
  std::string open_folder;
  int folder_fd = -1;
  bool opened = false;
  for (std::string_view path : sorted) {
    out.files.erase(std::string(path));
    if (top < 0 || !walkable(path)) continue;
    const auto slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (!synced.folder(folder) || !SyncedFolders::file(name)) continue;
    if (!opened || folder != open_folder) {
      if (folder_fd >= 0) ::close(folder_fd);
      folder_fd = detail::open_below(top, folder);
      open_folder = folder;
      opened = true;
    }
    if (folder_fd < 0) continue;
    if (auto entry = detail::read_file(folder_fd, name.c_str())) out.files.insert_or_assign(std::string(path), *entry);
  }
  if (folder_fd >= 0) ::close(folder_fd);
  if (top >= 0) ::close(top);
  return true;
}

std::optional<Snapshot> Snapshot::load(const std::filesystem::path& file) {
  auto text = jsonio::read_whole_file(file.string());
  if (!text) return std::nullopt;
  return parse(*text);
}

std::optional<Snapshot> Snapshot::parse(std::string_view text) {
  auto doc = jsonio::parse_strict_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto remote = doc->find("remote");
  auto local_dir = doc->find("local_dir");
  auto files = doc->find("files");
  if (remote == doc->end() || local_dir == doc->end() || files == doc->end()) return std::nullopt;
  if (!remote->is_string() || !local_dir->is_string() || !files->is_object()) return std::nullopt;
  Snapshot out;
  out.remote = remote->get<std::string>();
  out.local_dir = local_dir->get<std::string>();
  out.files.reserve(files->size());
  for (const auto& [path, value] : files->items()) {
    auto entry = read_entry(value);
    if (!entry) return std::nullopt;
    out.files.emplace(path, *entry);
  }
  return out;
}

namespace {

// Appends the text as a JSON string, as the JSON library writes it (only quotes, back
// slashes and control characters escaped); text that is not UTF-8 goes through the library,
// which replaces what is invalid.
void append_json_string(std::string& out, std::string_view text) {
  if (!ondemand::detail::valid_utf8(text)) {
    out += jsonio::json_string(text);
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

void append_number(std::string& out, auto value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

std::string Snapshot::to_json() const {
  std::size_t size = 64 + remote.size() + local_dir.native().size();
  for (const auto& [path, entry] : files) size += path.size() + 40;
  std::string out;
  out.reserve(size);
  out += "{\"remote\":";
  append_json_string(out, remote);
  out += ",\"local_dir\":";
  append_json_string(out, local_dir.native());
  out += ",\"files\":{";
  bool first = true;
  for (const auto& [path, entry] : files) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, path);
    out += ":[";
    append_number(out, entry.size);
    out += ',';
    append_number(out, entry.seconds);
    out += ',';
    append_number(out, entry.nanos);
    out += ']';
  }
  out += "}}";
  return out;
}

Result<void> Snapshot::save(const std::filesystem::path& file) const {
  // After most runs nothing changed: a file that holds the same text already stays.
  const std::string text = to_json();
  if (auto stored = jsonio::read_whole_file(file.string()); stored && *stored == text) return {};
  return jsonio::save_atomically(file, text);
}

bool Snapshot::matches(std::string_view other_remote, const std::filesystem::path& other_dir) const {
  return remote == other_remote && components(local_dir.native()) == components(other_dir.native());
}

std::vector<FileChange> diff(const Snapshot& first, const Snapshot& second, ChangeKind new_kind,
                             ChangeKind gone_kind) {
  std::vector<FileChange> out;
  std::size_t found = 0;
  for (const auto& [path, entry] : second.files) {
    auto it = first.files.find(path);
    if (it != first.files.end()) ++found;
    if (it == first.files.end() || it->second != entry) out.push_back({path, new_kind});
  }
  // Paths are unique on both sides: when each path of `first` was found from `second`,
  // none is gone, and the second pass is saved.
  if (found != first.files.size())
    for (const auto& [path, entry] : first.files) {
      if (!second.files.contains(path)) out.push_back({path, gone_kind});
    }
  sort_by_path(out);
  return out;
}

std::vector<FileChange> added(const Snapshot& first, const Snapshot& second, ChangeKind kind) {
  std::vector<FileChange> out;
  for (const auto& [path, entry] : second.files) {
    if (!first.files.contains(path)) out.push_back({path, kind});
  }
  sort_by_path(out);
  return out;
}

}  // namespace wrenharbor_core::snapshot
