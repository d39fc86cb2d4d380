// The durable mark "a sync of this account is under way". A bisync job that is stopped
// (at shut-down, by a command) can still save listings that name files it never copied,
// and a job whose daemon or engine dies leaves listings nobody vouches for. The next
// ordinary run would take the difference for deletions. So the mark is written before
// every job and removed only when the job itself reports its end; while it is there, the
// account's next run is a full sync, which deletes nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/unique_fd.hpp"

namespace wrenharbor_core::engine {

namespace {

Result<void> failed(int code) {
  return fail(Error(std::error_code(code, std::generic_category()).message())
                  .context(std::string(i18n::t("cannot record that a sync starts"))));
}

}  // namespace

fs::path run_mark_file(std::string_view account) {
  return settings::Settings::data_dir() / ("sync-under-way-" + std::string(account));
}

bool run_marked(std::string_view account) {
  std::error_code code;
  const bool present = fs::exists(fs::symlink_status(run_mark_file(account), code));
  // A mark that cannot be looked at counts as there: a full sync too many loses nothing.
  return present || (code && code != std::errc::no_such_file_or_directory);
}

Result<void> mark_run(std::string_view account, std::string_view session) {
  // Only the mark's presence counts, so it is made in place: an empty mark after a crash
  // still counts. A link or a pipe in its place is replaced, never written through.
  const fs::path file = run_mark_file(account);
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
    ::unlink(file.c_str());
  const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) return failed(errno);
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return failed(EEXIST);
  const std::string text = std::string(session) + "\n";
  const ssize_t wrote = ::write(fd.get(), text.data(), text.size());
  if (wrote != static_cast<ssize_t>(text.size())) return failed(wrote < 0 ? errno : EIO);
  return {};
}

Result<void> flush_run_marks() {
  const UniqueFd dir(::open(settings::Settings::data_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return failed(errno);
  if (::fsync(dir.get()) != 0) return failed(errno);
  return {};
}

bool Engine::settle_run_mark() {
  if (!running || !running->mark_flushed.valid()) return true;
  const Result<void> flushed = running->mark_flushed.get();
  running->mark_flushed = {};
  if (!flushed) error(running->account, flushed.error().render());
  return flushed.has_value();
}

void clear_run_mark(std::string_view account) {
  std::error_code code;
  // When it cannot be removed, the next run is a full sync: safe, only slower.
  fs::remove(run_mark_file(account), code);
}

void wait_for_earlier_daemon(const fs::path& lock, pid_t own_daemon) {
  const auto content = listings::read_lock(lock);
  if (!content || !content->pid || *content->pid == own_daemon) return;
  // rclone quits within a few seconds of being asked; a lock held longer belongs to a run
  // that goes on, and the sync then fails on it as it would have.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (listings::process_alive(*content->pid) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool stopped_from_outside(std::string_view job_text) {
  return job_text.find("context canceled") != std::string_view::npos;
}

}  // namespace wrenharbor_core::engine
