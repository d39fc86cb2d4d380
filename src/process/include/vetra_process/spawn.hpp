#pragma once
// Starting a child program that ends when this program ends, however it ends: a quit, a
// crash, SIGKILL. The child is started without a shell, and the kernel sends it SIGTERM
// when the thread that started it ends (Linux's parent-death signal). So a child must be
// started from a thread that outlives it: the engine's thread, which stops its daemon
// before it ends, or a worker that waits for its child and reaps it.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace vetra_process {

struct Child {
  // argv[0] is the program's path; with `search_path`, a name without a slash is looked up
  // in this process's PATH, as a shell would.
  std::vector<std::string> argv;
  bool search_path = false;
  // The child's whole environment; none gives it this process's.
  const std::vector<std::string>* env = nullptr;
  // Descriptors of this process that become the child's standard output and error; -1 is
  // /dev/null. Its standard input is always /dev/null, and no other descriptor reaches it.
  int out = -1;
  int err = -1;
};

// Starts the child: its pid, or the system's error number (ENOENT for a program that is
// not there, EACCES for one that may not run). SIGPIPE, SIGINT and SIGTERM have their
// default actions in the child and no signal is blocked, whatever this process does.
std::expected<pid_t, int> spawn(const Child& child);

}  // namespace vetra_process
