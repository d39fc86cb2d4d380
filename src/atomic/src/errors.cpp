// Error kinds, error values and the sentences of a failed save.
#include <unistd.h>

#include <cstring>

#include "internal.hpp"

namespace vetra_atomic {

// The kind chosen here is what later code branches on: the sentence builders pick their wording by
// it, and sync_dir_lenient and lock_for_copy test it. EACCES and EPERM become one kind, and an
// errno not listed falls to Other, where the system's text still carries the detail.
ErrorKind kind_from_errno(int err) {
  switch (err) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case ENOTDIR: return ErrorKind::NotADirectory;
    case EROFS: return ErrorKind::ReadOnlyFilesystem;
    case EINVAL: return ErrorKind::InvalidInput;
    case ENOSPC: return ErrorKind::StorageFull;
    case EDQUOT: return ErrorKind::QuotaExceeded;
    case EXDEV: return ErrorKind::CrossesDevices;
    // On Linux ENOTSUP and EOPNOTSUPP are the same number, and a repeated case label does not
    // compile, hence the guard around the second one.
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case ENOSYS: return ErrorKind::Unsupported;
    case EAGAIN: return ErrorKind::WouldBlock;
    case EINTR: return ErrorKind::Interrupted;
    default: return ErrorKind::Other;
  }
}

IoError IoError::from_errno(int err) {
  char buf[256];
  // GNU strerror_r: returns the text, which may or may not be in buf.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return IoError(kind_from_errno(err), text);
}

// Wraps `inner` without changing its kind or text, so a StorageFull error stays StorageFull, and
// source() gives access to the wrapped one. Kind and text are read first because `inner` is moved
// away in the return.
IoError IoError::bytes(IoError inner) {
  ErrorKind kind = inner.kind();
  std::string text = inner.message();
  return IoError(kind, std::move(text), BytesError{std::make_shared<const IoError>(std::move(inner))});
}

IoError IoError::not_flushed(std::filesystem::path path, IoError source) {
  ErrorKind kind = source.kind();
  // The sentence must be complete before `path` and `source` are moved into the payload below.
  std::string text = path.string() +
                     " was saved, but its folder could not be flushed, so the save may not survive a power loss (" +
                     source.message() + ")";
  return IoError(kind, std::move(text),
                 NotFlushed{std::move(path), std::make_shared<const IoError>(std::move(source))});
}

// Only the two payloads that wrap another error have a source; the rest give null. The pointer is
// borrowed from the payload's shared_ptr, so it must not outlive the errors that share it.
const IoError* IoError::source() const {
  if (auto* b = std::get_if<BytesError>(&payload_)) return b->inner.get();
  if (auto* n = std::get_if<NotFlushed>(&payload_)) return n->source.get();
  return nullptr;
}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second close() do nothing, so a descriptor number that the system has since handed
    // out again is not closed by mistake.
    fd_ = -1;
  }
}

namespace detail {

namespace {
// A target that did not exist has no original to speak of, so the sentence then ends without this
// part.
const char* suffix(bool existed) { return existed ? "; the original file was not changed" : ""; }
}  // namespace

// Keeps the kind and rewrites the text. ENOSPC for an existing a.txt gives "cannot save a.txt: the
// disk is full (No space left on device); the original file was not changed".
IoError write_error(const IoError& e, const std::filesystem::path& path, const std::filesystem::path& dir,
                    bool existed) {
  const std::string p = show(path);
  switch (e.kind()) {
    case ErrorKind::NotFound:
      return IoError(e.kind(), "cannot save " + p + ": the folder " + show(dir) + " does not exist (" + e.message() +
                                   ")" + suffix(existed));
    case ErrorKind::PermissionDenied:
    case ErrorKind::ReadOnlyFilesystem:
      return IoError(e.kind(), "cannot save " + p + ": the folder " + show(dir) + " is not writable (" + e.message() +
                                   ")" + suffix(existed));
    case ErrorKind::AlreadyExists:
      return IoError(e.kind(), "cannot save " + p + ": the file already exists" + suffix(existed));
    case ErrorKind::StorageFull:
      return IoError(e.kind(), "cannot save " + p + ": the disk is full (" + e.message() + ")" + suffix(existed));
    default:
      return IoError(e.kind(), "cannot save " + p + ": " + e.message() + suffix(existed));
  }
}

// The kind does not affect the wording here; the CallbackError payload is what sets this failure
// apart from the other builders' results.
IoError fill_error(const IoError& e, const std::filesystem::path& path, bool existed) {
  return IoError(e.kind(), "cannot save " + show(path) + ": " + e.message() + suffix(existed), CallbackError{});
}

IoError rename_error(const IoError& e, const std::filesystem::path& path, bool existed) {
  const std::string p = show(path);
  switch (e.kind()) {
    case ErrorKind::CrossesDevices:
      return IoError(e.kind(), "cannot save " + p + ": the temporary file is on a different volume than the destination (" +
                                   e.message() + ")" + suffix(existed));
    // The same kind that write_error puts down to the folder is put down to the destination file
    // here, because it comes from the rename step.
    case ErrorKind::PermissionDenied:
      return IoError(e.kind(),
                     "cannot save " + p + ": the file is locked or read-only (" + e.message() + ")" + suffix(existed));
    default:
      return IoError(e.kind(), "cannot save " + p + ": " + e.message() + suffix(existed));
  }
}

// No `existed` flag is taken: this builder and the two after it concern a file that is already
// there, so they pass true to suffix().
IoError read_only_error(const IoError& e, const std::filesystem::path& path) {
  const std::string p = show(path);
  if (e.kind() == ErrorKind::PermissionDenied || e.kind() == ErrorKind::ReadOnlyFilesystem)
    return IoError(e.kind(), "cannot save " + p + ": the file is read-only (" + e.message() + ")" + suffix(true));
  return IoError(e.kind(), "cannot save " + p + ": " + e.message() + suffix(true));
}

IoError permissions_error(const IoError& e, const std::filesystem::path& path) {
  return IoError(e.kind(), "cannot save " + show(path) + ": the new file cannot be given the original's permissions (" +
                               e.message() + ")" + suffix(true));
}

IoError attributes_error(const IoError& e, const std::filesystem::path& path) {
  return IoError(e.kind(), "cannot save " + show(path) + ": the original's extended attributes cannot be kept (" +
                               e.message() + ")" + suffix(true));
}

// The new content is already in place at this point, so the "not changed" ending would be false
// and not_flushed supplies its own sentence.
IoError written_error(const IoError& e, const std::filesystem::path& path) { return IoError::not_flushed(path, e); }

}  // namespace detail
}  // namespace vetra_atomic
