// fork and exec, with the child bound to the thread that started it. Between the two only
// system calls run in the child (no allocation, no lock): everything it needs is made
// before the fork.

#include "vetra_process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vetra_process {

namespace {

// The program's path: as given when it holds a slash, else the first executable file of
// that name in PATH (as execvp finds it), else the name itself, for exec to refuse.
std::string path_of(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return name;
    dirs.remove_prefix(colon + 1);
  }
}

// Puts /dev/null (`from` < 0) or `from` at `target`.
bool place(int from, int target) {
  if (from < 0) {
    const int null = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) return false;
    if (null == target) return true;
    const bool moved = ::dup2(null, target) == target;
    ::close(null);
    return moved;
  }
  if (from == target) return ::fcntl(target, F_SETFD, 0) == 0;  // kept through exec
  return ::dup2(from, target) == target;
}

// The child's failure to become the program: its error number goes to the parent.
[[noreturn]] void give_up(int report) {
  const int code = errno;
  (void)!::write(report, &code, sizeof code);
  ::_exit(127);
}

// The child's side, from the fork to the exec; it never returns. A failure is told to the
// parent through `report` (closed by a successful exec) as the error number.
[[noreturn]] void become(const char* path, char* const* argv, char* const* envp, int out, int err, int report,
                         pid_t parent) {
  // The kernel ends the child when the thread that forked it ends. If the parent ended
  // before this line, no signal will come: the parent is then someone else.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) give_up(report);
  if (::getppid() != parent) ::_exit(127);

  // No handler of this process may run in the child: caught signals get their default
  // action (exec would do that too), and so do the three the child must react to.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0) continue;
    const bool reset = signal == SIGPIPE || signal == SIGINT || signal == SIGTERM;
    if (reset || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)) ::sigaction(signal, &standard, nullptr);
  }

  // The report pipe is above 2 (made before the fork, with 0 to 2 open), so placing the
  // standard streams cannot overwrite it.
  if (!place(out, 1) || !place(err, 2) || !place(-1, 0)) give_up(report);
  // Sockets and files of this process (the HTTP connections among them) stay here.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, UINT_MAX, 0);

  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  give_up(report);
}

}  // namespace

std::expected<pid_t, int> spawn(const Child& child) {
  if (child.argv.empty()) return std::unexpected(EINVAL);
  const std::string path = child.search_path ? path_of(child.argv[0]) : child.argv[0];
  std::vector<std::string> argv_text = child.argv;
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  std::vector<char*> envp;
  if (child.env) {
    env_text = *child.env;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  char* const* env = child.env ? envp.data() : environ;

  // Descriptors 0 to 2 are open before the pipe is made, so that its ends lie above them.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) < 0) return std::unexpected(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);

  // Signals wait until the child has put its handlers back to the default ones.
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become(path.c_str(), argv.data(), env, child.out, child.err, report[1], parent);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::unexpected(fork_error);
  }

  int code = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got != static_cast<ssize_t>(sizeof code)) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(code);
}

}  // namespace vetra_process
