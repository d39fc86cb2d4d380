// One save: a temporary file beside the target, given the target's group, mode and
// attributes, flushed, renamed over the target, and the folder flushed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "internal.hpp"

namespace vetra_atomic {

using namespace detail;
namespace fs = std::filesystem;

namespace {

// resolve_links gives up on reading its 40th link, so a chain of 39 links still resolves. The
// bound is also what ends a loop such as a -> b -> a.
constexpr int kMaxLinks = 40;
constexpr int kTempNameTries = 8;
constexpr size_t kNameListBytes = 64 * 1024;
constexpr size_t kMaxAttributes = 1024;
constexpr size_t kMaxValueBytes = 16 * 1024 * 1024;
constexpr size_t kMaxTotalBytes = 64 * 1024 * 1024;
constexpr std::string_view kProvenance = "com.apple.provenance";

// readlink cuts a long text short without an error and adds no NUL. A result that fills the buffer
// may therefore be incomplete and is read again with twice the room: a text of exactly 256 bytes
// is returned only from the 512-byte buffer.
std::expected<std::string, IoError> read_link(const fs::path& p) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return fail_errno(errno);
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Follows a chain of symbolic links to the file that will receive the content.
std::expected<fs::path, IoError> resolve_links(const fs::path& given) {
  fs::path p = given;
  for (int links = 0;;) {
    struct stat st;
    // A failing lstat ends the walk as well, so a link to a file that does not exist yet resolves
    // to the path it names, and the save creates the file there.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    auto text = read_link(p);
    if (!text) return fail_msg(text.error().kind(), "cannot save " + show(given) + ": " + text.error().message());
    if (++links == kMaxLinks)
      return fail_msg(ErrorKind::InvalidInput, "cannot save " + show(given) + ": too many levels of symbolic links");
    // Relative link text counts from the folder that holds the link, not from the working folder:
    // /a/link with the text "b/f" becomes /a/b/f. A bare link name has no parent path, so its text
    // is used as it is.
    fs::path next(*text);
    if (next.is_relative() && p.has_parent_path())
      p = p.parent_path() / next;
    else
      p = next;
  }
}

// dir is never empty: it is "." for a bare name and "/" for a file directly under the root, so dir
// / name can be used to build a sibling path.
struct Split {
  fs::path target;  // the resolved path without trailing "/" or "/."
  fs::path dir;
  fs::path name;
};

// Cuts the resolved path at its last slash after trimming its end. "docs/notes/." loses the dot,
// then the slash, and splits into "docs" and "notes". The path as given serves only for the error
// message.
std::expected<Split, IoError> split(const fs::path& given, const fs::path& resolved) {
  std::string s = resolved.native();
  while (s.size() > 1) {
    if (s.ends_with('/'))
      s.pop_back();
    else if (s.ends_with("/."))
      s.pop_back();
    else
      break;
  }
  size_t slash = s.rfind('/');
  std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  // "/" is not trimmed and leaves an empty name, while "." and ".." name folders. None of them can
  // be the target of a rename, so they are refused before anything is created.
  if (name.empty() || name == "." || name == "..")
    return fail_msg(ErrorKind::InvalidInput, show(given) + ": not a file path");
  std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = slash == std::string::npos ? "." : "/";
  return Split{fs::path(s), fs::path(dir), fs::path(name)};
}

// Any statx failure returns the default record, so the rest of the save takes the path for a new
// file. The flags are 0, so a link that appeared at the path after resolve_links would be followed
// here.
TargetRecord read_record(const fs::path& target) {
  TargetRecord rec;
  struct statx sx;
  if (::statx(AT_FDCWD, target.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return rec;
  rec.exists = true;
  rec.mode = sx.stx_mode;
  rec.gid = sx.stx_gid;
  rec.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  rec.ino = sx.stx_ino;
  // Not every file system reports a birth time. The mask tells whether stx_btime was filled in.
  if (sx.stx_mask & STATX_BTIME) rec.birth = sx.stx_btime;
  return rec;
}

// Device and inode together tell one file from another whatever its name. Taken from the open
// descriptor, they describe the file this save created even if its name has since been given to
// another one.
std::optional<Identity> identity_of(const File& f) {
  auto st = stat_of(f);
  if (!st) return std::nullopt;
  return Identity{st->st_dev, st->st_ino};
}

IoError unreadable() {
  return IoError(ErrorKind::PermissionDenied, "the file can't be read, so its extended attributes can't be copied");
}

// Copies every extended attribute of `from` to `to`, within the limits above.
Status copy_xattrs_from(int from, int to) {
  std::vector<char> names(kNameListBytes, '\0');
  // The names come back as one block, each ended by a NUL, and len counts those NULs. The loop
  // below walks that block.
  ssize_t len = ::flistxattr(from, names.data(), names.size());
  if (len < 0) {
    // Linux answers E2BIG instead of ERANGE when the names exceed its 64 KiB list limit.
    if (errno == ERANGE || errno == E2BIG) return fail_msg(ErrorKind::Other, "the extended attribute names exceed 64 KiB");
    // A source volume without extended attributes has nothing to copy, which counts as success.
    if (errno == ENOTSUP) return {};
    return fail_errno(errno);
  }
  if (static_cast<size_t>(len) > kNameListBytes)
    return fail_msg(ErrorKind::Other, "the extended attribute names exceed 64 KiB");
  size_t count = 0, total = 0;
  std::vector<char> value;
  for (size_t i = 0; i < static_cast<size_t>(len);) {
    const char* name = names.data() + i;
    // The search is bounded by the bytes left in the list, so a last name without its NUL can't
    // lead past the end of the buffer.
    size_t n = ::strnlen(name, static_cast<size_t>(len) - i);
    i += n + 1;
    if (n == 0) continue;
    // The count includes the name skipped below and names the target volume refuses. The 1025th
    // name fails the save.
    if (++count > kMaxAttributes) return fail_msg(ErrorKind::Other, "more than 1024 extended attributes");
    std::string cname(name, n);  // NUL-separated, so always a valid C string
    if (cname == kProvenance) continue;
    ssize_t size = ::fgetxattr(from, cname.c_str(), nullptr, 0);
    if (size < 0) return fail_errno(errno);
    const size_t usize = static_cast<size_t>(size);
    // Comparing with the room left avoids an overflowing sum, and total never passes 64 MiB, so
    // the subtraction can't wrap. With 60 MiB copied, a 5 MiB value fails because only 4 MiB are
    // left.
    if (usize > kMaxValueBytes || usize > kMaxTotalBytes - total)
      return fail_msg(ErrorKind::Other, "the extended attributes exceed 16 MiB per value or 64 MiB in total");
    // At least one byte is allocated so that data() is a usable pointer for an empty value too.
    value.assign(std::max<size_t>(usize, 1), '\0');
    ssize_t got = ::fgetxattr(from, cname.c_str(), value.data(), usize);
    // ERANGE means the value grew after it was measured. It is let through here so that the size
    // comparison below reports it in clearer words.
    if (got < 0 && errno != ERANGE) return fail_errno(errno);
    // Measuring again after the read catches a change that came just after it. For an empty value
    // the read itself is only a size query, so growth shows up in got.
    ssize_t again = ::fgetxattr(from, cname.c_str(), nullptr, 0);
    if (again < 0) return fail_errno(errno);
    if (got != size || again != size) return fail_msg(ErrorKind::Other, "an extended attribute changed size while saving");
    if (::fsetxattr(to, cname.c_str(), value.data(), usize, 0) != 0) {
      // A volume that takes no attribute of this kind (a staged copy on another volume):
      // there is nowhere to keep it, and the save goes on without it.
      if (errno != ENOTSUP && errno != EOPNOTSUPP) return fail_errno(errno);
      // A refused value skips the sum below, so it does not use up any of the 64 MiB.
      continue;
    }
    total = std::min(kMaxTotalBytes, total + usize);
  }
  return {};
}

// A replaced file we cannot open: fine only when it carries no attribute worth keeping.
Status check_unreadable(const fs::path& replaced) {
  // Runs after open was refused with EACCES. The names can still be listed by path, and one name
  // other than kProvenance is enough to fail the save, since its value would be lost with the
  // replaced file.
  std::vector<char> names(kNameListBytes, '\0');
  ssize_t len = ::llistxattr(replaced.c_str(), names.data(), names.size());
  if (len < 0) {
    if (errno == ENOENT || errno == EACCES || errno == ENOTSUP) return {};
    // A list too long for the buffer surely holds names to keep, so it gives the same error as
    // finding one.
    if (errno == ERANGE || errno == E2BIG) return std::unexpected(unreadable());
    return fail_errno(errno);
  }
  for (size_t i = 0; i < static_cast<size_t>(len);) {
    const char* name = names.data() + i;
    size_t n = ::strnlen(name, static_cast<size_t>(len) - i);
    i += n + 1;
    if (n != 0 && std::string_view(name, n) != kProvenance) return std::unexpected(unreadable());
  }
  return {};
}

// Brings the new file to the target's group and permission bits, changing only what differs. The
// group goes first because the mode depends on whether that worked: for a 0640 target whose group
// can't be set, the group bits are dropped and the file gets 0600.
Status give_group_and_mode(AtomicFs& afs, const File& file, const fs::path& given, const TargetRecord& rec) {
  auto st = stat_of(file);
  if (!st) return std::unexpected(permissions_error(st.error(), given));
  mode_t mode = rec.mode & 07777;
  // When the target grants its group nothing, the group is left as it is: a mode such as 0600
  // gives no rights to whichever group the file has.
  if ((mode & 0070) != 0 && st->st_gid != rec.gid) {
    // Without the group the new file must not hand the group's rights to another group.
    if (!afs.set_group(file, rec.gid)) mode &= ~static_cast<mode_t>(0070);
  }
  st = stat_of(file);  // a group change may have cleared set-id bits
  if (!st) return std::unexpected(permissions_error(st.error(), given));
  if ((st->st_mode & 07777) != mode) {
    if (auto r = afs.set_permissions(file, mode); !r) return std::unexpected(permissions_error(r.error(), given));
  }
  return {};
}

// Decides how fill_and_flush sets the mode: a file beside the target will become the target and
// takes its group and mode, while a staged file is only a source to copy from and is kept to its
// owner.
enum class Place { BesideTarget, Elsewhere };

// Steps from writing the content to the file's flush, on an open temporary or staged file.
// The folder in the sentences is the target's, also for a file staged elsewhere.
Status fill_and_flush(AtomicFs& afs, const File& file, Place place, const fs::path& given, const Split& where,
                      const TargetRecord& rec, const Fill& fill) {
  // A BytesError payload marks a failed write of the content and gets the wording for disk and
  // folder trouble. Other errors come from the producer of the content and go through fill_error.
  if (auto r = fill(file); !r) {
    if (std::holds_alternative<BytesError>(r.error().payload()))
      return std::unexpected(write_error(r.error(), given, where.dir, rec.exists));
    return std::unexpected(fill_error(r.error(), given, rec.exists));
  }
  if (rec.exists) {
    if (place == Place::BesideTarget) {
      if (auto r = give_group_and_mode(afs, file, given, rec); !r) return r;
    } else {
      auto st = stat_of(file);
      if (!st) return std::unexpected(permissions_error(st.error(), given));
      // The staged copy lies in the shared temporary folder, so group and others lose their bits:
      // 0640 becomes 0600. The target's own mode is not touched.
      if ((st->st_mode & 0077) != 0) {
        if (auto r = afs.set_permissions(file, st->st_mode & 0700); !r)
          return std::unexpected(permissions_error(r.error(), given));
      }
    }
  }
  if (rec.is_regular()) {
    if (auto r = keep_attributes(where.target, file, rec); !r) return std::unexpected(attributes_error(r.error(), given));
  }
  // The flush has to come before the rename. Otherwise a power loss could leave the target's name
  // on a file whose content never reached the disk.
  if (auto r = afs.sync(file); !r) return std::unexpected(write_error(r.error(), given, where.dir, rec.exists));
  return {};
}

// Writing over the target can get round a folder that refuses new files or renames. It can't help
// with a missing folder, a full disk or a used-up quota, so those errors are reported directly.
bool may_go_in_place(ErrorKind k) {
  return k != ErrorKind::NotFound && k != ErrorKind::StorageFull && k != ErrorKind::QuotaExceeded;
}

// No temporary file beside the target: stage the content in the system's temporary folder.
Status stage_elsewhere(AtomicFs& afs, const fs::path& given, const Split& where, const TargetRecord& rec,
                       const Fill& fill, IoError reason) {
  const fs::path staged = system_temp_dir() / temp_name(where.name);
  auto file = afs.create_new_keeping(staged, false, rec.is_regular() ? &rec : nullptr);
  // If staging fails too, the caller gets the first reason, the one about the target's folder, and
  // not the error of the temporary folder.
  if (!file) return std::unexpected(std::move(reason));
  auto id = identity_of(*file);
  auto r = fill_and_flush(afs, *file, Place::Elsewhere, given, where, rec, fill);
  file->close();
  if (!r) {
    remove_stage(afs, staged, id);
    return r;
  }
  // From here write_over has charge of the staged file, known by path and identity, so it is not
  // removed here. The reason travels along for its error messages.
  return write_over(InPlace{afs, given, where.target, rec.exists ? &rec : nullptr, false, std::move(reason), staged, id});
}

// Makes up to retries + 1 attempts and waits between them, doubling the wait up to 200 ms: a first
// delay of 50 with 3 retries waits 50, 100 and 200 ms. A delay of 0 retries at once. Errors other
// than PermissionDenied return immediately.
Status rename_with_retries(AtomicFs& afs, const fs::path& from, const fs::path& to, std::uint64_t first_delay_ms,
                           std::uint32_t retries) {
  std::uint64_t sleep_ms = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    auto r = afs.rename(from, to);
    if (r || r.error().kind() != ErrorKind::PermissionDenied || attempt == retries) return r;
    sleep_ms = attempt == 0 ? std::min<std::uint64_t>(first_delay_ms, 200) : std::min<std::uint64_t>(sleep_ms * 2, 200);
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
}

// The lambda holds a view and not a copy, so the content has to outlive the returned Fill. The
// callers here use it within the same call.
Fill fill_bytes(std::string_view content) {
  return [content](const File& f) -> Status {
    if (auto r = write_all(f.fd(), content); !r) return std::unexpected(IoError::bytes(r.error()));
    return {};
  };
}

}  // namespace

namespace detail {

// Removes a temporary file, but only while the name still holds the file this save made.
void remove_stage(AtomicFs& afs, const fs::path& tmp, const std::optional<Identity>& id) {
  auto st = stat_of(tmp, false);
  // The name is removed only if its device and inode match. Without a known identity, a file found
  // at the name is left alone, because nothing shows that it belongs to this save.
  if (id) {
    if (st && Identity{st->st_dev, st->st_ino} == *id) (void)afs.remove(tmp);
  } else if (!st) {
    (void)afs.remove(tmp);
  }
}

Status keep_attributes(const fs::path& replaced, const File& to, const TargetRecord& rec) {
  // O_NOFOLLOW refuses a link put in the target's place, and O_NONBLOCK keeps the open from
  // hanging on a pipe. ENOENT and ELOOP thus mean that the recorded file is no longer there, and
  // there is nothing to copy.
  int fd = ::open(replaced.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == EACCES) {
      if (auto r = check_unreadable(replaced); !r) return r;
    } else if (err != ENOENT && err != ELOOP) {
      return fail_errno(err);
    }
  } else {
    File from(fd);
    auto st = stat_of(from);
    // The path may have changed type since the record was taken, so the opened file is checked
    // again and only a regular one is copied from.
    if (st && S_ISREG(st->st_mode)) {
      if (auto r = copy_xattrs_from(from.fd(), to.fd()); !r) return r;
    }
  }
  // The creation time is kept on a best-effort basis: Linux offers no call that sets a
  // file's birth time, so a new file keeps its own.
  (void)rec.birth;
  return {};
}

}  // namespace detail

// Resolves links, records the target, then creates a temporary file in the target's folder, fills
// and flushes it, renames it over the target and flushes the folder. Up to the rename the target
// is untouched, so a failure only needs remove_stage. If creating or renaming fails and
// overwrite_in_place is set, write_over finishes the job instead, except for the errors that
// may_go_in_place rejects.
Status replace_with_options(const WriteOptions& options, AtomicFs& afs, std::uint64_t first_delay_ms,
                            std::uint32_t retries, const fs::path& given, const Fill& fill) {
  auto resolved = resolve_links(given);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto where = split(given, *resolved);
  if (!where) return std::unexpected(std::move(where.error()));

  const TargetRecord rec = read_record(where->target);
  const bool existed = rec.exists;
  if (rec.is_regular()) {
    // A rename needs rights on the folder and not on the file, so without this probe a read-only
    // file would be replaced silently. There is no O_TRUNC, so the content stays as it is.
    int fd = ::open(where->target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(read_only_error(IoError::from_errno(errno), given));
    ::close(fd);
  }

  // public_new_file matters only when the target does not exist. A replaced file passes its own
  // mode on.
  const bool public_mode = !existed && options.public_new_file;
  const TargetRecord* keeping = rec.is_regular() ? &rec : nullptr;
  fs::path tmp;
  std::optional<File> file;
  for (int i = 0; i < kTempNameTries; ++i) {
    // The temporary file shares the target's folder, because a rename can't cross volumes.
    tmp = where->dir / temp_name(where->name);
    auto created = afs.create_new_keeping(tmp, public_mode, keeping);
    if (created) {
      file = std::move(*created);
      break;
    }
    // A taken name is no failure: another one is tried, up to 8 in all. Any other error ends the
    // loop at once.
    if (created.error().kind() == ErrorKind::AlreadyExists) continue;
    IoError reason = write_error(created.error(), given, where->dir, existed);
    if (options.overwrite_in_place && may_go_in_place(created.error().kind()))
      return stage_elsewhere(afs, given, *where, rec, fill, std::move(reason));
    return std::unexpected(std::move(reason));
  }
  if (!file) return fail_msg(ErrorKind::AlreadyExists, show(where->dir) + ": could not create a temporary file");

  // Taken while the file is still open, so that cleanup and write_over can later tell it from a
  // file someone else put at the same name.
  const auto id = identity_of(*file);
  auto filled = fill_and_flush(afs, *file, Place::BesideTarget, given, *where, rec, fill);
  file->close();
  if (!filled) {
    remove_stage(afs, tmp, id);
    return filled;
  }

  if (auto r = rename_with_retries(afs, tmp, where->target, first_delay_ms, retries); !r) {
    IoError reason = rename_error(r.error(), given, existed);
    // The temporary file is complete and flushed at this point, so it is handed to write_over as
    // the source of the content and must not be removed first.
    if (options.overwrite_in_place && may_go_in_place(r.error().kind()))
      return write_over(InPlace{afs, given, where->target, existed ? &rec : nullptr, options.public_new_file,
                                std::move(reason), tmp, id});
    remove_stage(afs, tmp, id);
    return std::unexpected(std::move(reason));
  }

  // The rename is an entry in the folder and may be lost in a power failure until the folder is
  // flushed. The target already holds the new content here, so a failure is reported but nothing
  // is undone.
  if (auto r = sync_dir_lenient(afs, where->dir); !r) return std::unexpected(written_error(r.error(), given));
  return {};
}

// The free functions set public_new_file, unlike a WriteOptions{} that leaves it at its default.
Status atomic_write(const fs::path& target, std::string_view content) {
  return WriteOptions{.public_new_file = true}.atomic_write(target, content);
}

Status atomic_write_custom(AtomicFs& afs, std::uint64_t first_delay_ms, std::uint32_t retries, const fs::path& target,
                           std::string_view content) {
  return WriteOptions{.public_new_file = true}.atomic_write_custom(afs, first_delay_ms, retries, target, content);
}

Status WriteOptions::atomic_write(const fs::path& target, std::string_view content) const {
  // Zero delay and zero retries: the rename is tried once.
  return replace_with_options(*this, real_fs(), 0, 0, target, fill_bytes(content));
}

Status WriteOptions::atomic_write_custom(AtomicFs& afs, std::uint64_t first_delay_ms, std::uint32_t retries,
                                         const fs::path& target, std::string_view content) const {
  return replace_with_options(*this, afs, first_delay_ms, retries, target, fill_bytes(content));
}

}  // namespace vetra_atomic
