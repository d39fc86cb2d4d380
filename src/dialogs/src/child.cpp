// Runs a dialog program and collects what it prints.
#include "child.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "vetra_process/spawn.hpp"

namespace vetra_dialogs::child {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace

Ended run(const std::vector<std::string>& argv) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  Fd read_end{ends[0]};
  Fd write_end{ends[1]};

  // The dialog ends with the program; this thread waits for it, so it is never the
  // starting thread's end that ends it.
  const auto pid = vetra_process::spawn({argv, true, nullptr, write_end.fd, -1});
  if (!pid) throw std::system_error(pid.error(), std::generic_category(), "cannot start " + argv.at(0));
  ::close(write_end.fd);
  write_end.fd = -1;

  Ended ended;
  ended.output = read_all(read_end.fd);
  while (::waitpid(*pid, &ended.status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return ended;
}

}  // namespace vetra_dialogs::child
