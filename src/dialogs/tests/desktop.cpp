/*
 * Runs a virtual X server and a session bus as child processes for the length of a test. Each
 * child writes one line to a pipe once it is up, and the desktop's constructor blocks until it has
 * both lines, which become the display name and the bus address. Destroying a child's object ends
 * and reaps the process.
 */
#include "desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vetra_dialogs_tests {

Background::Background(const std::vector<std::string>& argv, std::optional<int> report_fd) {
  int ends[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 below loses that
  // flag and survives.
  if (report_fd && ::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (report_fd) posix_spawn_file_actions_adddup2(&actions, ends[1], *report_fd);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int failed = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a read sees end of file once the child is gone, instead of
  // waiting out the limit.
  if (report_fd) {
    ::close(ends[1]);
    report_ = ends[0];
  }
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

Background::~Background() {
  if (report_ >= 0) ::close(report_);
  // A stored status means the child was already reaped, and its pid may belong to another process.
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGTERM);
  // 200 waits of 10 ms give about two seconds before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string Background::first_line(std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // One deadline covers the whole line, however many bytes arrive one by one.
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wanted{report_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("no report from the program in time");
    char c;
    if (::read(report_, &c, 1) != 1) throw std::runtime_error("the program ended without a report");
    line += c;
  }
  line.pop_back();
  return line;
}

std::optional<int> Background::ended() {
  if (!status_ && pid_ >= 0) {
    int status = 0;
    // A child can be reaped only once, so its raw wait status is kept for later calls.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  return status_;
}

namespace {
constexpr std::chrono::seconds kStartLimit{15};
}

Desktop::Desktop()
    : xvfb_({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, 3),
      dbus_({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, 3) {
  // Xvfb picks a free display and reports its number: "99" becomes ":99".
  display_ = ":" + xvfb_.first_line(kStartLimit);
  bus_ = dbus_.first_line(kStartLimit);
}

}  // namespace vetra_dialogs_tests
