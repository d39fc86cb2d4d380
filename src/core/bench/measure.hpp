#pragma once
// What the benchmarks measure with: wall time, processor time (user and system, all
// threads) of this process and of other processes, and resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double seconds_of(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Processor time of this process, every thread counted.
inline double own_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

inline std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Processor time of the calling thread alone.
inline double this_thread_cpu() {
  timespec time{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Processor time of another process (all its threads), from /proc; 0 when it is gone.
inline double cpu_of(pid_t pid) {
  const std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (char c : text.substr(close + 2)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (fields.size() < 13) return 0;
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// Processor time of all threads of a process ("self" for this one), from the scheduler's
// nanosecond counts, finer than the clock ticks of /proc/PID/stat.
inline double threads_cpu(const std::string& pid) {
  double total = 0;
  std::error_code code;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", code)) {
    std::ifstream in(task.path() / "schedstat");
    double nanoseconds = 0;
    if (in >> nanoseconds) total += nanoseconds / 1e9;
  }
  return total;
}
inline double threads_cpu(pid_t pid) { return threads_cpu(std::to_string(pid)); }

// A line of /proc/PID/status in MiB ("VmRSS", "VmHWM"); 0 when unknown.
inline double status_mib(const std::string& pid, const std::string& key) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key + ":")) continue;
    return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return 0;
}

inline double rss_mib(pid_t pid) { return status_mib(std::to_string(pid), "VmRSS"); }
inline double own_rss_mib() { return status_mib("self", "VmRSS"); }
inline double own_peak_mib() { return status_mib("self", "VmHWM"); }

struct Cost {
  double wall = 0;
  double cpu = 0;
  double rss_mib = 0;  // resident memory at the end (of the process or its peak)
};

// Runs a program with its output thrown away; its wall and processor time and its peak
// resident memory, or none when it failed.
inline std::optional<Cost> run_program(const std::vector<std::string>& args,
                                       const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::fflush(nullptr);  // or the child writes this program's buffered output again
  const auto start = Clock::now();
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Cost{seconds_since(start), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
              static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The system's load over the last minute, printed with the figures: other programs on the
// machine make every time longer.
inline double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

}  // namespace bench
