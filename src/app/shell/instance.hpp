#pragma once
// One running Wrenharbor per user. The first start holds an exclusive lock on
// "instance.lock" in the settings folder for its whole life; a later start hands its
// request over through files beside it ("show-window", "open-requests/") and ends. The
// running instance looks for both every frame.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wrenharbor_core::engine {
class EngineHandle;
}

namespace wrenharbor::instance {

namespace fs = std::filesystem;

// What to do with a path handed to the application; the letter is its code in a request file.
enum class FileAction : std::uint8_t {
  Open = 0,     // "o": download and open a placeholder
  FreeUp = 1,   // "f": free the file's local space
  Download = 2  // "d": download and keep
};

// A path as the operating system gave it (its bytes; neither checked nor made absolute).
using FileRequest = std::pair<FileAction, fs::path>;

// The closing half of the lock: the open "instance.lock", locked until the value goes.
class LockFile {
 public:
  explicit LockFile(int fd = -1) : fd_(fd) {}
  LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What the running instance keeps of the guard.
struct ShowRequest {
  fs::path show_path;     // <settings folder>/show-window
  fs::path requests_dir;  // <settings folder>/open-requests
  std::optional<std::chrono::steady_clock::time_point> last_check;
  LockFile lock;

  // The handed-over file actions, each request file deleted. Never fails: an unreadable or
  // undeletable file waits for the next call, a malformed one is deleted and dropped.
  std::vector<FileRequest> take_open();
};

// The guard. A `ShowRequest` when this process is the running instance; none when the
// request was handed over to a running instance (this process should end); an error text
// (the system's) when the guard could not run.
std::expected<std::optional<ShowRequest>, std::string> start(const fs::path& settings_dir,
                                                             const std::vector<FileRequest>& actions);

// The command line's file actions (the arguments after the program name): "--open",
// "--free-up" and "--download" choose the action of the paths after them; any other
// argument starting with "--" is ignored; everything else is a path.
std::vector<FileRequest> files_of_args(const std::vector<std::string>& args);

// The name of a request file: the second start's process id, "-", the action's position.
std::string request_name(pid_t pid, std::size_t position);

}  // namespace wrenharbor::instance

namespace wrenharbor {

// Sends file actions to the engine: one `OpenPlaceholder` per opened path at once, then one
// `FreeUpFiles` and one `DownloadFiles` with their paths in list order; nothing for none.
void send_files(const wrenharbor_core::engine::EngineHandle& engine, const std::vector<instance::FileRequest>& actions);

}  // namespace wrenharbor
