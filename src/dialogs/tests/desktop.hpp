#pragma once
// A private X server (Xvfb) and session bus for tests that show real GTK dialogs, and
// programs run beside the test's own window loop.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vetra_dialogs_tests {

// A program running in the background; stopped (SIGTERM, then SIGKILL) when the value goes.
class Background {
 public:
  // Starts `argv`; when `report_fd` is given, the program's descriptor `report_fd` is a pipe
  // whose first line `first_line` waits for.
  explicit Background(const std::vector<std::string>& argv, std::optional<int> report_fd = std::nullopt);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The first line the program wrote on its report descriptor; throws after `limit`.
  std::string first_line(std::chrono::milliseconds limit);
  // The exit status once the program ended by itself, without waiting.
  std::optional<int> ended();

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  std::optional<int> status_;
};

// Xvfb on a free display number, and a session bus, for one test.
class Desktop {
 public:
  Desktop();
  const std::string& display() const { return display_; }
  const std::string& bus() const { return bus_; }

 private:
  Background xvfb_;
  Background dbus_;
  std::string display_;
  std::string bus_;
};

}  // namespace vetra_dialogs_tests
