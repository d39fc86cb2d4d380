#pragma once
// Atomic replacement of a file's whole content: readers and crashes see either the
// old or the new content, never a mix.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The kind of an operating-system error number.
ErrorKind kind_from_errno(int err);

class IoError;

// What a failed save carries besides its kind and text.
struct PlainMessage {};
// Writing the content failed; `inner` is the error of the write.
struct BytesError {
  std::shared_ptr<const IoError> inner;
};
// Producing the content failed for a reason of the producer's own.
struct CallbackError {};
// A failure of the in-place path, naming where the copies of the content are.
struct RecoveryError {};
// The content is at `path`, but its folder could not be flushed (`source`).
struct NotFlushed {
  std::filesystem::path path;
  std::shared_ptr<const IoError> source;
};
using Payload = std::variant<PlainMessage, BytesError, CallbackError, RecoveryError, NotFlushed>;

// A failed save: a kind and one English sentence (beginning "cannot save " for the
// failures of a save) that says where the content is and whether the file was touched.
class IoError {
 public:
  IoError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  IoError(ErrorKind kind, std::string message, Payload payload)
      : kind_(kind), message_(std::move(message)), payload_(std::move(payload)) {}

  // An operating-system error: the kind of the number and the system's text for it.
  static IoError from_errno(int err);
  static IoError bytes(IoError inner);
  static IoError not_flushed(std::filesystem::path path, IoError source);

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const Payload& payload() const { return payload_; }
  // The error this one wraps: the write error of a BytesError, the folder flush of a
  // NotFlushed; null for the sentence errors.
  const IoError* source() const;

 private:
  ErrorKind kind_;
  std::string message_;
  Payload payload_;
};

using Status = std::expected<void, IoError>;

// An open file descriptor, closed when the value goes away.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close();

 private:
  int fd_ = -1;
};

// What a save knows about the file it replaces, read once (following links) before writing.
struct TargetRecord {
  bool exists = false;
  mode_t mode = 0;  // type bits and the twelve permission bits
  gid_t gid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<struct statx_timestamp> birth;  // when the volume records one

  bool is_regular() const { return exists && S_ISREG(mode); }
};

// The file operations of a save. RealFs is the file system; tests put another behind it.
class AtomicFs {
 public:
  virtual ~AtomicFs() = default;
  // Creates a new file exclusively for writing: 0666 before the umask when `public_mode`,
  // else 0600.
  virtual std::expected<File, IoError> create_new(const std::filesystem::path& path, bool public_mode) = 0;
  // The same, told about the file that will be replaced (a regular file), if any.
  virtual std::expected<File, IoError> create_new_keeping(const std::filesystem::path& path, bool public_mode,
                                                          const TargetRecord* target) = 0;
  // Flushes the file's data and metadata to the storage device.
  virtual Status sync(const File& file) = 0;
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Status hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) = 0;
  virtual Status remove(const std::filesystem::path& path) = 0;
  // Flushes a folder; a folder that may be written but not read answers Unsupported.
  virtual Status sync_dir(const std::filesystem::path& dir) = 0;
  virtual Status set_permissions(const File& file, mode_t mode) = 0;
  virtual Status set_group(const File& file, gid_t gid) = 0;
};

class RealFs : public AtomicFs {
 public:
  std::expected<File, IoError> create_new(const std::filesystem::path& path, bool public_mode) override;
  std::expected<File, IoError> create_new_keeping(const std::filesystem::path& path, bool public_mode,
                                                  const TargetRecord* target) override;
  Status sync(const File& file) override;
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) override;
  Status remove(const std::filesystem::path& path) override;
  Status sync_dir(const std::filesystem::path& dir) override;
  Status set_permissions(const File& file, mode_t mode) override;
  Status set_group(const File& file, gid_t gid) override;
};

// The one RealFs that the plain entry points use.
RealFs& real_fs();

// Replaces the file's content; a file that does not exist yet gets mode 0666 before the umask.
Status atomic_write(const std::filesystem::path& target, std::string_view content);
// The same over another file-system interface, retrying a rename refused with permission
// denied `retries` times, sleeping `first_delay_ms` (at most 200 ms) and then twice the
// previous sleep (at most 200 ms) before each retry.
Status atomic_write_custom(AtomicFs& fs, std::uint64_t first_delay_ms, std::uint32_t retries,
                           const std::filesystem::path& target, std::string_view content);

struct WriteOptions {
  // A file that does not exist yet is created with mode 0666 before the umask (else 0600).
  bool public_new_file = false;
  // When the folder allows no temporary file or no rename, the content is staged in the
  // system's temporary folder and copied over the existing file, with recovery copies.
  bool overwrite_in_place = false;

  Status atomic_write(const std::filesystem::path& target, std::string_view content) const;
  Status atomic_write_custom(AtomicFs& fs, std::uint64_t first_delay_ms, std::uint32_t retries,
                             const std::filesystem::path& target, std::string_view content) const;
};

// Writes the content into the open temporary file. A failure of the write itself should be
// returned as IoError::bytes(...); any other error counts as the producer's own.
using Fill = std::function<Status(const File& file)>;

// The one procedure behind every entry point above.
Status replace_with_options(const WriteOptions& options, AtomicFs& fs, std::uint64_t first_delay_ms,
                            std::uint32_t retries, const std::filesystem::path& target, const Fill& fill);

// The temporary name for a file name: ".{name}.{pid}-{counter}.vetra_tmp", the name made
// valid UTF-8 and cut to at most 128 bytes; advances the process-wide counter.
std::string temp_name(const std::filesystem::path& file_name);

// A minimum age for the sweep.
struct Age {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// Removes the temporary files of saves that died, found in `dir` and last modified at least
// `min_age` ago. Returns how many were removed; fails only when the folder cannot be listed.
std::expected<std::size_t, IoError> sweep_temp_files(const std::filesystem::path& dir, Age min_age);

}  // namespace vetra_atomic
