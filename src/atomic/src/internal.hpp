#pragma once
// Pieces shared by the save, the in-place path and the sweep.

#include "vetra_atomic/atomic.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

namespace vetra_atomic::detail {

inline std::unexpected<IoError> fail(IoError e) { return std::unexpected(std::move(e)); }
inline std::unexpected<IoError> fail_errno(int err) { return std::unexpected(IoError::from_errno(err)); }
inline std::unexpected<IoError> fail_msg(ErrorKind kind, std::string text) {
  return std::unexpected(IoError(kind, std::move(text)));
}

// Text of a path for a sentence.
inline std::string show(const std::filesystem::path& p) { return p.string(); }

// The parent folder of a path, "." when it has none.
std::filesystem::path parent_or_dot(const std::filesystem::path& p);

// Device and inode of a file.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// Removes a temporary or staged file, but only while the name still holds the file that
// this save made (`id`); without an identity, only when the name cannot be queried.
void remove_stage(AtomicFs& fs, const std::filesystem::path& tmp, const std::optional<Identity>& id);

// Status calls with an error value instead of errno.
std::expected<struct stat, IoError> stat_of(const std::filesystem::path& p, bool follow);
std::expected<struct stat, IoError> stat_of(const File& f);

// Writes every byte, retrying interrupted writes; a write that takes nothing fails with
// "failed to write whole buffer" (kind write zero).
Status write_all(int fd, std::string_view bytes);
// Copies the whole content of `from` (read from offset 0) to `to` at its current offset.
Status copy_content(int from, int to);

// The folder flush of a finished save: failures of kind invalid input or unsupported are
// the volume's way of saying it has nothing to flush and count as success.
Status sync_dir_lenient(AtomicFs& fs, const std::filesystem::path& dir);

// The sentence builders. `path` is the target as the caller gave it.
IoError write_error(const IoError& e, const std::filesystem::path& path, const std::filesystem::path& dir,
                    bool existed);
IoError fill_error(const IoError& e, const std::filesystem::path& path, bool existed);
IoError rename_error(const IoError& e, const std::filesystem::path& path, bool existed);
IoError read_only_error(const IoError& e, const std::filesystem::path& path);
IoError permissions_error(const IoError& e, const std::filesystem::path& path);
IoError attributes_error(const IoError& e, const std::filesystem::path& path);
IoError written_error(const IoError& e, const std::filesystem::path& path);

// Copies the replaced file's extended attributes (and, where the system can set one, its
// creation time) to the new file.
Status keep_attributes(const std::filesystem::path& replaced, const File& to, const TargetRecord& record);

// The overwrite in place, run with the content already in `staged`.
struct InPlace {
  AtomicFs& fs;
  std::filesystem::path given;      // the target as the caller named it
  std::filesystem::path target;     // the resolved target
  const TargetRecord* record;       // when the target existed at the start
  bool public_mode;
  IoError reason;                   // why the plain save could not finish
  std::filesystem::path staged;
  std::optional<Identity> staged_id;
};
Status write_over(const InPlace& job);

// The system's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path system_temp_dir();

}  // namespace vetra_atomic::detail
