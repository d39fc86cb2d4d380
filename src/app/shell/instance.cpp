// The single-instance guard and the hand-over of a second start's request.

#include "shell/instance.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "wrenharbor_core/settings.hpp"

namespace wrenharbor::instance {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole content written to a new or truncated file; the system's text on failure.
std::expected<void, std::string> write_whole(const fs::path& file, std::string_view content) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_text(errno));
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      int error = written < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(system_text(error));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return std::unexpected(system_text(errno));
  return {};
}

// The whole content of a file, or none when it cannot be read.
std::optional<std::string> read_whole(const fs::path& file) {
  // Never through a link, and never waiting on something that is not a file (a pipe).
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

char letter(FileAction action) {
  switch (action) {
    case FileAction::Open: return 'o';
    case FileAction::FreeUp: return 'f';
    case FileAction::Download: return 'd';
  }
  return 'o';
}

std::optional<FileAction> action_of_letter(char code) {
  if (code == 'o') return FileAction::Open;
  if (code == 'f') return FileAction::FreeUp;
  if (code == 'd') return FileAction::Download;
  return std::nullopt;
}

// A second start without files: the marker asks the running instance to show its window.
std::expected<std::optional<ShowRequest>, std::string> hand_over_show(const fs::path& show_path) {
  if (auto written = write_whole(show_path, ""); !written) return std::unexpected(written.error());
  return std::optional<ShowRequest>{};
}

// A second start with files: one request file per action, each written under a name
// beginning with "." and renamed into place, so the running instance never reads half a file.
std::expected<std::optional<ShowRequest>, std::string> hand_over_files(const fs::path& requests_dir,
                                                                       const std::vector<FileRequest>& actions) {
  std::error_code error;
  fs::create_directories(requests_dir, error);
  if (error) return std::unexpected(error.message());
  const pid_t pid = ::getpid();
  for (std::size_t position = 0; position < actions.size(); ++position) {
    const std::string name = request_name(pid, position);
    const fs::path partial = requests_dir / ("." + name);
    std::string content(1, letter(actions[position].first));
    content += actions[position].second.native();
    if (auto written = write_whole(partial, content); !written) return std::unexpected(written.error());
    if (::rename(partial.c_str(), (requests_dir / name).c_str()) != 0) return std::unexpected(system_text(errno));
  }
  return std::optional<ShowRequest>{};
}

}  // namespace

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string request_name(pid_t pid, std::size_t position) {
  return std::to_string(pid) + "-" + std::to_string(position);
}

std::expected<std::optional<ShowRequest>, std::string> start(const fs::path& settings_dir,
                                                             const std::vector<FileRequest>& actions) {
  if (auto made = wrenharbor_core::settings::create_private_dir(settings_dir); !made)
    return std::unexpected(made.error().message());
  const fs::path lock_path = settings_dir / "instance.lock";
  LockFile lock(::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (lock.fd() < 0) return std::unexpected(system_text(errno));

  ShowRequest request{settings_dir / "show-window", settings_dir / "open-requests", std::nullopt, LockFile()};
  if (::flock(lock.fd(), LOCK_EX | LOCK_NB) == 0) {
    // No other instance: whatever an earlier run left is stale and is not acted on.
    std::error_code ignored;
    fs::remove(request.show_path, ignored);
    fs::remove_all(request.requests_dir, ignored);
    request.lock = std::move(lock);
    return std::optional<ShowRequest>(std::move(request));
  }
  if (errno != EWOULDBLOCK) return std::unexpected(system_text(errno));
  if (actions.empty()) return hand_over_show(request.show_path);
  return hand_over_files(request.requests_dir, actions);
}

std::vector<FileRequest> ShowRequest::take_open() {
  std::vector<FileRequest> found;
  DIR* dir = ::opendir(requests_dir.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // "." and ".." and files still being written.
    if (name.starts_with(".")) continue;
    const fs::path file = requests_dir / std::string(name);
    auto content = read_whole(file);
    if (!content) continue;
    // Deleted before it is acted on, so an action is taken at most once.
    if (::unlink(file.c_str()) != 0) continue;
    if (content->empty()) continue;
    auto action = action_of_letter((*content)[0]);
    if (!action) continue;
    found.emplace_back(*action, fs::path(content->substr(1)));
  }
  ::closedir(dir);
  return found;
}

std::vector<FileRequest> files_of_args(const std::vector<std::string>& args) {
  std::vector<FileRequest> found;
  FileAction current = FileAction::Open;
  for (const auto& arg : args) {
    if (arg == "--open") {
      current = FileAction::Open;
    } else if (arg == "--free-up") {
      current = FileAction::FreeUp;
    } else if (arg == "--download") {
      current = FileAction::Download;
    } else if (!arg.starts_with("--")) {
      found.emplace_back(current, fs::path(arg));
    }
  }
  return found;
}

}  // namespace wrenharbor::instance
