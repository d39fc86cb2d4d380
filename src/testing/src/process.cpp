/*
 * Runs test bodies in forked children and carries their outcome back: the text through a pipe, the
 * code through the exit status. The bounded variant is the same run with limits that the child
 * sets on itself, so the test process keeps its own. The descriptor limit, by contrast, is set on
 * the calling process and undone by a destructor.
 */
#include "wrenharbor_testing/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <string>
#include <stdexcept>

namespace wrenharbor_testing {

ChildOutcome run_in_child(const std::function<ChildOutcome()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    ChildOutcome outcome;
    try {
      outcome = body();
    } catch (const std::exception& e) {
      outcome = {1, e.what()};
    } catch (...) {
      outcome = {1, "an exception"};
    }
    // A write to a pipe may take only part of the text, so the loop goes on from what was
    // accepted.
    for (std::size_t done = 0; done < outcome.said.size();) {
      const ssize_t n = ::write(pipe_fds[1], outcome.said.data() + done, outcome.said.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(outcome.code);
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char buf[4096];
  // Reading to the end comes before waitpid: a child whose text overfills the pipe blocks until
  // someone reads. The end is seen only because the parent closed its own write end first.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) outcome.said.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  // A child ended by a signal leaves `code` at its initial -1.
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.code = WEXITSTATUS(status);
  return outcome;
}

namespace {

// The data segment of this process in bytes, as the memory limit counts it.
std::size_t data_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmData:")) return std::stoull(line.substr(7)) * 1024;
  throw std::runtime_error("no VmData in /proc/self/status");
}

}  // namespace

ChildOutcome run_bounded(const std::function<ChildOutcome()>& body, unsigned seconds, std::size_t memory) {
  return run_in_child([&] {
    // One reading for both: reading /proc allocates, so two readings can differ, and a soft
    // limit above the hard one is refused.
    const rlim_t bytes = data_bytes() + memory;
    // The limits are set inside the child, and the alarm's default action kills it, which the
    // parent sees as code -1.
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) throw std::runtime_error("setrlimit failed");
    ::alarm(seconds);
    return body();
  });
}

void stop_child(pid_t& pid) {
  // kill() takes 0 as the caller's process group and -1 as every process it may signal, so such
  // values must not reach it.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

FewFileHandles::FewFileHandles(int spare) {
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest < 0) throw std::runtime_error("cannot open /dev/null");
  ::close(lowest);
  if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
  rlimit tight = saved_;
  // If the lowest free descriptor is 5 and `spare` is 2, the limit is 7 and 5 and 6 can still be
  // opened. Only the soft limit moves, so the destructor can raise it again without privileges.
  tight.rlim_cur = static_cast<rlim_t>(lowest + spare);
  if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) throw std::runtime_error("setrlimit failed");
}

FewFileHandles::~FewFileHandles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

}  // namespace wrenharbor_testing
