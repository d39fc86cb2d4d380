/*
 * Wraps POSIX calls so that files are reached by name relative to an open folder descriptor, which
 * keeps pointing at the same folder even if its path is renamed meanwhile. A Dir owns its
 * descriptor: it starts from an absolute or relative path, hands out child Dirs, and closes the
 * descriptor when destroyed. Both ways of asking for a status go through one statx helper that
 * does not follow a final link. Failures come back as a FileError carrying the errno and its text.
 */
#include "wrenharbor_core/dirfd.hpp"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace wrenharbor_core::dirfd {

FileError FileError::system(int code) { return FileError(code, std::strerror(code)); }
FileError FileError::invalid_input(std::string text) { return FileError(EINVAL, std::move(text)); }
FileError FileError::not_found(std::string text) { return FileError(ENOENT, std::move(text)); }
FileError FileError::already_exists(std::string text) { return FileError(EEXIST, std::move(text)); }

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can overwrite
// it.
std::unexpected<FileError> last_error() { return std::unexpected(FileError::system(errno)); }

Type type_of_mode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return Type::File;
    case S_IFDIR: return Type::Folder;
    case S_IFLNK: return Type::Link;
    default: return Type::Other;
  }
}

Status from_statx(const struct statx& s) {
  Status out;
  out.type = type_of_mode(s.stx_mode);
  out.size = s.stx_size;
  out.dev = static_cast<std::uint64_t>(makedev(s.stx_dev_major, s.stx_dev_minor));
  out.ino = s.stx_ino;
  // The kernel sets a mask bit for what the filesystem supplied; without it the time stays unset
  // instead of reading as 1970.
  if (s.stx_mask & STATX_MTIME) out.modified = Time{s.stx_mtime.tv_sec, s.stx_mtime.tv_nsec};
  // Nanoseconds since the epoch in 128 bits: 1 s and 5 ns give 1000000005. A birth time before
  // 1970 is left out.
  if ((s.stx_mask & STATX_BTIME) && s.stx_btime.tv_sec >= 0)
    out.born = static_cast<Int128>(s.stx_btime.tv_sec) * 1000000000 + s.stx_btime.tv_nsec;
  return out;
}

FileResult<Status> statx_at(int fd, const char* name) {
  struct statx s{};
  // A link is reported as a link, not as its target, and the look-up does not trigger an
  // automount.
  if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &s) != 0)
    return last_error();
  return from_statx(s);
}

FileStatus check(int rc) {
  if (rc != 0) return last_error();
  return {};
}

}  // namespace

FileResult<Status> stat_path(const std::filesystem::path& path) { return statx_at(AT_FDCWD, path.c_str()); }

Dir::~Dir() {
  if (fd_ >= 0) ::close(fd_);
}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // Leaves the source without a descriptor, so its destructor cannot close the one just taken
    // over.
    other.fd_ = -1;
  }
  return *this;
}

FileResult<Dir> Dir::open(const std::filesystem::path& path) {
  // Unlike open_dir, this follows a link in the last component, so the starting folder itself may
  // be a link.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return Dir(fd);
}

FileResult<Dir> Dir::open_dir(const std::string& name) const {
  // O_NOFOLLOW makes a link in the place of the folder fail, so a recursive walk does not leave
  // the tree or loop through it.
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return Dir(fd);
}

FileResult<Status> Dir::stat(const std::string& name) const { return statx_at(fd_, name.c_str()); }

FileStatus Dir::create(const std::string& name, unsigned mode) const {
  // O_EXCL fails with EEXIST if the name is taken, so an existing file is neither opened nor
  // truncated.
  int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  ::close(fd);
  return {};
}

FileStatus Dir::mkdir(const std::string& name, unsigned mode) const {
  return check(::mkdirat(fd_, name.c_str(), mode));
}

FileStatus Dir::unlink(const std::string& name) const { return check(::unlinkat(fd_, name.c_str(), 0)); }

FileStatus Dir::rmdir(const std::string& name) const {
  return check(::unlinkat(fd_, name.c_str(), AT_REMOVEDIR));
}

FileStatus Dir::rename_noreplace(const std::string& from, const std::string& to) const {
  // The kernel checks and renames in one step: a taken target fails with EEXIST and is not
  // overwritten.
  return check(::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE));
}

FileResult<std::vector<Entry>> Dir::entries() const {
  // closedir closes the descriptor it was given, so the listing works on a duplicate and fd_ stays
  // open. The duplicate shares its read position with fd_, hence the rewind below; otherwise a
  // second listing would start where the last one ended.
  int copy = ::dup(fd_);
  if (copy < 0) return last_error();
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first because close may change errno.
    int code = errno;
    ::close(copy);
    return std::unexpected(FileError::system(code));
  }
  ::rewinddir(dir);
  std::vector<Entry> out;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      int code = errno;
      ::closedir(dir);
      if (code != 0) return std::unexpected(FileError::system(code));
      return out;
    }
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    Entry entry{name, Type::Other, 0};
    switch (d->d_type) {
      case DT_REG: entry.type = Type::File; break;
      case DT_DIR: entry.type = Type::Folder; break;
      case DT_LNK: entry.type = Type::Link; break;
      case DT_UNKNOWN: {
        struct stat s{};
        // Some filesystems give no type in the listing, so it is asked for here. A failure is kept
        // in the entry and the listing goes on.
        if (::fstatat(fd_, name, &s, AT_SYMLINK_NOFOLLOW) == 0)
          entry.type = type_of_mode(s.st_mode);
        else
          entry.error = errno;
        break;
      }
      default: entry.type = Type::Other; break;
    }
    out.push_back(std::move(entry));
  }
}

}  // namespace wrenharbor_core::dirfd
