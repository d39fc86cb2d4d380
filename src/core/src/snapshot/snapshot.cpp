// The local snapshot of an account folder: taking it, storing it and comparing it.

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../ondemand/forms.hpp"
#include "../ondemand/json_strict.hpp"
#include "wrenharbor_core/settings.hpp"
#include "wrenharbor_core/snapshot.hpp"

namespace wrenharbor_core::snapshot {

namespace {

FileEntry entry_of(const struct stat& s) {
  FileEntry out;
  out.size = static_cast<std::uint64_t>(s.st_size);
  std::int64_t sec = s.st_mtim.tv_sec;
  std::int64_t nsec = s.st_mtim.tv_nsec;
  if (sec < 0 && nsec > 0) {
    // The system writes -1.5 s as -2 s + 0.5 s; we keep -1 s and 0.5 s of distance.
    sec += 1;
    nsec = 1000000000 - nsec;
  }
  out.seconds = sec;
  out.nanos = static_cast<std::uint32_t>(nsec);
  return out;
}

// Depth first through one open folder; takes ownership of `fd`.
void walk(int fd, const std::string& prefix, const Snapshot::Filter& filter, Snapshot& out) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::string path = prefix;
  const std::size_t base = prefix.size();
  while (struct dirent* d = ::readdir(dir)) {
    const char* raw = d->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    std::string_view name(raw);
    std::string fixed;
    if (!ondemand::detail::valid_utf8(name)) {
      fixed = ondemand::detail::lossy_utf8(name);
      name = fixed;
    }
    if (is_junk(name)) continue;
    path.resize(base);
    if (base != 0) path += '/';
    path += name;
    struct stat s{};
    if (::fstatat(::dirfd(dir), raw, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(s.st_mode)) {
      if (filter(path)) out.files.insert_or_assign(path, entry_of(s));
    } else if (S_ISDIR(s.st_mode)) {
      int sub = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) walk(sub, path, filter, out);
    }
  }
  ::closedir(dir);
}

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
  int fd = ::open(local_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, "", filter, out);
  return out;
}

Snapshot Snapshot::take(const settings::Account& account) {
  return take(account.id, account.local_dir, [&account](std::string_view path) { return account.is_synced_path(path); });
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

std::string Snapshot::to_json() const {
  std::string out = "{\"remote\":" + jsonio::json_string(remote) +
                    ",\"local_dir\":" + jsonio::json_string(local_dir.native()) + ",\"files\":{";
  bool first = true;
  for (const auto& [path, entry] : files) {
    if (!first) out += ',';
    first = false;
    out += jsonio::json_string(path);
    out += ":[";
    out += std::to_string(entry.size);
    out += ',';
    out += std::to_string(entry.seconds);
    out += ',';
    out += std::to_string(entry.nanos);
    out += ']';
  }
  out += "}}";
  return out;
}

Result<void> Snapshot::save(const std::filesystem::path& file) const {
  return jsonio::save_atomically(file, to_json());
}

bool Snapshot::matches(std::string_view other_remote, const std::filesystem::path& other_dir) const {
  return remote == other_remote && components(local_dir.native()) == components(other_dir.native());
}

std::vector<FileChange> diff(const Snapshot& first, const Snapshot& second, ChangeKind new_kind,
                             ChangeKind gone_kind) {
  std::vector<FileChange> out;
  for (const auto& [path, entry] : second.files) {
    auto it = first.files.find(path);
    if (it == first.files.end() || it->second != entry) out.push_back({path, new_kind});
  }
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
