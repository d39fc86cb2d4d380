#pragma once
// Tests that need a process of their own, or a process short of file descriptors.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace wrenharbor_testing {

// What a child process ended with: its exit code (-1 when it did not exit normally) and
// the text it reported.
struct ChildOutcome {
  int code = -1;
  std::string said;
};

// Runs `body` in a forked child and waits for it; the child exits with the code `body`
// returns and hands its text back. An exception in the child ends it with code 1 and its
// message. Suits what must not touch the test process: another user id, a mount
// namespace, an environment of its own.
ChildOutcome run_in_child(const std::function<ChildOutcome()>& body);

// Runs `body` like `run_in_child`, in a child that is killed after `seconds` (code -1) and
// may take only `memory` bytes of data beyond what it holds at the start (running out
// throws, code 1): for code that must neither wait nor grow without end.
ChildOutcome run_bounded(const std::function<ChildOutcome()>& body, unsigned seconds, std::size_t memory);

// Ends a child process that a test started (SIGTERM) and waits for its end, so nothing is
// left behind; `pid` is -1 afterwards. A pid of 0 or less (none started) is left alone.
void stop_child(pid_t& pid);

// While it lives, the process can open only `spare` more file descriptors than the lowest
// free one; the limit it had comes back at the end.
class FewFileHandles {
 public:
  explicit FewFileHandles(int spare);
  ~FewFileHandles();
  FewFileHandles(const FewFileHandles&) = delete;
  FewFileHandles& operator=(const FewFileHandles&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace wrenharbor_testing
