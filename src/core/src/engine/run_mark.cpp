// The durable mark "a sync of this account is under way". A bisync job that is stopped
// (at shut-down, by a command) can still save listings that name files it never copied,
// and a job whose daemon or engine dies leaves listings nobody vouches for. The next
// ordinary run would take the difference for deletions. So the mark is written before
// every job and removed only when the job itself reports its end; while it is there, the
// account's next run is a full sync, which deletes nothing.
#include <system_error>
#include <thread>

#include "vetra_atomic/atomic.hpp"
#include "wrenharbor_core/engine.hpp"
#include "wrenharbor_core/i18n.hpp"

namespace wrenharbor_core::engine {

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
  // Written whole and flushed with its folder, so that a crash right after the job's start
  // cannot lose it.
  auto written = vetra_atomic::atomic_write(run_mark_file(account), std::string(session) + "\n");
  if (!written)
    return fail(Error(written.error().message()).context(std::string(i18n::t("cannot record that a sync starts"))));
  return {};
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
