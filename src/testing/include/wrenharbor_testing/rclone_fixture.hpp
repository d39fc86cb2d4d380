#pragma once
// A real rclone daemon for tests: "rclone rcd" on 127.0.0.1 with a free port and a fresh
// password, a private configuration whose remotes are `type = local`, proxies pointing at
// a closed loopback port so nothing leaves the machine, and a clean stop at the end.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace wrenharbor_testing {

// HTTP_PROXY/HTTPS_PROXY=http://127.0.0.1:9 and NO_PROXY=127.0.0.1,localhost (both
// spellings): the environment every rclone child of a test gets on top of its own.
std::vector<std::pair<std::string, std::string>> loopback_env();

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_port();

// A connected TCP socket to 127.0.0.1:`port`, or -1 when nothing listens there.
int connect_loopback(std::uint16_t port);
// Whether a server listens on 127.0.0.1:`port` now.
bool accepts(std::uint16_t port);

// The text of an rclone configuration with one `type = local` remote per name.
std::string local_remotes_config(const std::vector<std::string>& names);

// The reply of one remote-control call.
struct RcReply {
  long status = 0;      // 0 when no reply came
  nlohmann::json body;  // null when the body is not JSON
  std::string error;    // the transport's error when status is 0
};

// One POST to a remote-control server; the password empty means no authorization header.
RcReply rc_post(std::uint16_t port, const std::string& password, const std::string& method,
                const nlohmann::json& params, std::chrono::milliseconds timeout = std::chrono::seconds(30));

class RcloneDaemon {
 public:
  // Writes `dir`/rclone.conf with the local remotes (unless it exists), starts the daemon
  // with its cache in `dir`/cache and its log in `dir`/rclone.log, and waits until it
  // answers (throws when it does not within 15 s).
  explicit RcloneDaemon(const std::filesystem::path& dir, const std::vector<std::string>& remotes = {});
  ~RcloneDaemon();
  RcloneDaemon(const RcloneDaemon&) = delete;
  RcloneDaemon& operator=(const RcloneDaemon&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& password() const { return password_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& config() const { return config_; }

  // A remote-control call with the daemon's password.
  RcReply call(const std::string& method, const nlohmann::json& params = nlohmann::json::object()) const;
  // Whether the process still runs (reaps it when it has ended).
  bool running();
  // Waits up to `limit` for the process to end by itself; true when it did.
  bool wait_exit(std::chrono::milliseconds limit);
  // Asks it to quit, and kills it when it does not within 5 s.
  void stop();

 private:
  std::filesystem::path config_;
  std::uint16_t port_ = 0;
  std::string password_;
  pid_t pid_ = -1;
};

// Waits up to `limit` for a process that is not this process's child to be gone.
bool wait_gone(pid_t pid, std::chrono::milliseconds limit);

// The running rclone processes (zombies have ended) whose parent is `parent`.
std::vector<pid_t> rclone_children(pid_t parent);

}  // namespace wrenharbor_testing
