// The real file system behind a save, and the small file helpers the save uses directly.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "internal.hpp"

namespace vetra_atomic {

using detail::fail_errno;

namespace {

// A full flush of data and metadata. Linux has no stronger request than fsync (the
// drive-cache flush that some systems offer separately is part of it); a file that cannot
// be fsynced still gets its data flushed.
Status sync_file(int fd) {
  while (::fsync(fd) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    // Other errors are returned as they are; EINVAL, for one, becomes InvalidInput, which
    // sync_dir_lenient accepts for folders.
    if (err != ENOTSUP && err != ENOTTY) return fail_errno(err);
    while (::fdatasync(fd) != 0) {
      if (errno != EINTR) return fail_errno(errno);
    }
    // fdatasync succeeded, so the outer loop must not ask fsync again.
    break;
  }
  return {};
}

}  // namespace

std::expected<File, IoError> RealFs::create_new(const std::filesystem::path& path, bool public_mode) {
  // O_EXCL makes creation and the test for an existing name one step; a symbolic link at the name
  // fails too. The process's umask can still reduce the 0666.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, public_mode ? 0666 : 0600);
  if (fd < 0) return fail_errno(errno);
  return File(fd);
}

std::expected<File, IoError> RealFs::create_new_keeping(const std::filesystem::path& path, bool public_mode,
                                                        const TargetRecord*) {
  // The record is not used. Naming the class fixes the call to this create_new, even in a subclass
  // that overrides it.
  return RealFs::create_new(path, public_mode);
}

Status RealFs::sync(const File& file) { return sync_file(file.fd()); }

Status RealFs::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Replaces an existing `to` in one step. It cannot cross volumes: EXDEV becomes CrossesDevices,
  // which rename_error has a sentence for.
  if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno(errno);
  return {};
}

Status RealFs::hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
  // Fails if `link` already exists, so keep_new cannot replace an older recovery copy this way.
  if (::link(existing.c_str(), link.c_str()) != 0) return fail_errno(errno);
  return {};
}

Status RealFs::remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail_errno(errno);
  return {};
}

Status RealFs::sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    IoError err = IoError::from_errno(errno);
    if (err.kind() == ErrorKind::PermissionDenied) {
      // A folder we may write into but not read: nothing we can flush from here.
      struct stat st;
      // Querying "." inside the folder needs the right to enter it, so success shows that it
      // exists and only reading is refused. The kind then becomes Unsupported, which
      // sync_dir_lenient counts as success.
      if (::stat((dir / ".").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::unexpected(IoError(ErrorKind::Unsupported, err.message()));
    }
    return std::unexpected(std::move(err));
  }
  File f(fd);
  return sync_file(f.fd());
}

Status RealFs::set_permissions(const File& file, mode_t mode) {
  // Works on the open file, so a changed name cannot redirect it, and unlike at creation the umask
  // does not apply.
  if (::fchmod(file.fd(), mode) != 0) return fail_errno(errno);
  return {};
}

Status RealFs::set_group(const File& file, gid_t gid) {
  // A user id of -1 leaves the owner as it is.
  if (::fchown(file.fd(), static_cast<uid_t>(-1), gid) != 0) return fail_errno(errno);
  return {};
}

RealFs& real_fs() {
  // Built on the first call and shared from then on; the language makes that first construction
  // thread-safe.
  static RealFs fs;
  return fs;
}

namespace detail {

std::filesystem::path parent_or_dot(const std::filesystem::path& p) {
  auto parent = p.parent_path();
  // A bare name such as a.txt has an empty parent, and an empty path cannot be opened for the
  // folder flush.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

std::expected<struct stat, IoError> stat_of(const std::filesystem::path& p, bool follow) {
  struct stat st;
  int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
  if (rc != 0) return fail_errno(errno);
  return st;
}

std::expected<struct stat, IoError> stat_of(const File& f) {
  struct stat st;
  if (::fstat(f.fd(), &st) != 0) return fail_errno(errno);
  return st;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    // Trying again after a write of zero bytes could loop forever.
    if (n == 0) return fail_msg(ErrorKind::WriteZero, "failed to write whole buffer");
    // A write may take only part: if 4 of 10 bytes went out, the next round offers the remaining
    // 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status copy_content(int from, int to) {
  char buf[64 * 1024];
  off_t offset = 0;
  for (;;) {
    // pread leaves the source's own offset alone, so overwrite_target can read the staged file
    // once for the recovery copy and again for the target without rewinding it.
    ssize_t n = ::pread(from, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    // The end is found by reading, not from a size taken earlier, so content appended during the
    // copy is included.
    if (n == 0) return {};
    if (auto w = write_all(to, std::string_view(buf, static_cast<size_t>(n))); !w) return w;
    offset += n;
  }
}

Status sync_dir_lenient(AtomicFs& fs, const std::filesystem::path& dir) {
  auto r = fs.sync_dir(dir);
  // Only these two kinds are forgiven; anything else, such as a missing folder or an I/O error,
  // still reaches the caller.
  if (!r && (r.error().kind() == ErrorKind::InvalidInput || r.error().kind() == ErrorKind::Unsupported)) return {};
  return r;
}

std::filesystem::path system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, since an empty path names no folder.
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

}  // namespace detail
}  // namespace vetra_atomic
