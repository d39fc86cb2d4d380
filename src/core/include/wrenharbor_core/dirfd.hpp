#pragma once
// Directory handles. Every file operation below an account folder goes through an open
// folder and one name inside it, and never follows a symbolic link: folders on the way are
// opened with O_NOFOLLOW, statuses are read with AT_SYMLINK_NOFOLLOW.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wrenharbor_core/error.hpp"

namespace wrenharbor_core::dirfd {

// Signed 128-bit integer (birth times in nanoseconds).
__extension__ typedef __int128 Int128;

// A file error: the system's own error (errno and its text), or one of three kinds of our
// own, which carry the errno values EINVAL (invalid input), ENOENT (not found) and EEXIST
// (already exists) so that callers test them the same way as the system's.
class FileError {
 public:
  static FileError system(int code);
  static FileError invalid_input(std::string text);
  static FileError not_found(std::string text);
  static FileError already_exists(std::string text);

  int code() const { return code_; }
  bool not_found() const { return code_ == ENOENT; }
  bool already_exists() const { return code_ == EEXIST; }
  bool invalid_input() const { return code_ == EINVAL; }
  const std::string& message() const { return message_; }
  Error error() const { return Error(message_); }

 private:
  FileError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  int code_;
  std::string message_;
};

template <class T>
using FileResult = std::expected<T, FileError>;
using FileStatus = FileResult<void>;

enum class Type : std::uint8_t { File, Folder, Link, Other };

// A point in time as seconds and nanoseconds since the Unix epoch.
struct Time {
  std::int64_t sec = 0;
  std::uint32_t nsec = 0;
  auto operator<=>(const Time&) const = default;
};

// The status of one item, read without following a symbolic link.
struct Status {
  Type type = Type::Other;
  std::uint64_t size = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::optional<Time> modified;
  // Birth time in nanoseconds since the epoch; none when the file system has none or
  // reports one before the epoch.
  std::optional<Int128> born;
};

// One folder entry with the type of the entry itself (a link is a link).
struct Entry {
  std::string name;
  Type type = Type::Other;
  // When the folder did not give the type and reading the status failed: that errno.
  int error = 0;
};

// The status of an absolute path (a final link is not followed).
FileResult<Status> stat_path(const std::filesystem::path& path);

// An open folder. Move-only; the descriptor is closed with the value.
class Dir {
 public:
  Dir() = default;
  explicit Dir(int fd) : fd_(fd) {}
  ~Dir();
  Dir(Dir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // Opens a folder by its path; links inside the path itself are followed.
  static FileResult<Dir> open(const std::filesystem::path& path);

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Opens the sub-folder `name`; a link in its place makes this fail.
  FileResult<Dir> open_dir(const std::string& name) const;
  FileResult<Status> stat(const std::string& name) const;
  // Creates an empty file exclusively (fails when the name exists) and closes it.
  FileStatus create(const std::string& name, unsigned mode = 0666) const;
  FileStatus mkdir(const std::string& name, unsigned mode = 0777) const;
  FileStatus unlink(const std::string& name) const;
  FileStatus rmdir(const std::string& name) const;
  // Renames within this folder without ever replacing an existing item.
  FileStatus rename_noreplace(const std::string& from, const std::string& to) const;
  // The entries of the folder but "." and "..", in the order the folder gives them.
  FileResult<std::vector<Entry>> entries() const;

 private:
  int fd_ = -1;
};

}  // namespace wrenharbor_core::dirfd
