// Overwriting a file in place when its folder takes no temporary file or no rename: the
// new content waits in a staged file, recovery copies of the new and the old content are
// kept until the overwrite has succeeded, and every failure says where they are.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <thread>

#include "internal.hpp"

namespace vetra_atomic::detail {

namespace fs = std::filesystem;

namespace {

// The RecoveryError payload marks the failure for the caller; where the content is kept stands
// only in the text, so each caller must put the path there.
std::unexpected<IoError> recovery(ErrorKind kind, std::string text) {
  return std::unexpected(IoError(kind, std::move(text), RecoveryError{}));
}

// Swaps the last extension and keeps the folder: .a.txt.812-3.vetra_tmp becomes .a.txt.812-3.new.
// Without the .vetra_tmp ending the sweep in names.cpp does not match the copy and leaves it
// alone.
fs::path kept_name(const fs::path& staged, const char* ext) {
  fs::path p = staged;
  p.replace_extension(ext);
  return p;
}

std::expected<File, IoError> open_file(const fs::path& p, int flags) {
  // O_NOFOLLOW makes a symbolic link at the name fail instead of leading to another file, and
  // O_NONBLOCK keeps the open from hanging on a pipe. A pipe that does open is turned down later
  // by still_at_name.
  int fd = ::open(p.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail_errno(errno);
  return File(fd);
}

// The name must still lead to the open file, which must be a regular file with one name.
Status still_at_name(const fs::path& name, const File& file) {
  // The name is queried without following links, so a link put there meanwhile counts as a change.
  auto at_name = stat_of(name, false);
  if (!at_name) return std::unexpected(at_name.error());
  auto opened = stat_of(file);
  if (!opened) return std::unexpected(opened.error());
  // An inode number is unique only within its device, so both must match.
  const bool same = S_ISREG(at_name->st_mode) && S_ISREG(opened->st_mode) && at_name->st_dev == opened->st_dev &&
                    at_name->st_ino == opened->st_ino;
  if (!same) return fail_msg(ErrorKind::Other, "the file changed while it was opened");
  // Writing in place would change the content seen under the other names too.
  if (opened->st_nlink >= 2) return fail_msg(ErrorKind::Other, "the file has more than one name");
  return {};
}

// An exclusive advisory lock, waiting a little while another program holds one.
Status lock_for_copy(const File& file) {
  // The waits add up to 710 ms.
  static constexpr std::array<int, 7> kWaitsMs = {10, 20, 40, 80, 160, 200, 200};
  for (size_t attempt = 0;; ++attempt) {
    // LOCK_NB returns at once instead of blocking, so the waiting stays bounded. There is no
    // unlock call: closing the file gives up the lock.
    if (::flock(file.fd(), LOCK_EX | LOCK_NB) == 0) return {};
    int err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK) {
      if (attempt == kWaitsMs.size()) return fail_msg(ErrorKind::WouldBlock, "another program is writing the file");
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitsMs[attempt]));
      continue;
    }
    // create_target puts these sentences into its message; overwrite_target drops them and returns
    // the reason the plain save failed.
    IoError e = IoError::from_errno(err);
    if (e.kind() == ErrorKind::Unsupported)
      return fail_msg(ErrorKind::Unsupported, "the volume cannot lock the file against other writers");
    return std::unexpected(std::move(e));
  }
}

Status sync_recovery_folder(AtomicFs& afs, const fs::path& copy) { return sync_dir_lenient(afs, parent_or_dot(copy)); }

// Fills the newly created `out` at `out_path` with the content of `source`.
Status fill_new(AtomicFs& afs, const fs::path& source, const File& out, const fs::path& out_path, bool public_mode,
                bool check) {
  // The steps sit in a lambda so that a failure of any of them reaches the one cleanup below.
  auto run = [&]() -> Status {
    auto in = open_file(source, O_RDONLY);
    if (!in) return std::unexpected(in.error());
    auto in_st = stat_of(*in);
    if (!in_st) return std::unexpected(in_st.error());
    auto out_st = stat_of(out);
    if (!out_st) return std::unexpected(out_st.error());
    const mode_t mode = in_st->st_mode & 07777;
    const bool differ = (out_st->st_mode & 07777) != mode;
    // A file created with mode 0600 stays private until the whole content is in it; one created
    // public gets its final mode before the content.
    if (differ && public_mode)
      if (auto r = afs.set_permissions(out, mode); !r) return r;
    if (auto r = copy_content(in->fd(), out.fd()); !r) return r;
    if (differ && !public_mode)
      if (auto r = afs.set_permissions(out, mode); !r) return r;
    // Comes after both possible mode changes, so that the flush covers the mode as well as the
    // content.
    if (auto r = afs.sync(out); !r) return r;
    if (check) return still_at_name(out_path, out);
    return {};
  };
  auto r = run();
  if (r) return r;
  const IoError& e = r.error();
  // When the check fails the name may belong to another program's file, and removing it would
  // delete that file.
  if (check && !still_at_name(out_path, out))
    return fail_msg(e.kind(), e.message() + "; another file now has the name and is left as it is");
  if (!afs.remove(out_path)) return fail_msg(e.kind(), e.message() + "; the partly written file stays at " + show(out_path));
  return r;
}

// Copies an open file's content to a new recovery copy at `copy` (mode 0600), flushed with
// its folder; a partial copy is removed.
Status copy_aside(AtomicFs& afs, int from, const fs::path& copy) {
  // If the name is already taken, the function must return before the cleanup below, which would
  // otherwise remove a file this call did not make.
  auto out = afs.create_new(copy, false);
  if (!out) return std::unexpected(out.error());
  auto run = [&]() -> Status {
    if (auto r = copy_content(from, out->fd()); !r) return r;
    if (auto r = afs.sync(*out); !r) return r;
    out->close();
    // The copy counts as made only once its folder entry is flushed too; a failure here removes it
    // again.
    return sync_recovery_folder(afs, copy);
  };
  auto r = run();
  if (!r) {
    out->close();
    (void)afs.remove(copy);
  }
  return r;
}

// Moves the new content from the staged file to its "new" name and returns where it is
// kept; the staged file itself when no copy could be made. With `staged_fd` the copy is
// made from that open file, else the "new" name is filled from the staged file's name.
fs::path keep_new(AtomicFs& afs, const fs::path& staged, const File* staged_fd) {
  // Callers compare the result with the staged path: equal means that no copy was made.
  const fs::path kept = kept_name(staged, "new");
  // A hard link is tried first because it copies no content; both names lead to the same file
  // until the staged one is removed.
  bool ok = static_cast<bool>(afs.hard_link(staged, kept));
  if (!ok && staged_fd != nullptr) {
    // Reading through the open file gives the right content even if the staged name has since been
    // taken by another file.
    ok = static_cast<bool>(copy_aside(afs, staged_fd->fd(), kept));
  } else if (!ok) {
    // This route also carries over the staged file's mode, while copy_aside leaves its copy at
    // 0600.
    if (auto out = afs.create_new(kept, false)) ok = static_cast<bool>(fill_new(afs, staged, *out, kept, false, false));
  }
  // The staged name is given up only once the second name holds the content, so there is no moment
  // without a copy.
  if (!ok) return staged;
  (void)afs.remove(staged);
  return kept;
}

// Order matters: keep the new content, flush its folder, create the target exclusively, lock and
// check it, fill it, flush its folder, and only then drop the kept copy.
Status create_target(const InPlace& job) {
  AtomicFs& afs = job.fs;
  const std::string path = show(job.given);
  const std::string& reason = job.reason.message();
  const ErrorKind rkind = job.reason.kind();

  const fs::path kept = keep_new(afs, job.staged, nullptr);
  if (kept == job.staged)
    return recovery(rkind, reason + "; cannot keep a recovery copy before creating the file; the new content is kept in " +
                               show(job.staged));
  // Without this flush a power loss during the fill could leave a partial target and no entry for
  // the kept copy.
  if (auto r = sync_recovery_folder(afs, kept); !r)
    return recovery(rkind, reason + ", and the folder of the new content cannot be flushed (" + r.error().message() +
                               "); the new content is kept in " + show(kept));

  auto created = afs.create_new(job.target, job.public_mode);
  if (!created) {
    // Another program created the file after write_over found the name free. Its file is not
    // touched, and the new content stays in the kept copy.
    if (created.error().kind() == ErrorKind::AlreadyExists)
      return recovery(ErrorKind::AlreadyExists,
                      "cannot save " + path + ": the file already exists (the new content is kept in " + show(kept) + ")");
    (void)afs.remove(kept);
    // Nothing was created, so the kept copy is dropped and the failure is reported as an ordinary
    // write error without a recovery note.
    return std::unexpected(write_error(created.error(), job.given, parent_or_dot(job.target), false));
  }
  File& out = *created;

  // Between the creation and the lock another program can open the empty file and write to it, or
  // put its own file at the name. The size is read under the lock, so a non-zero size means
  // someone else's content.
  auto guard = [&]() -> Status {
    if (auto r = lock_for_copy(out); !r) return r;
    if (auto r = still_at_name(job.target, out); !r) return r;
    auto st = stat_of(out);
    if (!st) return std::unexpected(st.error());
    if (st->st_size != 0) return fail_msg(ErrorKind::AlreadyExists, "another program wrote the file first");
    return {};
  }();
  // The created file is not removed, because by now it may hold what the other program wrote.
  if (!guard)
    return recovery(guard.error().kind(), "cannot save " + path + ": " + guard.error().message() +
                                              " (the file created at that name stays as it is; the new content is kept in " +
                                              show(kept) + ")");

  // Reads from the kept copy, since keep_new has removed the staged name. With the check on, a
  // partial target is removed only while the name still leads to it.
  if (auto r = fill_new(afs, kept, out, job.target, job.public_mode, true); !r)
    return recovery(r.error().kind(),
                    "cannot save " + path + ": " + r.error().message() + " (the new content is kept in " + show(kept) + ")");
  out.close();

  auto flushed = sync_recovery_folder(afs, job.target);
  // Only after this flush is the target's folder entry settled enough to give up the kept copy.
  if (flushed) {
    (void)afs.remove(kept);
    return {};
  }
  const IoError& fe = flushed.error();
  // Separates a folder or file that has gone from a folder that merely could not be flushed. Only
  // the latter still counts as saved.
  const bool moved = fe.kind() == ErrorKind::NotFound || fe.kind() == ErrorKind::NotADirectory ||
                     !stat_of(job.target, false);
  if (moved) {
    const std::string head = "cannot save " + path + ": ";
    auto kept_st = stat_of(kept, false);
    if (kept_st)
      return recovery(fe.kind(), head + "its folder or the file was moved or removed after the file was written (" +
                                     fe.message() + "); the new content is kept in " + show(kept));
    // The kept copy cannot be found either. If it shared the target's folder it went along with
    // it, so only its file name is given, as the old path no longer leads there.
    if (parent_or_dot(kept) == parent_or_dot(job.target))
      return recovery(fe.kind(), head + "its folder was moved or removed after the file was written (" + fe.message() +
                                     "); the file and the new content (" + kept.filename().string() +
                                     ") went with the folder");
    // Kept in a different folder: a NotFound answer proves that the name is gone, while another
    // error only means it could not be checked, so the text says "may".
    const std::string where = kept_st.error().kind() == ErrorKind::NotFound
                                  ? "the new content is no longer at " + show(kept)
                                  : "its location could not be checked (" + kept_st.error().message() +
                                        "); the new content may still be in " + show(kept);
    return recovery(fe.kind(), head + "its folder was moved or removed after the file was written (" + fe.message() +
                                   "); the file went with the folder, and " + where);
  }
  return std::unexpected(
      IoError::not_flushed(job.given, IoError(fe.kind(), fe.message() + "; the new content is also kept in " + show(kept))));
}

// Both copies must exist before the target is truncated, as from then until the final flush the
// target itself may be incomplete. The lock is held from the first checks until the target is
// closed.
Status overwrite_target(const InPlace& job) {
  AtomicFs& afs = job.fs;
  const std::string path = show(job.given);
  const std::string& reason = job.reason.message();
  const ErrorKind rkind = job.reason.kind();

  // Nothing has been kept yet: on any failure here the target is untouched.
  auto staged = open_file(job.staged, O_RDONLY);
  // The target is opened for reading as well, because its old content is copied aside through this
  // descriptor. If the staged file failed to open, its error is passed on and the target is left
  // unopened.
  auto target = staged ? open_file(job.target, O_RDWR) : std::expected<File, IoError>(std::unexpected(staged.error()));
  // Stays a success when the target could not be opened, so a failed `same` below can only mean
  // that the name check failed.
  Status same = target ? still_at_name(job.target, *target) : Status();
  bool ready = staged && target && same && lock_for_copy(*target);
  if (!ready) {
    if (target) target->close();
    if (staged) staged->close();
    // The new content is given up here without a recovery copy, and the caller gets the plain
    // save's failure.
    remove_stage(afs, job.staged, job.staged_id);
    // A file with a second name, or one that changed under us, is left alone; say why.
    if (!same)
      return recovery(rkind, reason + ", and the file cannot be overwritten in place (" + same.error().message() + ")");
    return std::unexpected(job.reason);
  }

  const fs::path kept = keep_new(afs, job.staged, &*staged);
  if (kept == job.staged)
    return recovery(rkind, reason + "; cannot keep a recovery copy before overwriting the file; the new content is kept in " +
                               show(job.staged));
  const std::string kept_tail = "; the new content is kept in " + show(kept);
  if (auto r = sync_recovery_folder(afs, kept); !r)
    return recovery(rkind, reason + ", and the folder of the new content cannot be flushed (" + r.error().message() + ")" +
                               kept_tail);

  // Read under the lock. The identity test below adds to still_at_name, which compares only the
  // name with the open file: if the save began with inode 41 and the name now leads to 57, that
  // check passes but this one refuses.
  auto st = stat_of(*target);
  if (job.record != nullptr) {
    if (!st)
      return recovery(rkind, reason + ", and the file changed before it was overwritten (" + st.error().message() + ")" +
                                 kept_tail);
    if (st->st_dev != job.record->dev || st->st_ino != job.record->ino)
      return recovery(rkind, reason + ", and the file changed before it was overwritten (another file took the name after "
                                      "the save started)" + kept_tail);
  }

  std::optional<fs::path> old;
  // An empty file has nothing worth keeping. When its size could not be read it is copied anyway.
  if (!st || st->st_size != 0) {
    const fs::path old_path = kept_name(job.staged, "old");
    if (auto r = copy_aside(afs, target->fd(), old_path); !r)
      return recovery(rkind, reason + ", and the file cannot be copied aside before it is overwritten (" +
                                 r.error().message() + ")" + kept_tail);
    old = old_path;
  }

  // Copying the old content takes time in which the name may change hands, so it is checked again
  // right before the truncation.
  if (auto r = still_at_name(job.target, *target); !r) {
    // The target has not been touched yet, so the old copy would only duplicate it; the new
    // content stays kept.
    if (old) (void)afs.remove(*old);
    return recovery(rkind, reason + ", and the file changed before it was overwritten (" + r.error().message() + ")" +
                               kept_tail);
  }

  // Truncating and refilling the open file keeps the same inode, and so its owner and mode stay
  // with it. The seek matters because copy_content writes at the current offset: starting past 0
  // would leave a run of zero bytes in front.
  auto written = [&]() -> Status {
    if (::lseek(target->fd(), 0, SEEK_SET) < 0) return fail_errno(errno);
    if (::ftruncate(target->fd(), 0) != 0) return fail_errno(errno);
    if (auto r = copy_content(staged->fd(), target->fd()); !r) return r;
    if (auto r = afs.sync(*target); !r) return r;
    return still_at_name(job.target, *target);
  }();
  // The target may now be partly written, so neither copy is removed and the message names both.
  if (!written)
    return recovery(written.error().kind(), "cannot save " + path + ": " + written.error().message() +
                                                " (the new content is kept in " + show(kept) +
                                                (old ? ", the file as it was in " + show(*old) : std::string()) + ")");

  target->close();
  staged->close();
  // keep_new took the staged name away already; remove it again only while it still holds
  // our file, since another program may have put its own at that name meanwhile.
  remove_stage(afs, job.staged, job.staged_id);
  (void)afs.remove(kept);
  if (old) (void)afs.remove(*old);
  // The content was already flushed through the file itself, so a failure here is reported as
  // saved but not flushed.
  if (auto r = sync_dir_lenient(afs, parent_or_dot(job.target)); !r)
    return std::unexpected(written_error(r.error(), job.given));
  return {};
}

}  // namespace

Status write_over(const InPlace& job) {
  auto at_name = stat_of(job.target, false);
  // This also covers a target that existed at the start and has vanished since.
  if (!at_name && at_name.error().kind() == ErrorKind::NotFound) return create_target(job);
  // No record means that the target did not exist when the save began, so the file now there is
  // another program's and is not overwritten.
  if (at_name && job.record == nullptr) {
    const fs::path kept = keep_new(job.fs, job.staged, nullptr);
    (void)sync_recovery_folder(job.fs, kept);
    return recovery(ErrorKind::AlreadyExists, "cannot save " + show(job.given) +
                                                  ": the file already exists (the new content is kept in " + show(kept) +
                                                  ")");
  }
  // Errors other than NotFound come here as well; if the target then cannot be opened, the plain
  // save's reason is returned.
  return overwrite_target(job);
}

}  // namespace vetra_atomic::detail
