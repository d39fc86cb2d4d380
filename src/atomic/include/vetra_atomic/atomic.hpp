#pragma once
// Atomic replacement of a file's whole content: readers and crashes see either the
// old or the new content, never a mix.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vetra_atomic {

enum class ErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  NotADirectory,
  ReadOnlyFilesystem,
  InvalidInput,
  StorageFull,
  QuotaExceeded,
  CrossesDevices,
  Unsupported,
  WouldBlock,
  WriteZero,
  Interrupted,
  Other,
};

// A failed save: a kind and one English sentence (beginning "cannot save " for the
// failures of a save) that says where the content is and whether the file was touched.
class IoError {
 public:
  IoError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

 private:
  ErrorKind kind_;
  std::string message_;
};

using Status = std::expected<void, IoError>;

// Replaces the file's content; a file that does not exist yet gets mode 0666 before the umask.
Status atomic_write(const std::filesystem::path& target, std::string_view content);

struct WriteOptions {
  bool public_new_file = false;
  bool overwrite_in_place = false;

  Status atomic_write(const std::filesystem::path& target, std::string_view content) const;
};

}  // namespace vetra_atomic
