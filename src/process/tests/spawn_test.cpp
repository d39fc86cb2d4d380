// Children that end with the program, and what they get from it.

#include "vetra_process/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "wrenharbor_testing/process.hpp"

namespace {

using namespace std::chrono_literals;

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Runs the child with its standard output on a pipe; what it printed.
std::string output_of(std::vector<std::string> argv) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto pid = vetra_process::spawn({std::move(argv), true, nullptr, ends[1], -1});
  ::close(ends[1]);
  EXPECT_TRUE(pid.has_value());
  std::string text = read_all(ends[0]);
  ::close(ends[0]);
  int status = 0;
  if (pid) ::waitpid(*pid, &status, 0);
  return text;
}

// Whether this process (a subreaper, so orphans come to it) reaps `pid` within `limit`.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The program starts a child and is then killed (SIGKILL: nothing of it runs any more).
// Its child ends within a moment, by the SIGTERM the kernel sends it.
TEST(Spawn, AChildEndsWhenTheProgramThatStartedItIsKilled) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::close(ends[0]);
    auto child = vetra_process::spawn({{"sleep", "60"}, true, nullptr, -1, -1});
    const pid_t pid = child ? *child : -1;
    (void)!::write(ends[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(ends[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(ends[0]);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);

  const bool ended = reaped_within(child, 2s, status);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the child outlived the program by 2 s";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// The same for a child started by a thread that waits for it, as a sign-in's worker does:
// while the thread waits, the child runs; the program's end ends it.
TEST(Spawn, AChildOfAWaitingThreadRunsUntilTheProgramEnds) {
  const auto outcome = wrenharbor_testing::run_in_child([] {
    pid_t pid = -1;
    std::thread worker([&] {
      auto child = vetra_process::spawn({{"sleep", "0.3"}, true, nullptr, -1, -1});
      if (!child) return;
      pid = *child;
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
    });
    worker.join();
    return wrenharbor_testing::ChildOutcome{pid == 0 ? 0 : 2, pid == 0 ? "" : "the child did not end by itself"};
  });
  EXPECT_EQ(outcome.code, 0) << outcome.said;
}

// Whatever the program does with signals and descriptors, the child starts clean: no
// signal ignored or blocked that it must react to, and no descriptor but its three.
TEST(Spawn, TheChildGetsDefaultSignalsAndOnlyItsStandardStreams) {
  const auto outcome = wrenharbor_testing::run_in_child([] {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const int stray = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
    std::string said;
    const std::string status = output_of({"cat", "/proc/self/status"});
    for (const char* field : {"SigBlk:", "SigIgn:"}) {
      const auto at = status.find(field);
      if (at == std::string::npos) return wrenharbor_testing::ChildOutcome{2, status};
      const std::string value = status.substr(at, status.find('\n', at) - at);
      if (value.find_first_not_of("0\t ", std::string_view(field).size()) != std::string::npos) said += value + "\n";
    }
    const std::string fds = output_of({"ls", "/proc/self/fd"});
    // ls sees its three and the folder it reads.
    if (fds != "0\n1\n2\n3\n") said += "descriptors: " + fds;
    ::close(stray);
    return wrenharbor_testing::ChildOutcome{said.empty() ? 0 : 3, said};
  });
  EXPECT_EQ(outcome.code, 0) << outcome.said;
}

TEST(Spawn, TellsWhyAProgramCannotStart) {
  EXPECT_EQ(vetra_process::spawn({{"/nonexistent/program"}, false, nullptr, -1, -1}).error(), ENOENT);
  EXPECT_EQ(vetra_process::spawn({{"no-such-program-here"}, true, nullptr, -1, -1}).error(), ENOENT);
  EXPECT_EQ(vetra_process::spawn({{"/dev/null"}, false, nullptr, -1, -1}).error(), EACCES);
  const std::vector<std::string> env = {"ONLY=this"};
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  auto pid = vetra_process::spawn({{"/usr/bin/env"}, false, &env, ends[1], -1});
  ::close(ends[1]);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(read_all(ends[0]), "ONLY=this\n");
  ::close(ends[0]);
  int status = 0;
  ::waitpid(*pid, &status, 0);
}

}  // namespace
