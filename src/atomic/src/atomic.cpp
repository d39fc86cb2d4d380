// First cut: temporary file beside the target, flushed, renamed over it.
#include "vetra_atomic/atomic.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vetra_atomic {

Status atomic_write(const std::filesystem::path& target, std::string_view content) {
  return WriteOptions{.public_new_file = true}.atomic_write(target, content);
}

Status WriteOptions::atomic_write(const std::filesystem::path& target, std::string_view content) const {
  auto tmp = target;
  // The temporary file sits in the target's own folder because rename cannot cross file systems;
  // "a.txt" in process 42 gives ".a.txt.42-0.vetra_tmp".
  tmp.replace_filename("." + target.filename().string() + "." + std::to_string(::getpid()) + "-0.vetra_tmp");
  // With O_EXCL the open fails if the name is already taken, so an existing file is not
  // overwritten.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, public_new_file ? 0666 : 0600);
  if (fd < 0) return std::unexpected(IoError(ErrorKind::Other, "cannot save " + target.string() + ": " + std::strerror(errno)));
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n <= 0) {
      // An interrupted write took no bytes, so the same call is repeated; a return of 0 counts as
      // failure.
      if (n < 0 && errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(IoError(ErrorKind::Other, "cannot save " + target.string()));
    }
    // A write may take only part: if 4 of 10 bytes went out, the next pass sends the remaining 6.
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  // Until this succeeds, the target keeps its old content.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return std::unexpected(IoError(ErrorKind::Other, "cannot save " + target.string() + ": " + std::strerror(errno)));
  }
  return {};
}

}  // namespace vetra_atomic
