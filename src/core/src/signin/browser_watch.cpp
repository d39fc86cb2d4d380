// The watch over a browser sign-in's rclone child: its output read in blocks, the rules
// that tell a stuck child from one that still works, and the entries this program adds to
// rclone's log about a failed sign-in.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "../ondemand/forms.hpp"
#include "../settings/settings_internal.hpp"
#include "browser_watch.hpp"
#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/settings.hpp"

namespace wrenharbor_core::signin {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using i18n::t;
using i18n::tf;

namespace {

// How often the watch looks at the child and its output.
constexpr auto poll_interval = 500ms;
// An error block that stands this long while the child runs means rclone waits for nothing.
constexpr auto stuck_after = 10s;
// How long an ended child's last block may take to arrive.
constexpr auto last_block_wait = 2s;
// A child that floods its output without an empty line must not fill the memory: a block
// keeps its first lines up to this size, a line its first bytes.
constexpr std::size_t block_limit = 64 * 1024;
constexpr std::size_t line_limit = 16 * 1024;
constexpr std::size_t short_limit = 200;
// How much of what rclone appended to its log is searched for its refusal.
constexpr std::size_t fatal_read_limit = 1024 * 1024;

std::string without_trailing_space(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n' ||
                           line.back() == '\v' || line.back() == '\f'))
    line.pop_back();
  return line;
}

// Kills the child and reaps it; both may fail (it may have ended meanwhile).
std::string stop_child(pid_t child, std::string result) {
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

std::string stopped() { return std::string(t("You stopped the sign-in.")); }

// The local time as "2026/12/31 12:00:00"; UTC when the zone is unknown (glibc's default).
std::string log_time() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (::localtime_r(&now, &parts) == nullptr) ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

void config_errors(int output, const engine::Sender<std::string>& blocks,
                   std::shared_ptr<std::atomic<std::size_t>> unread) {
  std::string block;
  std::string line;
  bool line_full = false;
  bool receiver_gone = false;
  auto close_block = [&] {
    if (block.empty()) return;
    if (unread && unread->load() >= max_unread_blocks) {
      block.clear();
      return;
    }
    if (unread) ++*unread;
    if (!blocks.send(std::move(block))) receiver_gone = true;
    block.clear();
  };
  auto end_line = [&] {
    std::string text = without_trailing_space(ondemand::detail::lossy_utf8(line));
    line.clear();
    line_full = false;
    if (text.empty()) {
      close_block();
      return;
    }
    if (block.size() >= block_limit) return;
    if (!block.empty()) block += '\n';
    block += text;
  };
  char buffer[8192];
  while (!receiver_gone) {
    ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !receiver_gone; ++i) {
      if (buffer[i] == '\n') {
        end_line();
      } else if (!line_full) {
        line += buffer[i];
        line_full = line.size() >= line_limit;
      }
    }
  }
  if (!receiver_gone) {
    if (!line.empty()) end_line();
    close_block();
  }
  ::close(output);
}

std::string short_error(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (auto body = line.find(" returned body:"); body != std::string_view::npos) line = line.substr(0, body);
  std::string trimmed(settings::trim_space(line));
  // Count characters, not bytes: a continuation byte does not start one.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (characters == short_limit) return trimmed.substr(0, i) + "…";
    ++characters;
  }
  return trimmed;
}

void log_config_error(const fs::path& log_file, std::string_view level, std::string_view description,
                      std::string_view block) {
  int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::string padded(level);
  if (padded.size() < 6) padded.append(6 - padded.size(), ' ');
  std::string entry = log_time() + " " + padded + ": Wrenharbor: " + std::string(description) +
                      " an rclone config error:\n" + std::string(block) + "\n";
  std::string_view rest = entry;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string config_error(std::string_view block, const fs::path& log_file) {
  log_config_error(log_file, "ERROR", "the sign-in stopped at", block);
  return tf("rclone stopped at this error: \"{error}\". The details are in {file}.",
            {{"error", short_error(block)}, {"file", settings::display(log_file)}});
}

std::uintmax_t file_size_or_zero(const fs::path& file) {
  std::error_code code;
  const auto size = fs::file_size(file, code);
  return code ? 0 : size;
}

std::optional<std::string> fatal_error(const fs::path& log_file, std::uintmax_t offset) {
  int fd = ::open(log_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    while (text.size() < fatal_read_limit) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  constexpr std::string_view marker = "Fatal error: ";
  const auto at = text.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string line = text.substr(at + marker.size());
  line = without_trailing_space(line.substr(0, line.find('\n')));
  if (line.empty()) return std::nullopt;
  return ondemand::detail::lossy_utf8(line);
}

std::optional<std::string> wait_for_sign_in(pid_t child, int output, std::chrono::seconds limit,
                                            const std::atomic<bool>& cancel, const fs::path& log_file,
                                            std::optional<std::uintmax_t> log_start) {
  std::optional<engine::Receiver<std::string>> blocks;
  auto unread = std::make_shared<std::atomic<std::size_t>>(0);
  auto take = [&](std::optional<std::string> block) {
    if (block) --*unread;
    return block;
  };
  if (output >= 0) {
    auto [sender, receiver] = engine::channel<std::string>();
    try {
      // It ends with the child's output; nobody waits for it.
      std::thread(config_errors, output, std::move(sender), unread).detach();
      blocks = std::move(receiver);
    } catch (const std::system_error&) {
      ::close(output);
    }
  }
  if (cancel.load()) return stop_child(child, stopped());

  const auto start = Clock::now();
  std::optional<std::string> first;
  Clock::time_point first_at;
  const std::string details_file = settings::display(log_file);
  for (;;) {
    while (blocks) {
      auto block = take(blocks->try_recv());
      if (!block) break;
      if (!first) {
        first = std::move(*block);
        first_at = Clock::now();
      } else if (short_error(*block) == short_error(*first)) {
        return stop_child(child, config_error(*first, log_file));  // rclone repeats itself
      }
    }

    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (ended == child) {
      if (!first && blocks) first = take(blocks->recv_for(last_block_wait));
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (first) log_config_error(log_file, "NOTICE", "the sign-in finished after", *first);
        return std::nullopt;
      }
      if (!first && log_start) first = fatal_error(log_file, *log_start);
      if (first) return config_error(*first, log_file);
      return tf("rclone could not finish the sign-in. The details are in {file}.", {{"file", details_file}});
    }

    const auto now = Clock::now();
    if (first && now - first_at > stuck_after) return stop_child(child, config_error(*first, log_file));
    if (now - start > limit) {
      const auto minutes = static_cast<std::uint64_t>(limit.count() / 60);
      return stop_child(child,
                        i18n::tnf(minutes,
                                  "The sign-in did not finish in {n} minute. A proxy server or a firewall can block "
                                  "rclone. The details are in {file}.",
                                  "The sign-in did not finish in {n} minutes. A proxy server or a firewall can block "
                                  "rclone. The details are in {file}.",
                                  {{"file", details_file}}));
    }
    std::this_thread::sleep_for(poll_interval);
    if (cancel.load()) return stop_child(child, stopped());
  }
}

}  // namespace wrenharbor_core::signin
