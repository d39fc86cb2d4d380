// Child processes without a shell, with an explicit environment, that end with the program.

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "vetra_process/spawn.hpp"
#include "wrenharbor_core/rclone.hpp"

extern char** environ;

namespace wrenharbor_core::rclone {

namespace {

std::string os_error(int code) { return std::strerror(code); }

}  // namespace

// The program's own path becomes argv[0], followed by the arguments. The child description holds a
// pointer to `env`, not a copy. On success the caller holds the process id and has to wait for the
// child, as run_capture does.
Result<pid_t> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, int stdout_fd) {
  vetra_process::Child child;
  child.argv.push_back(program.string());
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.env = &env;
  child.out = stdout_fd;
  auto pid = vetra_process::spawn(child);
  if (!pid) return fail(os_error(pid.error()));
  return *pid;
}

// Returns what the program wrote to its standard output, whatever its exit status was.
Result<std::string> run_capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env) {
  int fds[2];
  // Close-on-exec keeps both ends out of children that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of data.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  // Our copy of the write end is closed straight after the start, or the read loop would wait for
  // an end that cannot come.
  auto pid = spawn_child(program, args, env, fds[1]);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    return std::unexpected(pid.error());
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // 0 means that the last write end is closed. errno counts only after a negative result, and an
    // interrupted read is tried again.
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // The child is reaped only after its output is drained: waiting first could block both sides
  // once the pipe is full.
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// Takes the raw status from waitpid: on Linux 256 gives "exit status: 1", 9 gives "signal: 9
// (SIGKILL)".
std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int signal_number = WTERMSIG(status);
    std::string text = "signal: " + std::to_string(signal_number);
    // The name comes without "SIG", and is null for a number that has none.
    if (const char* name = ::sigabbrev_np(signal_number)) text += " (SIG" + std::string(name) + ")";
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(status);
}

std::vector<std::string> child_environment(const EnvPairs& pairs) {
  // Inherited RCLONE_* variables would change what rclone does (a dry run that reports
  // success, renamed file systems): only the engine's own are given.
  std::vector<std::string> env;
  // Maps each name to its place in `env`, so a later entry replaces the earlier one and no name
  // occurs twice.
  std::map<std::string, size_t> index;
  auto put = [&](std::string name, std::string entry) {
    auto it = index.find(name);
    if (it != index.end()) {
      env[it->second] = std::move(entry);
    } else {
      index.emplace(std::move(name), env.size());
      env.push_back(std::move(entry));
    }
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    std::string name(text.substr(0, equals));
    if (name.starts_with("RCLONE_")) continue;
    put(name, std::string(text));
  }
  // Put last, so these win over inherited values; the RCLONE_ filter above does not touch them.
  for (const auto& [name, value] : pairs) put(name, name + "=" + value);
  return env;
}

std::string strip_fs_suffix(std::string_view fs_name) {
  // "acct{lUE4q}:/path" -> "acct:/path"; only a brace part before the first ":". A text
  // without a remote name before a colon is a local folder ("/home/me/Work {2}"), whose
  // braces belong to its name.
  auto colon = fs_name.find(':');
  if (colon == std::string_view::npos) return std::string(fs_name);
  std::string_view head = fs_name.substr(0, colon);
  if (head.find('/') != std::string_view::npos) return std::string(fs_name);
  auto open = head.find('{');
  if (open == std::string_view::npos) return std::string(fs_name);
  auto close = head.find('}', open);
  // The brace part must end right before the colon: "acct{x}y:/path" stays as it is.
  if (close == std::string_view::npos || close + 1 != head.size()) return std::string(fs_name);
  std::string out(fs_name.substr(0, open));
  out += fs_name.substr(colon);
  return out;
}

}  // namespace wrenharbor_core::rclone
