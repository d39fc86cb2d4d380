// The freedesktop.org Trash: an item goes to "files/<name>" of a Trash folder, described by
// "info/<name>.trashinfo" with its original path and the time of deletion. The info file
// is created exclusively first, so that two programs never pick the same name.

#include "wrenharbor_core/trash.hpp"

#include <climits>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::engine {

namespace {

namespace fs = std::filesystem;

std::unexpected<Error> system_error(int code) { return std::unexpected(Error(std::strerror(code))); }

std::optional<fs::path> home_trash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return fs::path(data) / "Trash";
  auto home = settings::home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / "Trash";
}

// Makes the folder and its missing parents with mode 0700; existing ones stay as they are.
int make_dirs(const fs::path& dir) {
  fs::path at;
  for (const auto& part : dir) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat s{};
  if (::stat(dir.c_str(), &s) != 0) return errno;
  return S_ISDIR(s.st_mode) ? 0 : ENOTDIR;
}

// A path as a URI path: every byte but letters, digits, "/" and "-_.~" percent-encoded.
std::string uri_path(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string deletion_date() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The name of an item in the Trash: its own name, shortened when the info file's name
// ("{name}.{n}.trashinfo") would not fit a file name. The end of the name (its extension)
// is kept and the cut never splits a character; the info file keeps the whole path.
std::string trash_name(const std::string& name) {
  constexpr std::size_t room = NAME_MAX - std::string_view(".trashinfo").size() - std::string_view(".9999").size();
  if (name.size() <= room) return name;
  std::string tail;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
    tail = name.substr(dot);
  std::size_t cut = room - tail.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + tail;
}

// Moves `item` into the Trash folder `trash`; `recorded` is the path the info file names.
Result<void> trash_into(const fs::path& trash, const fs::path& item, const std::string& recorded) {
  const fs::path files = trash / "files";
  const fs::path info = trash / "info";
  if (int code = make_dirs(files); code != 0) return system_error(code);
  if (int code = make_dirs(info); code != 0) return system_error(code);
  const std::string name = trash_name(item.filename().string());
  const std::string text = "[Trash Info]\nPath=" + uri_path(recorded) + "\nDeletionDate=" + deletion_date() + "\n";
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    fs::path info_file = info / (candidate + ".trashinfo");
    int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return system_error(errno);
    }
    bool written = write_all(fd, text);
    int write_error = errno;
    ::close(fd);
    if (!written) {
      ::unlink(info_file.c_str());
      return system_error(write_error);
    }
    fs::path target = files / candidate;
    if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    int code = errno;
    ::unlink(info_file.c_str());
    if (code != EEXIST) return system_error(code);
  }
  return system_error(EEXIST);
}

// The top folder of the file system that holds `path`.
fs::path top_dir(const fs::path& path, dev_t device) {
  fs::path at = path.parent_path();
  while (at.has_relative_path()) {
    struct stat s{};
    if (::stat(at.parent_path().c_str(), &s) != 0 || s.st_dev != device) break;
    at = at.parent_path();
  }
  return at;
}

// The Trash of another file system: "$topdir/.Trash/$uid" when the administrator made a
// sticky ".Trash" (not a link), else "$topdir/.Trash-$uid", which must be our own folder.
Result<void> trash_on(const fs::path& top, const fs::path& item) {
  const std::string uid = std::to_string(::getuid());
  std::string recorded = item.lexically_relative(top).string();
  struct stat s{};
  fs::path shared = top / ".Trash";
  if (::lstat(shared.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && (s.st_mode & S_ISVTX) != 0) {
    fs::path own = shared / uid;
    if (make_dirs(own) == 0 && ::lstat(own.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::getuid()) {
      if (auto moved = trash_into(own, item, recorded)) return moved;
    }
  }
  fs::path own = top / (".Trash-" + uid);
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return system_error(errno);
  if (::lstat(own.c_str(), &s) != 0) return system_error(errno);
  if (!S_ISDIR(s.st_mode) || s.st_uid != ::getuid()) return system_error(EPERM);
  return trash_into(own, item, recorded);
}

}  // namespace

Result<void> move_to_trash(const fs::path& path) {
  std::error_code ec;
  fs::path item = fs::absolute(path, ec);
  if (ec) return system_error(ec.value());
  while (!item.has_filename() && item.has_relative_path()) item = item.parent_path();  // "a/b/" names b
  struct stat item_status{};
  if (::lstat(item.c_str(), &item_status) != 0) return system_error(errno);
  if (!item.has_relative_path()) return system_error(EINVAL);

  auto home = home_trash();
  if (home) {
    // The home Trash serves the items of its own file system; it is made when missing.
    fs::path existing = *home;
    struct stat home_status{};
    while (::stat(existing.c_str(), &home_status) != 0 && existing.has_relative_path()) existing = existing.parent_path();
    if (home_status.st_dev == item_status.st_dev) return trash_into(*home, item, item.string());
  }
  return trash_on(top_dir(item, item_status.st_dev), item);
}

}  // namespace wrenharbor_core::engine
