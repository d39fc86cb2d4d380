// The watch of the daemon's log while a bisync job runs. bisync writes its last line
// ("Bisync successful", "Bisync aborted…", "Bisync critical error…") to the log just
// before its job ends, so the job is asked for its end as soon as that line appears,
// instead of at the next of the polls that grow further apart as the job runs. Reading the
// log's new bytes costs rclone nothing, where each remote-control call costs it time; the
// polls of the tick stay, so a job whose end the log does not tell is seen as before.
// rclone keeps a remote-controlled bisync job's lines and writes them to its log at the
// job's end, in one write: a watch of the file wakes the loop at that write. Where the
// system gives no such watch, the loop looks at the log between its polls.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "wrenharbor_core/engine.hpp"

namespace wrenharbor_core::engine {

namespace {

using std::chrono::milliseconds;

// The log is looked at every 128th of the time the job has run, between these.
constexpr milliseconds fastest_look{2};
constexpr milliseconds slowest_look{50};
// After a last line, the job is asked this many times at the quickest pace: its end comes
// a moment after the line. A file named like a last line costs no more than these calls.
constexpr int polls_after_last_line = 8;
// At most this much of the log is read at one look; a longer growth is read from its end.
constexpr std::uintmax_t most_read = 1 << 20;
// A line longer than this is no last line; its start is not kept.
constexpr std::size_t longest_kept = 4096;

enum class LastLine { none, ended, succeeded };

// Whether a log line is one of bisync's last: its message, after the level, begins so. It
// tells a success only when it is that whole line, which no file's line can be.
LastLine last_line(std::string_view line) {
  const auto colon = line.find(" : ");
  if (colon == std::string_view::npos) return LastLine::none;
  std::string_view message = line.substr(colon + 3);
  if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
  if (message == "Bisync successful") return LastLine::succeeded;
  constexpr std::array<std::string_view, 3> starts = {"Bisync successful", "Bisync aborted", "Bisync critical error"};
  const bool ended =
      std::any_of(starts.begin(), starts.end(), [&](std::string_view start) { return message.starts_with(start); });
  return ended ? LastLine::ended : LastLine::none;
}

// The log's size, or none when it cannot be read.
std::optional<std::uintmax_t> size_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(status.st_size);
}

// Reads what the log gained since `running.log_offset`: the last line it holds, if any.
LastLine log_tells_end(RunningSync& running) {
  const int fd = running.daemon_log.get();
  if (fd < 0) return LastLine::none;
  LastLine found = LastLine::none;
  if (const auto size = size_of(fd)) {
    if (*size < running.log_offset) {  // a log written anew
      running.log_offset = 0;
      running.log_partial.clear();
    }
    if (*size - running.log_offset > most_read) {
      running.log_offset = *size - most_read;
      running.log_partial.clear();
    }
    std::string text = std::move(running.log_partial);
    running.log_partial.clear();
    const std::size_t kept = text.size();
    text.resize(kept + static_cast<std::size_t>(*size - running.log_offset));
    const ssize_t got = ::pread(fd, text.data() + kept, text.size() - kept, static_cast<off_t>(running.log_offset));
    text.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    running.log_offset += static_cast<std::uintmax_t>(std::max<ssize_t>(got, 0));
    std::string_view rest = text;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      if (const LastLine line = last_line(rest.substr(0, end)); line != LastLine::none) found = line;
      rest.remove_prefix(end + 1);
    }
    if (rest.size() <= longest_kept) running.log_partial = std::string(rest);
  }
  return found;
}

// Waits for writes to the watched file and wakes the loop after each batch of them, until
// `stop` is signalled.
void serve_wakes(int changes, int stop, Sender<Command> commands) {
  std::array<pollfd, 2> fds{{{changes, POLLIN, 0}, {stop, POLLIN, 0}}};
  alignas(inotify_event) char events[4096];
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    while (::read(changes, events, sizeof events) > 0) {
    }
    commands.wake();
  }
}

}  // namespace

struct LogWake::Watch {
  UniqueFd changes;
  UniqueFd stop;
  std::thread thread;
  // The file that the last watch added was put on.
  dev_t device = 0;
  ino_t inode = 0;

  ~Watch() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      // An eventfd's counter takes the write unless it would overflow, which one write cannot.
      (void)!::write(stop.get(), &one, sizeof one);
      thread.join();
    }
  }
};

LogWake::LogWake() = default;
LogWake::LogWake(LogWake&&) noexcept = default;
LogWake& LogWake::operator=(LogWake&&) noexcept = default;
LogWake::~LogWake() = default;

bool LogWake::watch(const fs::path& log, const Sender<Command>& commands, dev_t device, ino_t inode) {
  if (!watch_) {
    auto watch = std::make_unique<Watch>();
    watch->changes = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    watch->stop = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!watch->changes || !watch->stop) return false;
    try {
      watch->thread = std::thread(serve_wakes, watch->changes.get(), watch->stop.get(), commands);
    } catch (const std::system_error&) {
      return false;  // the looks between the polls find the end instead
    }
    watch_ = std::move(watch);
  }
  if (watch_->device == device && watch_->inode == inode && inode != 0) return true;
  // A new log (rclone started again after the old one was removed) gets a watch of its own;
  // the old file's, if it is still there, only wakes the loop for nothing.
  if (::inotify_add_watch(watch_->changes.get(), log.c_str(), IN_MODIFY | IN_DONT_FOLLOW) < 0) return false;
  struct stat status {};
  if (::stat(log.c_str(), &status) != 0) return false;
  watch_->device = status.st_dev;
  watch_->inode = status.st_ino;
  return status.st_dev == device && status.st_ino == inode;
}

void Engine::watch_job_log() {
  if (!running) return;
  const fs::path file = settings::Settings::log_file();
  // Held open for the job: a look costs a read, not the opening of a path. It is the file
  // rclone writes to, even when its name is taken away meanwhile.
  UniqueFd log(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  running->daemon_log = UniqueFd();
  running->log_offset = 0;
  running->log_partial.clear();
  running->end_polls = 0;
  running->log_watched = false;
  running->log_woken = false;
  struct stat status {};
  if (!log || ::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  // The watch is in place before the log's size is read: a write after that wakes the loop.
  running->log_woken = log_wake.watch(file, commands, status.st_dev, status.st_ino);
  if (::fstat(log.get(), &status) != 0) {
    running->log_woken = false;
    return;
  }
  running->daemon_log = std::move(log);
  running->log_offset = static_cast<std::uintmax_t>(status.st_size);
  running->log_watched = true;
}

milliseconds Engine::loop_wait() const {
  const auto now = Clock::now();
  const auto since = std::chrono::duration_cast<milliseconds>(now - last_tick);
  const milliseconds until_tick = std::max(tick_wait() - since, milliseconds{0});
  if (!running || running->job_id == 0) return until_tick;
  if (running->end_polls > 0) return std::min(until_tick, fastest_look);
  // Woken by the log's writes, the loop needs no looks between its polls.
  if (running->log_woken) return until_tick;
  const auto ran = std::chrono::duration_cast<milliseconds>(now - running->job_started);
  return std::min(until_tick, std::clamp(ran / 128, fastest_look, slowest_look));
}

bool Engine::tick_due() {
  if (Clock::now() - last_tick >= tick_wait()) return true;
  if (!running || running->job_id == 0) return false;
  if (running->end_polls > 0) {
    --running->end_polls;
    return true;
  }
  const LastLine line = log_tells_end(*running);
  if (line == LastLine::none) return false;
  running->end_polls = polls_after_last_line - 1;
  // The listings are final once bisync says it succeeded: the folder is read while the
  // job ends.
  if (line == LastLine::succeeded) read_folder_ahead();
  return true;
}

}  // namespace wrenharbor_core::engine
