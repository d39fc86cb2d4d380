#pragma once
// A program run as a child process from an argument list (never through a shell), with its
// standard output collected.

#include <string>
#include <vector>

namespace vetra_dialogs::child {

struct Ended {
  int status = 0;  // as `waitpid` gives it
  std::string output;
};

// Runs `argv[0]` (looked up on PATH) with no input and its error output discarded, and waits
// for it to end. Throws `std::system_error` when it cannot be started.
Ended run(const std::vector<std::string>& argv);

}  // namespace vetra_dialogs::child
