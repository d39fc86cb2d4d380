#pragma once
// The one reader of the application's work and state files. What stands at such a path is
// not always what the application wrote there: a named pipe would hold the engine's thread
// until someone writes into it, a link to a device would feed it without end. The reader
// never waits, reads only regular files and stops at a cap that suits the kind of file.

#include <cstddef>
#include <filesystem>
#include <string>

#include "wrenharbor_core/dirfd.hpp"

namespace wrenharbor_core::files {

// Whether a symbolic link at the path itself is followed. Files that only the application
// or rclone write are never links; the settings file or another program's configuration may
// be one (a dotfile manager links them).
enum class Links { Follow, Refuse };

// Caps on the bytes read. Lock, key and checksum files hold a few hundred bytes; settings
// and other programs' configuration files a few; listings, snapshots and on-demand records
// grow with the number of files of an account.
inline constexpr std::size_t small_file_cap = std::size_t{64} << 10;
inline constexpr std::size_t text_file_cap = std::size_t{16} << 20;
inline constexpr std::size_t large_file_cap = std::size_t{1} << 30;

// The whole content of the regular file at `path`. Errors: the system's (ENOENT, EACCES, a
// loop of links, EISDIR for a folder, EFBIG for a file larger than `max_bytes`), and
// EINVAL with its own text for something that is not a regular file or, with
// `Links::Refuse`, a symbolic link. A buffer that has to grow is wiped before it is given
// back, so that a key file leaves no copy of itself behind.
dirfd::FileResult<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes, Links links);

}  // namespace wrenharbor_core::files
