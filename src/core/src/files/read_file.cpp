// The one reader of the application's work and state files: non-blocking, regular files
// only, capped.
#include "wrenharbor_core/read_file.hpp"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "wrenharbor_core/unique_fd.hpp"

namespace wrenharbor_core::files {

namespace {

// Closes the descriptor at the end of the read, on every path.
using Fd = wrenharbor_core::UniqueFd;

std::unexpected<dirfd::FileError> system_error(int code) { return std::unexpected(dirfd::FileError::system(code)); }

// O_NOFOLLOW answers a link at the path with the same error as a loop of links on the way:
// only the link itself gets the plainer sentence.
dirfd::FileError open_error(const std::filesystem::path& path, int code, Links links) {
  struct stat status {};
  if (code == ELOOP && links == Links::Refuse && ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    return dirfd::FileError::invalid_input("a symbolic link stands in the place of the file");
  return dirfd::FileError::system(code);
}

// Moves the bytes read so far into a larger buffer and wipes the old one.
void grow(std::string& buffer, std::size_t length, std::size_t room) {
  std::string larger(room, '\0');
  std::copy_n(buffer.data(), length, larger.data());
  ::explicit_bzero(buffer.data(), buffer.size());
  buffer.swap(larger);
}

}  // namespace

dirfd::FileResult<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes, Links links) {
  // Non-blocking: opening a named pipe waits for a writer otherwise, and reading it too.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) return std::unexpected(open_error(path, errno, links));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return system_error(errno);
  if (S_ISDIR(status.st_mode)) return system_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return std::unexpected(dirfd::FileError::invalid_input("not a regular file"));
  if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > max_bytes) return system_error(EFBIG);

  // Room for the whole file and one byte more, which tells a file that grew since its status.
  std::string buffer(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == buffer.size()) {
      if (length > max_bytes) {
        ::explicit_bzero(buffer.data(), buffer.size());
        return system_error(EFBIG);
      }
      grow(buffer, length, std::min(std::max<std::size_t>(buffer.size() * 2, 4096), max_bytes + 1));
    }
    const ssize_t got = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::explicit_bzero(buffer.data(), buffer.size());
      return system_error(code);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > max_bytes) {
    ::explicit_bzero(buffer.data(), buffer.size());
    return system_error(EFBIG);
  }
  buffer.resize(length);  // shrinking keeps the buffer in place
  return buffer;
}

}  // namespace wrenharbor_core::files
