// Every failure sentence of a save, produced by failing one file operation, and the
// promise behind each: the replaced file is untouched and no temporary file stays.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.hpp"

// No volume accepts zero bytes of a write on its own, so this test program stands in for
// the system's write: it passes every call through, except those to the one descriptor
// that a test names, which accept nothing.
namespace {
// Holds the descriptor whose writes accept nothing. -1 matches no open file, so writes pass
// through until a test sets it.
std::atomic<int> g_write_takes_nothing{-1};
}  // namespace

// Defined with C linkage under the library's name, so calls to write in this program land here. It
// goes to the kernel through syscall, since calling write would call this function again; syscall
// also sets errno and returns -1 on failure, as callers of write expect.
extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  if (fd == g_write_takes_nothing.load()) return 0;
  return ::syscall(SYS_write, fd, buf, count);
}

namespace atomic_test {
namespace {

// One row of the table: the operation to fail, the errno to fail it with, whether a target exists
// beforehand, and the kind and sentence the save must then return.
struct FaultCase {
  const char* label;
  Op op;
  int err;
  bool existing;
  ErrorKind kind;
  // The sentence with {P} for the path, {D} for its folder.
  const char* sentence;
};

std::string fill(std::string s, const fs::path& p, const fs::path& d) {
  for (auto [key, value] : {std::pair{std::string("{P}"), p.string()}, std::pair{std::string("{D}"), d.string()}}) {
    // The search resumes behind the inserted text, so a path that itself contains a key is not
    // expanded again. In "cannot save {P}" with the path "/t/n", the key is found at 12 and the
    // search goes on at 16.
    for (size_t at = 0; (at = s.find(key, at)) != std::string::npos; at += value.size()) s.replace(at, key.size(), value);
  }
  return s;
}

// Rows with an existing target end in "the original file was not changed", and rows without one
// leave that out. The exception is "names taken": its EEXIST uses up all 8 tries and gives the
// sentence that names only the folder.
const FaultCase kCases[] = {
    {"no folder", Op::CreateNewKeeping, ENOENT, false, ErrorKind::NotFound,
     "cannot save {P}: the folder {D} does not exist (No such file or directory)"},
    {"folder not writable", Op::CreateNewKeeping, EACCES, true, ErrorKind::PermissionDenied,
     "cannot save {P}: the folder {D} is not writable (Permission denied); the original file was not changed"},
    {"read-only volume", Op::CreateNewKeeping, EROFS, false, ErrorKind::ReadOnlyFilesystem,
     "cannot save {P}: the folder {D} is not writable (Read-only file system)"},
    {"disk full on create", Op::CreateNewKeeping, ENOSPC, true, ErrorKind::StorageFull,
     "cannot save {P}: the disk is full (No space left on device); the original file was not changed"},
    {"other create error", Op::CreateNewKeeping, EIO, false, ErrorKind::Other, "cannot save {P}: Input/output error"},
    {"names taken", Op::CreateNewKeeping, EEXIST, true, ErrorKind::AlreadyExists, "{D}: could not create a temporary file"},
    {"disk full on flush", Op::Sync, ENOSPC, true, ErrorKind::StorageFull,
     "cannot save {P}: the disk is full (No space left on device); the original file was not changed"},
    {"quota on flush", Op::Sync, EDQUOT, false, ErrorKind::QuotaExceeded, "cannot save {P}: Disk quota exceeded"},
    {"mode refused", Op::SetPermissions, EPERM, true, ErrorKind::PermissionDenied,
     "cannot save {P}: the new file cannot be given the original's permissions (Operation not permitted); the original "
     "file was not changed"},
    {"rename across volumes", Op::Rename, EXDEV, false, ErrorKind::CrossesDevices,
     "cannot save {P}: the temporary file is on a different volume than the destination (Invalid cross-device link)"},
    {"rename across volumes, existing", Op::Rename, EXDEV, true, ErrorKind::CrossesDevices,
     "cannot save {P}: the temporary file is on a different volume than the destination (Invalid cross-device link); the "
     "original file was not changed"},
    {"rename refused", Op::Rename, EACCES, true, ErrorKind::PermissionDenied,
     "cannot save {P}: the file is locked or read-only (Permission denied); the original file was not changed"},
    {"other rename error", Op::Rename, EBUSY, true, ErrorKind::Other,
     "cannot save {P}: Device or resource busy; the original file was not changed"},
};

TEST(Faults, EachFailureHasItsSentenceAndLeavesNothingBehind) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto target = dir / "notes.txt";
    if (c.existing) {
      write_file(target, "old");
      // The mode is fixed so that it does not depend on the umask. It also has to differ from the
      // mode the temporary file is created with: give_group_and_mode skips set_permissions when
      // they match, and the "mode refused" row would have nothing to fail.
      fs::permissions(target, fs::perms(0644));
    }
    FaultFs faults(c.op, c.err);
    // No in-place option and no retries, so the injected error comes straight back as the result
    // of the save.
    auto r = WriteOptions{}.atomic_write_custom(faults, 0, 0, target, "new content");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fill(c.sentence, target, dir.path()));
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_TRUE(std::holds_alternative<PlainMessage>(r.error().payload()));
    // An exact list of names, so a temporary file left behind fails the row, as does a target
    // created by a save that reported failure.
    EXPECT_EQ(names_in(dir.path()), c.existing ? std::vector<std::string>{"notes.txt"} : std::vector<std::string>{});
    if (c.existing) {
      EXPECT_EQ(read_file(target), "old");
    }
  }
}

TEST(Faults, TheSentenceNamesThePathAsGivenAndTheFolderOfTheResolvedFile) {
  TempDir dir;
  fs::create_directories(dir / "real");
  write_file(dir / "real/f", "old");
  // The link text is relative, so this also goes through the step of resolve_links that joins it
  // to the link's folder. The user knows the link, but the folder that needs fixing is "real", and
  // the sentence has to name both.
  fs::create_symlink("real/f", dir / "link");
  FaultFs faults(Op::CreateNewKeeping, EACCES);
  auto r = atomic_write_custom(faults, 0, 0, dir / "link", "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot save " + (dir / "link").string() + ": the folder " + (dir / "real").string() +
                                     " is not writable (Permission denied); the original file was not changed");
}

TEST(Faults, ContentErrors) {
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  // A failed write of the content: the sentence of the write error.
  auto full = replace_with_options(WriteOptions{}, real_fs(), 0, 0, target, [](const File&) -> Status {
    // IoError::bytes marks the error as a failed write of the content, which fill_and_flush passes
    // to write_error. That is why the disk-full wording appears although no disk was full.
    return std::unexpected(IoError::bytes(IoError::from_errno(ENOSPC)));
  });
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "cannot save " + target.string() +
                                        ": the disk is full (No space left on device); the original file was not changed");
  // The producer's own failure.
  auto own = replace_with_options(WriteOptions{}, real_fs(), 0, 0, target, [](const File&) -> Status {
    // A plain IoError from the callback takes the other branch, fill_error: its kind and text are
    // kept, and the payload becomes a CallbackError.
    return std::unexpected(IoError(ErrorKind::InvalidInput, "the record cannot be encoded"));
  });
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().kind(), ErrorKind::InvalidInput);
  EXPECT_TRUE(std::holds_alternative<CallbackError>(own.error().payload()));
  EXPECT_EQ(own.error().message(),
            "cannot save " + target.string() + ": the record cannot be encoded; the original file was not changed");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
  EXPECT_EQ(read_file(target), "old");
}

TEST(Faults, FolderFlush) {
  TempDir dir;
  const auto target = dir / "f";
  // Volumes without a folder flush: the save succeeds.
  for (int err : {EINVAL, ENOTSUP, ENOSYS}) {
    // These three codes say that the volume can't flush a folder at all, so there is nothing the
    // user could do about them. The call count shows that the flush was tried and its error
    // forgiven, not skipped.
    FaultFs faults(Op::SyncDir, err);
    EXPECT_TRUE(atomic_write_custom(faults, 0, 0, target, "v" + std::to_string(err)));
    EXPECT_EQ(faults.calls[Op::SyncDir], 1);
  }
  // A real flush failure: the content is in place, but the save reports it.
  FaultFs faults(Op::SyncDir, EIO);
  auto r = atomic_write_custom(faults, 0, 0, target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Other);
  EXPECT_EQ(r.error().message(), target.string() +
                                     " was saved, but its folder could not be flushed, so the save may not survive a "
                                     "power loss (Input/output error)");
  // The NotFlushed payload lets a caller tell "saved, but perhaps not durable" from a save that
  // did not happen, without parsing the sentence.
  const auto* nf = std::get_if<NotFlushed>(&r.error().payload());
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->path, target);
  ASSERT_NE(r.error().source(), nullptr);
  EXPECT_EQ(r.error().source()->message(), "Input/output error");
  // The rename comes before the folder flush, so the new content is already in place when the
  // error is returned.
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
}

TEST(Faults, RenameRetriesBackOff) {
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  FaultFs faults(Op::Rename, EACCES);
  // A first delay of 50 ms and 3 retries allow 4 renames with 3 gaps between them, the last one
  // reaching the 200 ms cap.
  auto r = atomic_write_custom(faults, 50, 3, target, "new");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::PermissionDenied);
  ASSERT_EQ(faults.rename_times.size(), 4u);
  const int expected[] = {50, 100, 200};
  for (int i = 0; i < 3; ++i) {
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(faults.rename_times[i + 1] - faults.rename_times[i]);
    EXPECT_GE(gap.count(), expected[i]);
    // The wait can't be shorter than asked, but a busy machine can stretch it, hence 150 ms of
    // slack on the upper side only.
    EXPECT_LT(gap.count(), expected[i] + 150);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});

  // Only permission failures are retried; a rename that works on a retry saves.
  FaultFs busy(Op::Rename, EBUSY);
  EXPECT_FALSE(atomic_write_custom(busy, 1, 5, target, "new"));
  // EBUSY does not map to PermissionDenied, so the first failure is final even though 5 retries
  // were allowed.
  EXPECT_EQ(busy.calls[Op::Rename], 1);
  // The third argument picks the call that fails, here the first one. The second rename goes
  // through, so one retry is enough.
  FaultFs once(Op::Rename, EACCES, 1);
  ASSERT_TRUE(atomic_write_custom(once, 0, 1, target, "new"));
  EXPECT_EQ(once.calls[Op::Rename], 2);
  EXPECT_EQ(read_file(target), "new");
  // The plain entry point does not retry.
  FaultFs plain(Op::Rename, EACCES, 1);
  EXPECT_FALSE(WriteOptions{}.atomic_write_custom(plain, 10, 0, target, "x"));
  EXPECT_EQ(plain.calls[Op::Rename], 1);
}

TEST(Faults, CleanupLeavesAFileThatIsNoLongerOurs) {
  TempDir dir;
  const auto target = dir / "f";
  // Another program replaces our temporary file before the save gives up on it.
  FaultFs faults(Op::Sync, EIO);
  // The hook runs at the failing flush, while the save still has its own file open. The inode of
  // the removed file therefore can't be reused, and the file written here gets a different
  // identity, which remove_stage has to notice.
  faults.before_failing = [&] {
    for (auto& p : faults.paths_of(Op::CreateNewKeeping)) {
      fs::remove(p);
      write_file(p, "theirs");
    }
  };
  ASSERT_FALSE(atomic_write_custom(faults, 0, 0, target, "new"));
  auto left = names_in(dir.path());
  // The target never came into being, so the one name left is the other program's file.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(read_file(dir / left[0]), "theirs");
}

// The temporary file it creates accepts no bytes.
struct WritesTakeNothing : FaultFs {
  std::expected<File, IoError> create_new_keeping(const fs::path& p, bool pub, const TargetRecord* t) override {
    auto file = FaultFs::create_new_keeping(p, pub, t);
    // The descriptor is known only once the real file exists, so it is set here, just before the
    // save writes the content to it.
    if (file) g_write_takes_nothing = file->fd();
    return file;
  }
  // Clears the global even if an assertion ends the test early. A later test could be given the
  // same descriptor number, and its writes would vanish.
  ~WritesTakeNothing() override { g_write_takes_nothing = -1; }
};

TEST(Faults, AWriteThatTakesNothing) {
  TempDir dir;
  const auto target = dir / "f";
  write_file(target, "old");
  WritesTakeNothing faults;
  auto r = WriteOptions{}.atomic_write_custom(faults, 0, 0, target, "new");
  // The save has closed its file, and the number may be handed out again at the next open, so
  // ordinary writes are restored before anything else is done.
  g_write_takes_nothing = -1;
  ASSERT_FALSE(r);
  // A write that returns 0 for a non-empty buffer makes no progress. The writer must report that
  // as WriteZero instead of trying forever.
  EXPECT_EQ(r.error().kind(), ErrorKind::WriteZero);
  EXPECT_EQ(r.error().message(),
            "cannot save " + target.string() + ": failed to write whole buffer; the original file was not changed");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f"});
  EXPECT_EQ(read_file(target), "old");
}

TEST(Faults, ALinkThatCannotBeRead) {
  // The program link of a process that has ended but is not yet reaped is a symbolic link
  // that cannot be read.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  // WNOWAIT waits for the child to end but leaves it unreaped, so its /proc entry stays until the
  // waitpid further down.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  const fs::path link = "/proc/" + std::to_string(child) + "/exe";
  char buf[16];
  // Both halves are needed: lstat has to see a link, or resolve_links would not try to read it,
  // and readlink has to fail. Where /proc behaves differently the test is skipped.
  const bool unreadable_link = S_ISLNK(lstat_of(link).st_mode) && ::readlink(link.c_str(), buf, sizeof buf) < 0 &&
                               errno == ENOENT;
  Status r;
  // The result is kept and checked only after the child is reaped, because a fatal assertion here
  // would leave the child behind.
  if (unreadable_link) r = atomic_write(link, "new");
  ::waitpid(child, nullptr, 0);
  if (!unreadable_link) GTEST_SKIP() << "no unreadable link in /proc here";
  ASSERT_FALSE(r);
  // The error comes from read_link inside resolve_links, before a temporary file is created, and
  // keeps the kind of the original errno.
  EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(r.error().message(), "cannot save " + link.string() + ": No such file or directory");
}

TEST(Faults, ATargetThatCannotBeOpenedForWritingForAnotherReason) {
  // A program that is running cannot be opened for writing ("Text file busy").
  TempDir dir;
  // A private copy is run, so a save that wrongly went through would damage nothing but this file.
  const auto program = dir / "sleeper";
  std::error_code copied;
  fs::copy_file("/bin/sleep", program, copied);
  if (copied) GTEST_SKIP() << "no /bin/sleep to run";
  const std::string before = read_file(program);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(program.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the copy runs.
  const fs::path exe = "/proc/" + std::to_string(child) + "/exe";
  // After the fork the child still runs the test program, and the target is busy only after execl.
  // The child's /proc link changes to the copy at that moment, so it is polled up to 500 times at
  // 10 ms, about 5 seconds.
  bool running = false;
  for (int i = 0; i < 500 && !running; ++i) {
    std::error_code error;
    running = fs::read_symlink(exe, error) == program;
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Status r;
  // The probe in replace_with_options that opens the target for writing fails here with ETXTBSY. A
  // rename alone would have succeeded and replaced the running program.
  if (running) r = atomic_write(program, "new");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  if (!running) GTEST_SKIP() << "the copy of sleep did not start";
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Other);
  EXPECT_EQ(r.error().message(),
            "cannot save " + program.string() + ": Text file busy; the original file was not changed");
  // Compared inside EXPECT_TRUE so that a failure does not print two whole binaries.
  EXPECT_TRUE(read_file(program) == before) << "the program was changed";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sleeper"});
}

}  // namespace
}  // namespace atomic_test
