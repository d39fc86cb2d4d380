#pragma once
// The real wrenharbor program on a virtual X server of its own (Xvfb with Mesa's software
// OpenGL), in a home folder of its own, driven from outside with xdotool. Every process a
// test starts is ended by the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "wrenharbor_testing/rclone_fixture.hpp"
#include "wrenharbor_testing/temp_dir.hpp"

bool send_window_close(const std::string& display_name, unsigned long window);
bool set_screen_resources(const std::string& display_name, const std::string& resources);
std::pair<int, int> window_min_size(const std::string& display_name, unsigned long window);
std::vector<unsigned long> window_icon(const std::string& display_name, unsigned long window);

namespace program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::vector<std::string>;

// A child process started without a shell; its output goes to `log` (or is kept by `run`).
inline pid_t spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& log,
                   int extra_fd = -1) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // Only the standard streams (and the one descriptor asked for) reach the child.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != extra_fd) ::close(fd);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& pair : env) envp.push_back(const_cast<char*>(pair.c_str()));
    envp.push_back(nullptr);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to `limit` for the child; its exit code, or none when it still runs.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  if (wait_exit(pid, 0ms)) return;
  ::kill(pid, SIGTERM);
  if (wait_exit(pid, 5s)) return;
  ::kill(pid, SIGKILL);
  wait_exit(pid, 5s);
}

inline bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A process that still runs (a zombie has ended).
inline bool running(pid_t pid) {
  try {
    std::string stat = wrenharbor_testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    return stat.substr(stat.rfind(')') + 2, 1) != "Z";
  } catch (const std::exception&) {
    return false;
  }
}

inline bool all_ended(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::none_of(pids.begin(), pids.end(), running)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Waits up to `limit` until `done` holds; whether it did.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Xvfb on the first free display number, which it reports itself.
class VirtualScreen {
 public:
  VirtualScreen(const fs::path& log, const std::string& size) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24", "-nolisten", "tcp",
                  "-noreset"},
                 {"PATH=/usr/bin:/bin"}, log, fds[1]);
    ::close(fds[1]);
    std::string number;
    char c;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      ssize_t got = ::read(fds[0], &c, 1);
      if (got == 1 && c == '\n') break;
      if (got == 1) {
        number += c;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    ::close(fds[0]);
    if (number.empty()) {
      stop(pid_);
      throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
  }
  ~VirtualScreen() { stop(pid_); }
  const std::string& name() const { return name_; }
  // Ends the X server at once, as at the end of a session: no client is told first.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_exit(pid_, 5s);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The program's home, screen and environment.
class Program {
 public:
  explicit Program(std::string screen = "1280x800") : screen_(home_ / "xvfb.log", screen) {
    wrenharbor_testing::write_file(settings_dir() / "settings.toml", "check_updates = false\n");
    fs::create_directories(WRENHARBOR_ARTEFACTS);
  }
  ~Program() {
    for (pid_t pid : started_) stop(pid);
  }

  fs::path settings_dir() const { return home_ / "config" / "wrenharbor"; }
  fs::path state_dir() const { return home_ / "state" / "wrenharbor"; }
  const std::string& display() const { return screen_.name(); }
  void kill_screen() { screen_.kill(); }
  fs::path home() const { return home_.path(); }

  Env env() const {
    Env env = {"HOME=" + home_.path().string(),
               "XDG_CONFIG_HOME=" + (home_ / "config").string(),
               "XDG_CACHE_HOME=" + (home_ / "cache").string(),
               "XDG_STATE_HOME=" + (home_ / "state").string(),
               "XDG_RUNTIME_DIR=" + home_.path().string(),
               "DISPLAY=" + display(),
               "LIBGL_ALWAYS_SOFTWARE=1",
               "PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : wrenharbor_testing::loopback_env()) env.push_back(name + "=" + value);
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
  }

  // One more "NAME=value" for the programs started from now on.
  void add_env(std::string pair) { extra_env_.push_back(std::move(pair)); }

  // Starts the program with the arguments; it runs until the test ends it.
  pid_t start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {WRENHARBOR_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, env(), home_ / "program.log");
    started_.push_back(pid);
    return pid;
  }
  // Runs a program to its end (at most `limit`); its exit code, or none on time-out.
  std::optional<int> run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 15s,
                         std::string* output = nullptr) {
    const fs::path log = home_ / ("run-" + std::to_string(runs_++) + ".log");
    pid_t pid = spawn(argv, env(), log);
    auto code = wait_exit(pid, limit);
    if (!code) stop(pid);
    if (output) *output = fs::exists(log) ? wrenharbor_testing::read_file(log) : "";
    return code;
  }
  // A second start of the program; its exit code.
  std::optional<int> second_start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {WRENHARBOR_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }

  // The window named "Wrenharbor", mapped and visible, waiting up to `limit`; none after.
  std::optional<unsigned long> visible_window(std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      std::string found;
      if (run({"xdotool", "search", "--onlyvisible", "--name", "^Wrenharbor$"}, 5s, &found) == 0) {
        try {
          return std::stoul(found);
        } catch (const std::exception&) {
        }
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
  bool is_visible(unsigned long window) {
    std::string found;
    run({"xdotool", "search", "--onlyvisible", "--name", "^Wrenharbor$"}, 5s, &found);
    return found.find(std::to_string(window)) != std::string::npos;
  }
  // The window's size in pixels, as "980x660".
  std::string geometry(unsigned long window) {
    std::string text;
    run({"xdotool", "getwindowgeometry", std::to_string(window)}, 5s, &text);
    auto at = text.find("Geometry: ");
    return at == std::string::npos ? text : text.substr(at + 10, text.find('\n', at) - at - 10);
  }
  // A picture of the whole screen, kept with the build's test artefacts.
  void screenshot(const std::string& name) {
    run({"import", "-display", display(), "-window", "root", (fs::path(WRENHARBOR_ARTEFACTS) / name).string()}, 20s);
  }

  // Takes screenshots until the pixel at (x, y) is no longer the screen's black (the window
  // has drawn a frame) or `limit` passed; the pixel as ImageMagick names it ("srgb(14,14,14)").
  std::string drawn_pixel(const std::string& name, int x, int y, std::chrono::milliseconds limit = 10s) {
    const std::string file = (fs::path(WRENHARBOR_ARTEFACTS) / name).string();
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string pixel;
    do {
      screenshot(name);
      run({"convert", file, "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"}, 10s,
          &pixel);
      if (!pixel.empty() && pixel != "srgb(0,0,0)" && pixel != "gray(0)" && pixel != "black") return pixel;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return pixel;
  }

  // The rclone daemons the program started (its children named rclone).
  static std::vector<pid_t> rclone_children(pid_t parent) { return wrenharbor_testing::rclone_children(parent); }
  // Waits until the program has started its daemon; its process ids.
  std::vector<pid_t> wait_for_rclone(pid_t parent, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto found = rclone_children(parent); !found.empty() && fs::exists(settings_dir() / "rclone-session.json"))
        return found;
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }
  std::string log() const {
    return fs::exists(home_ / "program.log") ? wrenharbor_testing::read_file(home_ / "program.log") : "";
  }

 private:
  wrenharbor_testing::TempDir home_{"wrenharbor-program"};
  VirtualScreen screen_;
  std::vector<pid_t> started_;
  Env extra_env_;
  int runs_ = 0;
};

}  // namespace program_test
