// The watch of the daemon's log while a bisync job runs. rclone keeps a remote-controlled
// bisync job's lines and writes them to its log when the job ends, a job that fails at its
// start (a lock of another run, a changed filter file) too, so the job is asked for its end
// as soon as the log grows, instead of at the tick. Reading the log's new bytes costs rclone
// nothing, where each remote-control call costs it time; the tick's polls stay, so a job
// whose end the log does not tell is still seen. bisync removes its new lists once it
// wrote the run's listings, and says "Bisync successful" after that: the folder is read from
// the first of the two on while the job ends. A watch of the log and of bisync's work folder
// wakes the loop at their writes; where the system gives no such watch, the loop looks
// between its polls.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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
// After the log grew, the job is asked this many times at the quickest pace: its end comes
// a moment after its lines. A write that is not the job's costs no more than these calls.
constexpr int polls_after_growth = 8;
// At most this much of the log is read at one look; a longer growth is read from its end.
constexpr std::uintmax_t most_read = 1 << 20;
// A line longer than this is not bisync's line of success; its start is not kept.
constexpr std::size_t longest_kept = 4096;

// Whether a log line is bisync's last of a good run: the whole message after the level,
// which no file's line can be.
bool says_success(std::string_view line) {
  const auto colon = line.find(" : ");
  if (colon == std::string_view::npos) return false;
  std::string_view message = line.substr(colon + 3);
  if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
  return message == "Bisync successful";
}

// The log's size, or none when it cannot be read.
std::optional<std::uintmax_t> size_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return static_cast<std::uintmax_t>(status.st_size);
}

struct LogNews {
  bool grew = false;
  bool succeeded = false;  // bisync's line of a good run came
};

// Reads what the log gained since `running.log_offset`: whether it grew, and whether it
// holds bisync's line of a good run.
LogNews log_tells_end(RunningSync& running) {
  const int fd = running.daemon_log.get();
  if (fd < 0) return {};
  bool found = false;
  bool grew = false;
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
    grew = got > 0;
    text.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    running.log_offset += static_cast<std::uintmax_t>(std::max<ssize_t>(got, 0));
    std::string_view rest = text;
    for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      found = found || says_success(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    if (rest.size() <= longest_kept) running.log_partial = std::string(rest);
  }
  return {grew, found};
}

// Whether a batch of events can change what the loop looks for: any write to the log (an
// event of the watched file itself has no name), the coming and going of bisync's new lists,
// and a lost event or watch. bisync writes and removes its other work files (the lock, the
// listings and their older copies) in the same folder, and each would wake the loop for
// nothing.
bool wakes_loop(const char* events, std::size_t size) {
  for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
    inotify_event event{};
    std::memcpy(&event, events + at, sizeof event);
    const std::size_t whole = sizeof(inotify_event) + event.len;
    if (at + whole > size || event.len == 0 || (event.mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) return true;
    const char* name = events + at + sizeof(inotify_event);
    if (std::string_view(name, ::strnlen(name, event.len)).ends_with(".lst-new")) return true;
    at += whole;
  }
  return false;
}

// Waits for writes to the watched files and wakes the loop after each batch of them that
// matters, until `stop` is signalled.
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
    bool wake = false;
    for (ssize_t got; (got = ::read(changes, events, sizeof events)) > 0;)
      wake = wake || wakes_loop(events, static_cast<std::size_t>(got));
    if (wake) commands.wake();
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

void LogWake::watch_folder(const fs::path& dir) {
  if (watch_) (void)::inotify_add_watch(watch_->changes.get(), dir.c_str(), IN_CLOSE_WRITE | IN_DELETE | IN_ONLYDIR);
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
  // bisync's lists come and go in its work folder before its last lines.
  if (running->log_woken) log_wake.watch_folder(settings::Settings::bisync_dir());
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
  const LogNews news = log_tells_end(*running);
  // The job writes its lines when it ends, and its end comes a moment after them: the job is
  // asked at the quickest pace from the first new byte on.
  if (news.grew) running->end_polls = polls_after_growth;
  // The listings are final once bisync removed its new lists, or said it succeeded: the
  // folder is read while the job ends.
  if (listings_written() || news.succeeded) read_folder_ahead();
  if (running->end_polls == 0) return false;
  --running->end_polls;
  return true;
}

}  // namespace wrenharbor_core::engine
